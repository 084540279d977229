#pragma once
// Loading a language file into the string table, and the report of the
// built-in keys it left out.

#include <string>
#include <string_view>
#include <vector>

#include "skin/string_table.h"

inline constexpr char kLoadedLanguageFileName[] = "Korvo.lng";
inline constexpr char kMissingStringsReportName[] = "SkinErrors.txt";
inline constexpr char kMissingStringsHeading[] = "These strings are missing in the language file:\n\n";
inline constexpr char kRefusedStringsHeading[] =
    "These strings were refused because their placeholders (%s, %d, %u, {%s}) differ from the "
    "English text:\n\n";
// The warning the user sees when the report was written.
inline constexpr char kMissingStringsMessage[] = "Some strings are missing in the\nskin file, please see SkinErrors.txt";
inline constexpr char kMissingStringsTitle[] = "Errors in skin file";
// Largest language file read; a real one is far smaller (2000 lines of at
// most 999 characters).
inline constexpr std::size_t kLanguageFileMaxBytes = 16u << 20;

struct LanguageLoadResult {
  bool fileRead = false;
  int entriesSet = 0;    // entries that set a text
  int keysAdded = 0;     // keys the file added after the built-in ones
  int keysDropped = 0;   // keys that did not fit in the table
  int linesCut = 0;      // lines longer than the line limit
  std::vector<int> missing;  // built-in STR_ positions the file did not set
  std::vector<int> refused;  // built-in positions whose translation was refused
};

// Resets the table to the English defaults and lays the file's entries over
// it: a built-in key takes the file's text unless that text's placeholders
// differ from the English ones (then the English text stays and the key is
// listed as refused); another key is added while the table has room.
// STR_PHONENUMBERTYPESENCODINGS keeps its English text whatever the file
// says, and is not expected from it. Then sets character set, code page and
// right-to-left mode.
void ApplyLanguageFile(StringTable& table, std::string_view bytes, LanguageLoadResult* result);

// The report's contents, or an empty text when nothing is missing or refused.
std::string MissingStringsReport(const LanguageLoadResult& result);
// True when the user must be warned (and the report was due).
bool NeedsMissingStringsWarning(const LanguageLoadResult& result);

// Reads "Korvo.lng" in the folder into the table, deletes it, and writes
// "SkinErrors.txt" there (replacing an old one) when keys are missing or
// refused. Returns 0 when the file was read, -1 when it could not be (the
// table then holds the English defaults and no report is written).
int LoadLanguageFromFolder(StringTable& table, const std::string& folder, LanguageLoadResult* result);

// The start-up step: LoadLanguageFromFolder on the process-wide table and the
// program folder. The caller shows kMissingStringsMessage titled
// kMissingStringsTitle with the warning icon when
// NeedsMissingStringsWarning(result).
int LoadLanguage(LanguageLoadResult* result);
// The same for a language file's bytes already in memory (for example taken
// straight from a skin package); no file is read, deleted or written.
void LoadLanguageBytes(std::string_view bytes, LanguageLoadResult* result);
