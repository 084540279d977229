/*
 * Implements the text rules on top of a small UTF-8 walker. Characters splits the input into code
 * points with their byte spans, and FitsCp1252 picks one code page for the whole text. EncodedSize
 * and EncodeSms then turn each character into one 1252 byte, its own UTF-8 bytes, or CR LF for a
 * line break. CountSms and EncodeSms make the same code page choice, so the counter matches the
 * bytes sent.
 */
#include "app/windows/sms_window_text.h"

#include <string_view>
#include <vector>

#include "skin/text_format.h"

namespace {

// Code page 1252 from 0x80 to 0x9F; the rest of it is Latin-1.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code points below 0x80 and from 0xA0 to 0xFF map to themselves; others are searched in the
// table, and -1 means no 1252 byte. The table's zero entries never match, since 0 returns early.
int Cp1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == c) return 0x80 + i;
  }
  return -1;
}

// One character of UTF-8 text: its code point and its bytes.
struct Character {
  char32_t code = 0;
  std::string_view utf8;
};

std::vector<Character> Characters(std::string_view s) {
  std::vector<Character> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length. A continuation byte or an unknown lead byte is taken as a
    // single byte.
    size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // A sequence cut short by the end of the text falls back to one byte.
    if (i + length > s.size()) length = 1;
    // The mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // A stray high byte becomes U+FFFD, which has no 1252 byte, so such text is sent as UTF-8.
    if (length == 1 && b >= 0x80) c = 0xFFFD;
    out.push_back({c, s.substr(i, length)});
    i += length;
  }
  return out;
}

bool FitsCp1252(const std::vector<Character>& characters) {
  for (const Character& c : characters) {
    if (Cp1252Byte(c.code) < 0) return false;
  }
  return true;
}

// Bytes a character takes when sent: a line break goes as CR LF.
size_t EncodedSize(const Character& c, bool cp1252) {
  if (c.code == '\n') return 2;
  return cp1252 ? 1 : c.utf8.size();
}

}  // namespace

bool IsMobileNumber(const std::string& number) {
  // An empty number is never mobile, so it gets the subscriber limit.
  return !number.empty() && (number[0] == '+' || number[0] == '#');
}

int SmsByteLimit(const std::string& number) { return IsMobileNumber(number) ? kSmsMobileBytes : kSmsSubscriberBytes; }

SmsEncoding EncodeSms(const std::string& utf8) {
  const std::vector<Character> characters = Characters(utf8);
  SmsEncoding out;
  const bool cp1252 = FitsCp1252(characters);
  // One invalid or non-1252 character switches the whole message to 65001.
  out.codePage = cp1252 ? 1252 : 65001;
  for (const Character& c : characters) {
    // CR is skipped and LF alone produces CR LF, so "ab\r\ncd" is sent with a single CR LF.
    if (c.code == '\r') continue;
    if (c.code == '\n') {
      out.bytes += "\r\n";
    } else if (cp1252) {
      out.bytes.push_back(static_cast<char>(Cp1252Byte(c.code)));
    } else {
      out.bytes += c.utf8;
    }
  }
  return out;
}

SmsCount CountSms(const std::string& utf8, int limit) {
  std::vector<Character> characters = Characters(utf8);
  // Carriage returns are removed from both the count and the kept text, matching EncodeSms.
  std::erase_if(characters, [](const Character& c) { return c.code == '\r'; });
  const bool cp1252 = FitsCp1252(characters);
  SmsCount out;
  out.codePage = cp1252 ? 1252 : 65001;
  size_t used = 0;
  for (const Character& c : characters) {
    const size_t size = EncodedSize(c, cp1252);
    // Stops at the first character that does not fit, so no character or line break is split.
    // Example: "ab\nc" with limit 3 uses 2 bytes, then the line break needs 2 more, which makes 4;
    // the result is "ab" with 1 remaining.
    if (used + size > static_cast<size_t>(limit)) {
      out.cut = true;
      break;
    }
    used += size;
    out.text += c.utf8;
  }
  out.remaining = limit - static_cast<int>(used);
  return out;
}

bool IsPlausibleSmsNumber(const std::string& number) {
  if (number.empty()) return false;
  const char first = number[0];
  // A name passes without a digit check.
  if (!(first == '+' || (first >= '0' && first <= '9'))) return true;  // a name: the server resolves it
  int digits = 0;
  // Digits are counted anywhere in the number, so "271-555-0002" has 10.
  for (char c : number) digits += (c >= '0' && c <= '9') ? 1 : 0;
  return digits >= kSmsMinimumDigits;
}

std::string ShownSmsText(const std::string& sender, const std::string& text, const std::string& invalidNumberText) {
  static constexpr std::string_view kStart = "The message could not be delivered, because the number ";
  static constexpr std::string_view kEnd = " is not valid";
  // Rewrites only when the sender name matches exactly and the text starts with kStart.
  if (sender != "Korvo server" || text.rfind(kStart, 0) != 0) return text;
  const size_t end = text.find(kEnd, kStart.size());
  if (end == std::string::npos) return text;
  // The number is the text between kStart and the first kEnd after it.
  const std::string number = text.substr(kStart.size(), end - kStart.size());
  return FormatTemplate(invalidNumberText, {number});
}
