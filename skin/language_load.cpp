/*
 * Lays a language file over the string table and reports the built-in keys the file left out or
 * had refused. ApplyLanguageFile resets the table, parses the bytes and sends each entry down one
 * of two paths. Built-in positions go to SetBuiltin, which checks placeholders and records a
 * KeyState per position; other keys go to AddOrSet. It then applies charset, code page and
 * direction, and turns the states into the missing and refused lists. LoadLanguageFromFolder adds
 * the file steps: read Korvo.lng, delete it, then write SkinErrors.txt when
 * NeedsMissingStringsWarning holds. LoadLanguage and LoadLanguageBytes run the same on the
 * process-wide table.
 */
#include "skin/language_load.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/paths.h"
#include "skin/language_file.h"

namespace {

// One state per built-in position for the length of one apply. REFUSED only holds while no
// accepted text has been seen; once SET, a position never goes back.
enum class KeyState : unsigned char { NOT_SET, SET, REFUSED };

// The phone number types as stored in address book records; a translation
// would make records written in one language unreadable in another, so the
// English text always stands (its translated twin is STR_PHONENUMBERTYPES).
bool IsNeverTranslated(int position) { return position == STR_PHONENUMBERTYPESENCODINGS; }

// The entry's text is moved out, so the caller must not read it afterwards. A never-translated
// position counts as set but keeps its English text.
void SetBuiltin(StringTable& table, int position, LanguageEntry& entry, std::vector<KeyState>& states,
                LanguageLoadResult* result) {
  if (IsNeverTranslated(position)) {
    states[position] = KeyState::SET;
    ++result->entriesSet;
    return;
  }
  if (!PlaceholdersMatch(entry.text, kBuiltinStrings[position].placeholders)) {
    // The program fills this text with arguments of fixed kinds; a text that
    // asks for others would read the wrong ones.
    if (states[position] != KeyState::SET) states[position] = KeyState::REFUSED;
    return;
  }
  table.texts[position] = std::move(entry.text);
  states[position] = KeyState::SET;
  ++result->entriesSet;
}

// A non-negative position here lies past the built-ins: a key already in the table, such as one
// added by an earlier line of the same file. That line is overwritten rather than added again. A
// negative AddStringKey result means the table is full.
void AddOrSet(StringTable& table, int position, LanguageEntry& entry, LanguageLoadResult* result) {
  if (position >= 0) {
    table.texts[position] = std::move(entry.text);
    ++result->entriesSet;
    return;
  }
  if (AddStringKey(table, entry.key, std::move(entry.text)) < 0) {
    ++result->keysDropped;
    return;
  }
  ++result->keysAdded;
  ++result->entriesSet;
}

void AppendReportLines(const std::vector<int>& positions, std::string* report) {
  for (int position : positions) {
    const BuiltinString& entry = kBuiltinStrings[position];
    // Written as in a language file, so that a line can be copied into one
    // and a text with line breaks stays on its line.
    std::string text;
    // A text that cannot be escaped is written raw rather than left out of the report.
    if (EscapeLanguageText(entry.text, &text) < 0) text.assign(entry.text);
    report->append(entry.key);
    report->push_back(' ');
    report->append(text);
    report->push_back('\n');
  }
}

// The size is checked before reading and again after, since the file may change in between. A
// missing file sets ec and gives -1, and a file over kLanguageFileMaxBytes is never read in full.
int ReadWholeFile(const std::filesystem::path& path, std::string* bytes) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kLanguageFileMaxBytes) return -1;
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad() || bytes->size() > kLanguageFileMaxBytes) return -1;
  return 0;
}

void WriteReport(const std::filesystem::path& path, const std::string& report) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << report;
}

}  // namespace

void ApplyLanguageFile(StringTable& table, std::string_view bytes, LanguageLoadResult* result) {
  *result = LanguageLoadResult{};
  result->fileRead = true;
  ResetStringTable(table);
  LanguageParseStats stats;
  std::vector<LanguageEntry> entries = ParseLanguageFile(bytes, &stats);
  result->linesCut = stats.linesCut;
  std::vector<KeyState> states(kBuiltinStringCount, KeyState::NOT_SET);
  for (LanguageEntry& entry : entries) {
    int position = FindStringKey(table, entry.key);
    // FindStringKey gives -1 for an unknown key, so both unknown keys and positions past the
    // built-ins take AddOrSet.
    if (position >= 0 && position < kBuiltinStringCount) {
      SetBuiltin(table, position, entry, states, result);
    } else {
      AddOrSet(table, position, entry, result);
    }
  }
  // Runs after every entry, so Charset and CodePage lines count wherever they stand in the file.
  ApplyLanguageSettings(table);
  // Starting at kFirstTextPosition keeps positions before it out of both lists.
  for (int position = kFirstTextPosition; position < kBuiltinStringCount; ++position) {
    if (states[position] == KeyState::NOT_SET && !IsNeverTranslated(position)) result->missing.push_back(position);
    if (states[position] == KeyState::REFUSED) result->refused.push_back(position);
  }
}

bool NeedsMissingStringsWarning(const LanguageLoadResult& result) {
  return result.fileRead && (!result.missing.empty() || !result.refused.empty());
}

std::string MissingStringsReport(const LanguageLoadResult& result) {
  std::string report;
  if (!NeedsMissingStringsWarning(result)) return report;
  if (!result.missing.empty()) {
    report += kMissingStringsHeading;
    AppendReportLines(result.missing, &report);
  }
  if (!result.refused.empty()) {
    // The blank line separates the refused section from a missing section before it.
    if (!report.empty()) report += '\n';
    report += kRefusedStringsHeading;
    AppendReportLines(result.refused, &report);
  }
  return report;
}

int LoadLanguageFromFolder(StringTable& table, const std::string& folder, LanguageLoadResult* result) {
  *result = LanguageLoadResult{};
  // Reset before reading, so a failed read still leaves the English defaults.
  ResetStringTable(table);
  std::filesystem::path path = std::filesystem::path(folder) / kLoadedLanguageFileName;
  std::string bytes;
  if (ReadWholeFile(path, &bytes) < 0) return -1;
  ApplyLanguageFile(table, bytes, result);
  std::error_code ignored;
  // Errors on removal are ignored; the file has been read either way.
  std::filesystem::remove(path, ignored);
  if (NeedsMissingStringsWarning(*result)) {
    WriteReport(std::filesystem::path(folder) / kMissingStringsReportName, MissingStringsReport(*result));
  }
  return 0;
}

int LoadLanguage(LanguageLoadResult* result) { return LoadLanguageFromFolder(Strings(), ProgramDir(), result); }

void LoadLanguageBytes(std::string_view bytes, LanguageLoadResult* result) {
  ApplyLanguageFile(Strings(), bytes, result);
}
