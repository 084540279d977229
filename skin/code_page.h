#pragma once
// Conversion between a language's code page (the Windows code page number of
// its CodePage entry) and UTF-8 or wide characters, through iconv.

#include <string>
#include <string_view>

// The iconv name of a code page ("CP1251", "UTF-8", ...); empty when the
// number cannot name one.
std::string CodePageCharsetName(int codePage);

// Converts text between two code pages. Characters that cannot be read or
// written are replaced (U+FFFD, or "?" in a single-byte code page). Returns
// the number of replaced characters, or -1 when either code page is unknown
// to iconv (out is then empty).
int ConvertCodePage(std::string_view text, int fromCodePage, int toCodePage, std::string* out);

// Best-effort forms for showing text: with an unknown code page, bytes
// outside ASCII become "?" (so the result is always valid UTF-8 or ASCII).
std::string CodePageToUtf8(std::string_view text, int codePage);
std::string Utf8ToCodePage(std::string_view text, int codePage);
std::wstring CodePageToWide(std::string_view text, int codePage);
std::string WideToCodePage(std::wstring_view text, int codePage);

inline constexpr int kCodePageUtf8 = 65001;
