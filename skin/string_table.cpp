/*
 * Builds and queries the string table: ResetStringTable loads the built-in keys and English texts
 * in kBuiltinStrings order, records each key's upper-case form in the positions map, and then
 * derives the charset, code page and right-to-left mode from the two setting entries. Key lookups
 * go through that map, so they ignore letter case, and TableText turns any position outside the
 * texts into one shared empty string. The functions taking no table all work on the single table
 * made lazily by Strings(). Compile-time checks keep the built-in list's placeholders and key
 * order consistent.
 */
#include "skin/string_table.h"

#include <climits>

#include "skin/ascii_case.h"
#include "skin/code_page.h"

namespace {

// Every English text must take exactly the arguments strings.def declares
// for it, so that code filling it and translations checked against the
// declaration agree with the text itself.
constexpr bool BuiltinPlaceholdersAgree() {
  for (const BuiltinString& entry : kBuiltinStrings) {
    if (!PlaceholdersMatch(entry.text, entry.placeholders)) return false;
    // A declaration may offer alternatives split by '|'; the English text must match the whole
    // declaration and also exactly the first alternative, which may be empty.
    std::string_view first = entry.placeholders.substr(0, entry.placeholders.find('|'));
    if (!PlaceholdersAre(entry.text, first)) return false;
  }
  return true;
}
static_assert(BuiltinPlaceholdersAgree(), "a text in strings.def does not take its declared placeholders");

// Entries before kFirstTextPosition are settings and must not start with "STR_", while every entry
// from there on must.
constexpr bool BuiltinKeysWellFormed() {
  for (int i = 0; i < kBuiltinStringCount; ++i) {
    bool isText = i >= kFirstTextPosition;
    if (kBuiltinStrings[i].key.starts_with("STR_") != isText) return false;
  }
  return true;
}
static_assert(BuiltinKeysWellFormed(), "only the two settings may precede the STR_ keys");
static_assert(kBuiltinStrings[POS_CHARSET].key == "Charset" && kBuiltinStrings[POS_CODEPAGE].key == "CodePage");
static_assert(kBuiltinStringCount <= kStringTableCapacity);

// Only ASCII letters are raised, so keys compare case-insensitively for ASCII only.
std::string UpperKey(std::string_view key) {
  std::string upper(key);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

// A function-local static gives a reference that stays valid for any caller.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

}  // namespace

void ResetStringTable(StringTable& table) {
  table.keys.clear();
  table.texts.clear();
  table.positions.clear();
  // Reserving the capacity means adding keys up to the limit that AddStringKey enforces never
  // reallocates, so references returned by TableText stay valid.
  table.keys.reserve(kStringTableCapacity);
  table.texts.reserve(kStringTableCapacity);
  for (const BuiltinString& entry : kBuiltinStrings) {
    // The position is the index the key is about to take in keys and texts.
    table.positions.emplace(UpperKey(entry.key), static_cast<int>(table.keys.size()));
    table.keys.emplace_back(entry.key);
    table.texts.emplace_back(entry.text);
  }
  // The settings are recomputed because the texts just returned to their English values.
  ApplyLanguageSettings(table);
}

int FindStringKey(const StringTable& table, std::string_view key) {
  auto found = table.positions.find(UpperKey(key));
  return found == table.positions.end() ? -1 : found->second;
}

int AddStringKey(StringTable& table, std::string_view key, std::string text) {
  // The duplicate check comes first, so an existing key gives -2 even when the table is full.
  if (FindStringKey(table, key) >= 0) return -2;
  if (table.keys.size() >= static_cast<std::size_t>(kStringTableCapacity)) return -1;
  int position = static_cast<int>(table.keys.size());
  table.positions.emplace(UpperKey(key), position);
  table.keys.emplace_back(key);
  table.texts.push_back(std::move(text));
  return position;
}

const std::string& TableText(const StringTable& table, int position) {
  // Negative positions and positions past the used texts both give the empty text.
  if (position < 0 || static_cast<std::size_t>(position) >= table.texts.size()) return EmptyText();
  return table.texts[position];
}

std::string FormatTableText(const StringTable& table, int position, std::span<const FormatArg> args) {
  return FormatTemplate(TableText(table, position), args);
}

// Example " 1251": the blank is skipped and the digits give 1251; "12abc" stops at 'a' giving 12;
// "abc" gives 0.
int DecimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The check after each digit keeps the long long from overflowing; a negative overflow gives
    // -INT_MAX, not INT_MIN.
    if (value > INT_MAX) {
      value = INT_MAX;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

void ApplyLanguageSettings(StringTable& table) {
  table.charset = DecimalValue(TableText(table, POS_CHARSET));
  table.codePage = DecimalValue(TableText(table, POS_CODEPAGE));
  // Hebrew and Arabic character sets.
  table.rightToLeft = table.charset == 177 || table.charset == 178;
}

StringTable& Strings() {
  // The lambda runs only on the first call, so the table is built with the English defaults before
  // its first use.
  static StringTable table = [] {
    StringTable t;
    ResetStringTable(t);
    return t;
  }();
  return table;
}

const std::string& Text(int position) { return TableText(Strings(), position); }

const std::string& TextByKey(std::string_view key) {
  return TableText(Strings(), FindStringKey(Strings(), key));
}

// The conversion uses the code page of the current language settings.
std::string TextUtf8(int position) { return CodePageToUtf8(Text(position), Strings().codePage); }

int LanguageCharset() { return Strings().charset; }
int LanguageCodePage() { return Strings().codePage; }
bool RightToLeftMode() { return Strings().rightToLeft; }

std::string FormatTextArgs(int position, std::span<const FormatArg> args) {
  return FormatTableText(Strings(), position, args);
}

std::array<std::string, kCallStateNameCount> CallStateNames(const StringTable& table) {
  std::array<std::string, kCallStateNameCount> names;
  // The call-state texts are consecutive positions starting at STR_IDLESTATE, so position
  // STR_IDLESTATE + i gives name i.
  for (int i = 0; i < kCallStateNameCount; ++i) names[i] = TableText(table, STR_IDLESTATE + i);
  return names;
}

std::array<std::string, kCallStateNameCount> CallStateNames() { return CallStateNames(Strings()); }
