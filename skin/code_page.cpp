/*
 * Maps Windows code page numbers to iconv charset names and converts text between them through
 * iconv. Convert opens a descriptor for the pair of names, and RunIconv feeds it the whole input
 * through a 1024-byte output buffer. When a character cannot be read or written, RunIconv skips it
 * by SkipLength, appends a Replacement and resets the conversion state. The public converters fall
 * back to AsciiOnly, which turns each byte at or above 0x80 into "?", when a name is empty or
 * iconv rejects it. The wide forms pass raw wchar_t bytes through iconv's "WCHAR_T" name.
 */
#include "skin/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace {

// iconv's name for the platform's wchar_t encoding; the wide converters read its output as raw
// wchar_t bytes.
constexpr const char* kWideName = "WCHAR_T";

struct NamedCodePage {
  int number;
  const char* name;
};

// Windows numbers whose iconv name is not simply "CP" and the number.
constexpr NamedCodePage kNamedCodePages[] = {
    {65001, "UTF-8"},       {1200, "UTF-16LE"},     {1201, "UTF-16BE"},
    {20127, "ASCII"},       {20866, "KOI8-R"},      {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"}, {51932, "EUC-JP"},
    {51949, "EUC-KR"},      {54936, "GB18030"},
};

// Bytes one unreadable character is skipped by in the source encoding.
std::size_t SkipLength(const char* from, const char* in, std::size_t left) {
  // For wide and UTF-16 input, one whole unit is skipped, limited to the bytes that are left.
  if (std::strcmp(from, kWideName) == 0) return left < sizeof(wchar_t) ? left : sizeof(wchar_t);
  if (std::strncmp(from, "UTF-16", 6) == 0) return left < 2 ? left : 2;
  // Any other source encoding skips a single byte.
  if (std::strcmp(from, "UTF-8") != 0) return 1;
  unsigned char lead = static_cast<unsigned char>(in[0]);
  // The lead byte gives the length, and the skip stops early at the first byte that is not a
  // continuation byte (10xxxxxx). For example, "E2 82 41" skips only 2 bytes and keeps the 'A'; a
  // lead byte below 0xC0 skips 1.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t i = 1;
  while (i < length && i < left && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80) ++i;
  return i;
}

std::string Replacement(const char* to) {
  // U+FFFD as UTF-8 bytes or as one native wchar_t; every other target gets "?".
  if (std::strcmp(to, "UTF-8") == 0) return "\xEF\xBF\xBD";
  if (std::strcmp(to, kWideName) == 0) {
    wchar_t c = 0xFFFD;
    return std::string(reinterpret_cast<const char*>(&c), sizeof c);
  }
  return "?";
}

// Runs iconv over the whole input, replacing what it cannot convert.
int RunIconv(iconv_t cd, const char* to, const char* from, std::string_view text, std::string* out) {
  int replaced = 0;
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // iconv advances in and inLeft past what it consumed, and its output is appended before rc is
    // checked, so converted text before an error is kept.
    std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out->append(buffer, sizeof buffer - outLeft);
    if (rc != static_cast<std::size_t>(-1)) break;
    // E2BIG only means the buffer filled up, so the loop continues with an empty buffer.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: one character cannot be read or written.
    std::size_t skip = SkipLength(from, in, inLeft);
    in += skip;
    inLeft -= skip;
    out->append(Replacement(to));
    ++replaced;
    // Resets the shift state after a skip so that a stateful encoding starts the next character
    // afresh.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  // This flush call lets a stateful target write its closing shift sequence.
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out->append(buffer, sizeof buffer - outLeft);
  return replaced;
}

int Convert(std::string_view text, const std::string& from, const std::string& to, std::string* out) {
  out->clear();
  // Empty names come from CodePageCharsetName for numbers outside 1 to 65535.
  if (from.empty() || to.empty()) return -1;
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  int replaced = RunIconv(cd, to.c_str(), from.c_str(), text, out);
  iconv_close(cd);
  return replaced;
}

std::string AsciiOnly(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  return out;
}

}  // namespace

std::string CodePageCharsetName(int codePage) {
  // Listed numbers take their table name and other numbers become "CP" plus the number, so 1251
  // gives "CP1251".
  if (codePage <= 0 || codePage > 65535) return {};
  for (const NamedCodePage& named : kNamedCodePages) {
    if (named.number == codePage) return named.name;
  }
  return "CP" + std::to_string(codePage);
}

int ConvertCodePage(std::string_view text, int fromCodePage, int toCodePage, std::string* out) {
  return Convert(text, CodePageCharsetName(fromCodePage), CodePageCharsetName(toCodePage), out);
}

std::string CodePageToUtf8(std::string_view text, int codePage) {
  std::string out;
  if (Convert(text, CodePageCharsetName(codePage), "UTF-8", &out) < 0) return AsciiOnly(text);
  return out;
}

std::string Utf8ToCodePage(std::string_view text, int codePage) {
  std::string out;
  if (Convert(text, "UTF-8", CodePageCharsetName(codePage), &out) < 0) return AsciiOnly(text);
  return out;
}

std::wstring CodePageToWide(std::string_view text, int codePage) {
  std::string bytes;
  if (Convert(text, CodePageCharsetName(codePage), kWideName, &bytes) < 0) {
    std::string ascii = AsciiOnly(text);
    return std::wstring(ascii.begin(), ascii.end());
  }
  // Dividing by sizeof(wchar_t) drops any trailing partial wchar_t.
  std::wstring out(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(wchar_t));
  return out;
}

std::string WideToCodePage(std::wstring_view text, int codePage) {
  std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  std::string out;
  if (Convert(bytes, kWideName, CodePageCharsetName(codePage), &out) < 0) {
    out.clear();
    // Fallback: wide characters below 0x80 are kept and all others become "?".
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}
