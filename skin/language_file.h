#pragma once
// The language file: a text file in the language's code page with one entry
// per line, "KEY<blanks>text". Empty lines and lines starting with ";" are
// comments; the text ends at the next tab (what follows is a comment) or at
// the end of the line; in the text \" stands for a double quote, \n for a
// line break and \0 for a zero byte. Keys are matched without regard to case
// when the entries are applied (language_load.h).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Characters of one line at most; the rest of a longer line is dropped.
inline constexpr std::size_t kLanguageLineMax = 999;

struct LanguageEntry {
  std::string key;
  std::string text;  // escapes resolved; may hold zero bytes
};

struct LanguageParseStats {
  int lines = 0;      // lines read, comments included
  int entries = 0;    // entries returned
  int linesCut = 0;   // lines longer than kLanguageLineMax
};

// All entries of a file, in file order. Lines without a text are skipped. A
// line may end in "\n" or "\r\n"; a UTF-8 byte order mark at the start is
// skipped. Never fails: any bytes give some list of entries.
std::vector<LanguageEntry> ParseLanguageFile(std::string_view bytes, LanguageParseStats* stats = nullptr);

// The text of one line as the file states it (from the first character after
// the key's blanks up to a tab or the line's end), escapes resolved.
std::string UnescapeLanguageText(std::string_view raw);

// Writes a text in the file's escaped form. Returns 0, or -1 when no line can
// hold the text unchanged: it is empty, starts with a blank, holds a tab or
// a carriage return, or has a backslash that would read as an escape.
int EscapeLanguageText(std::string_view text, std::string* out);

// Appends "key<TAB>escaped text\n". Returns 0, or -1 when the text cannot be
// written (EscapeLanguageText) or the line would be longer than
// kLanguageLineMax; out is then unchanged.
int AppendLanguageLine(std::string_view key, std::string_view text, std::string* out);

// The built-in table (Charset, CodePage and every STR_ key with its English
// text) as a language file, as shipped in English.lng. Returns 0, or -1 when
// a built-in text cannot be written.
int WriteEnglishLanguageFile(std::string* out);
