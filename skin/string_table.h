#pragma once
// The string table: every text the client shows, by position, with the
// English defaults built in and a language file's translations laid over
// them (language_load.h). Entries 0 and 1 are the language's settings
// (character set and code page), the built-in STR_ keys follow in the order
// of strings.def, and keys a language file adds come after those.
//
// The process-wide table is filled once at start-up, before other threads
// run, and only read afterwards; it takes no lock.

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "skin/text_format.h"

enum StrId : int {
#define KORVO_SETTING(id, key, text) id,
#define KORVO_STRING(id, args, text) id,
#include "skin/strings.def"
  STRID_BUILTIN_END
};

inline constexpr int kBuiltinStringCount = STRID_BUILTIN_END;
// Entries of the table at most; keys a language file adds beyond it are
// dropped.
inline constexpr int kStringTableCapacity = 2000;
// The first position that holds a text rather than a language setting.
inline constexpr int kFirstTextPosition = STR_IDLESTATE;

struct BuiltinString {
  std::string_view key;
  std::string_view placeholders;  // as in strings.def
  std::string_view text;          // the English default
};

inline constexpr BuiltinString kBuiltinStrings[kBuiltinStringCount] = {
#define KORVO_SETTING(id, key, text) {key, "", text},
#define KORVO_STRING(id, args, text) {#id, args, text},
#include "skin/strings.def"
};

struct StringTable {
  std::vector<std::string> keys;
  std::vector<std::string> texts;
  std::unordered_map<std::string, int> positions;  // key in upper case
  int charset = 0;
  int codePage = 1252;
  bool rightToLeft = false;
};

// The built-in keys with their English texts and English settings; added
// keys are gone.
void ResetStringTable(StringTable& table);
// Position of a key compared without regard to letter case, or -1.
int FindStringKey(const StringTable& table, std::string_view key);
// Appends a key with its text. Returns its position, -1 when the table is
// full, -2 when the key exists already.
int AddStringKey(StringTable& table, std::string_view key, std::string text);
// The current text at a position; an empty text for a position not in use.
const std::string& TableText(const StringTable& table, int position);
// The text at a position with its placeholders filled (FormatTemplate).
std::string FormatTableText(const StringTable& table, int position, std::span<const FormatArg> args);
inline std::string FormatTableText(const StringTable& table, int position, std::initializer_list<FormatArg> args) {
  return FormatTableText(table, position, std::span<const FormatArg>(args.begin(), args.size()));
}
// The decimal value at the start of a setting's text, as the language
// settings are read (leading blanks and a sign allowed; saturates instead of
// overflowing; 0 without digits).
int DecimalValue(std::string_view text);
// Sets charset, codePage and right-to-left mode from entries 0 and 1.
void ApplyLanguageSettings(StringTable& table);

// The process-wide table, with the English defaults until a language loads.
StringTable& Strings();
const std::string& Text(int position);
// The current text of a key, ignoring letter case; empty for an unknown key.
// The skin script's string and tooltip attributes use it.
const std::string& TextByKey(std::string_view key);
// Text(position) converted from the language's code page to UTF-8.
std::string TextUtf8(int position);
int LanguageCharset();
int LanguageCodePage();
bool RightToLeftMode();

std::string FormatTextArgs(int position, std::span<const FormatArg> args);
// Text(position) with its placeholders filled from typed arguments, for
// example FormatText(STR_TALKINGTIME, minutes, seconds).
template <typename... Args>
std::string FormatText(int position, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatTextArgs(position, list);
}

// The call-state texts, STR_IDLESTATE to STR_TRANSFERRING, in table order:
// the engine's call-state names after the language is loaded.
inline constexpr int kCallStateNameCount = STR_TRANSFERRING - STR_IDLESTATE + 1;
std::array<std::string, kCallStateNameCount> CallStateNames(const StringTable& table);
std::array<std::string, kCallStateNameCount> CallStateNames();
