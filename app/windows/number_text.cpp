/*
 * Rules for the text of a phone-number field, kept apart from the window code: typing and erasing
 * whole UTF-8 characters within a byte limit, the keypad zero key, and three written forms built
 * from the same dash helpers. DisplayNumber and the gateway branch of FormatNumberText strip
 * dashes and then put them back with WithDashes, whose first position comes from FirstDashIndex;
 * DialableNumber only strips them. FormatNumberText leaves the choice of layout to ClassifyTarget
 * and NormalizeTarget. FormatNumberField runs FormatNumberText, optionally filters the result and
 * then places the caret.
 */
#include "app/windows/number_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/target_text.h"

namespace {

// Standard UTF-8 of one code point in one to four bytes; U+00E9 gives C3 A9 and U+20AC gives E2 82
// AC, as the test expects. TypeIntoNumberField refuses surrogates and values above U+10FFFF before
// calling this.
std::string EncodeUtf8(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}

// The characters of dial text; the dash counts so that text already carrying dashes still
// qualifies.
bool IsDialCharacter(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '#' || c == '*' || c == '-';
}

// A linear search of a constant list; it only decides whether a '+' number keeps two digits before
// its first dash.
bool IsTwoDigitCountryCode(int code) {
  static const int kCodes[] = {20, 27, 30, 31, 32, 33, 34, 36, 39, 40, 41, 43, 44, 45, 46, 47, 48, 49, 51, 52, 53, 54,
                               55, 56, 57, 58, 60, 61, 62, 63, 64, 65, 66, 81, 82, 84, 86, 90, 91, 92, 93, 94, 95, 98};
  return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// Index before which the first dash goes.
size_t FirstDashIndex(const std::string& digits) {
  // Text without a leading '+', empty text included, always breaks before index 3.
  if (digits.empty() || digits[0] != '+') return 3;
  // '+1…' and '+7…' break after the single digit: '+12125550101' becomes '+1-212-5550101'.
  if (digits.size() >= 2 && (digits[1] == '1' || digits[1] == '7')) return 2;
  // Two listed digits break at 3 ('+41…' gives '+41-'). Any other '+' text breaks at 4 ('+353…'
  // gives '+353-'), and so does a lone '+' or a non-digit second character.
  if (digits.size() >= 3 && std::isdigit(static_cast<unsigned char>(digits[1])) &&
      std::isdigit(static_cast<unsigned char>(digits[2])) &&
      IsTwoDigitCountryCode((digits[1] - '0') * 10 + (digits[2] - '0'))) {
    return 3;
  }
  return 4;
}

// Puts the display dashes into text that holds no dashes.
std::string WithDashes(const std::string& plain) {
  const size_t first = FirstDashIndex(plain);
  // Text no longer than the prefix gets no dash, so '012' stays as it is.
  if (plain.size() <= first) return plain;
  std::string out = plain.substr(0, first) + "-";
  const size_t second = first + 3;
  // The second dash needs at least two characters after it: '0123456' (7 chars) gives '012-3456',
  // while '01234567' gives '012-345-67'.
  if (plain.size() >= second + 2) {
    out += plain.substr(first, 3) + "-" + plain.substr(second);
  } else {
    out += plain.substr(first);
  }
  return out;
}

std::string WithoutDashes(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '-') out += c;
  }
  return out;
}

}  // namespace

bool TypeIntoNumberField(std::string* field, char32_t ch) {
  // Refuses C0 controls, DEL, C1 controls, surrogates and values past U+10FFFF, and leaves the
  // field unchanged.
  if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0) || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    return false;
  }
  const std::string bytes = EncodeUtf8(ch);
  // The limit counts bytes, so at 29 bytes a two-byte character is refused while a digit still
  // fits.
  if (field->size() + bytes.size() > kNumberFieldBytes) return false;
  *field += bytes;
  return true;
}

bool EraseLastCharacter(std::string* field) {
  if (field->empty()) return false;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte and erases from there. The end
  // > 0 guard stops the walk at the first byte.
  size_t end = field->size() - 1;
  while (end > 0 && (static_cast<unsigned char>((*field)[end]) & 0xC0) == 0x80) --end;
  field->erase(end);
  return true;
}

bool PressZeroKey(std::string* field) {
  if (field->empty()) return TypeIntoNumberField(field, U'+');
  // The first press leaves a lone '+', and the second press turns it into '0'; a third press gives
  // '00'.
  if (*field == "+") {
    *field = "0";
    return true;
  }
  return TypeIntoNumberField(field, U'0');
}

bool IsDialText(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDialCharacter);
}

std::string DisplayNumber(const std::string& text) {
  // Text that is not dial text, such as a name, comes back untouched.
  if (!IsDialText(text)) return text;
  // Dashes are removed before they are placed, so '012-34-56789' comes out as '012-345-6789'.
  return WithDashes(WithoutDashes(text));
}

int FormatNumberText(std::string* text) {
  std::string formatted = *text;
  // ClassifyTarget picks one of the two layouts. Any other kind returns 0 before anything is
  // changed.
  const int kind = ClassifyTarget(formatted);
  if (kind == TARGET_NUMBER) {
    NormalizeTarget(&formatted);
    std::string out;
    int digits = 0;
    for (char c : formatted) {
      if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
        // Only digits are counted, so the dashes go before the 4th and the 7th digit, whatever
        // other characters lie between them.
        if (digits == 3 || digits == 6) out += '-';
        ++digits;
      }
      out += c;
    }
    formatted = out;
  } else if (kind == TARGET_GATEWAY) {
    NormalizeTarget(&formatted);
    std::string kept;
    for (char c : formatted) {
      // Gateway text keeps only digits, '+', '*' and '#' before it gets the display dashes.
      if (std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '*' || c == '#') kept += c;
    }
    formatted = WithDashes(kept);
  } else {
    return 0;
  }
  // Returns 1 only when the result differs, so text already in its standard form reports 0.
  if (formatted == *text) return 0;
  *text = formatted;
  return 1;
}

NumberFieldEdit FormatNumberField(const std::string& input, int caret, bool strict) {
  NumberFieldEdit edit;
  // Only the first 300 bytes are formatted. The caret is clamped into that text, and atEnd is
  // taken before formatting changes the length.
  edit.text = input.substr(0, std::min<size_t>(input.size(), 300));
  caret = std::clamp(caret, 0, static_cast<int>(edit.text.size()));
  const bool atEnd = caret == static_cast<int>(edit.text.size());
  FormatNumberText(&edit.text);
  if (strict) {
    std::string kept;
    for (char c : edit.text) {
      if (IsDialCharacter(c)) kept += c;
    }
    edit.text = kept;
  }
  // The result is compared with the untruncated input, so cutting a longer input counts as a
  // change even when nothing else differs.
  edit.changed = edit.text != input;
  if (!edit.changed) {
    edit.caret = caret;
  } else if (atEnd) {
    edit.caret = static_cast<int>(edit.text.size());
  } else if (caret > 0 && caret < static_cast<int>(edit.text.size()) && edit.text[caret - 1] == '-') {
    edit.caret = caret + 1;
  } else {
    // In every other case the old offset is kept, capped at the new length.
    edit.caret = std::min(caret, static_cast<int>(edit.text.size()));
  }
  return edit;
}

std::string DialableNumber(const std::string& typed) {
  std::string number = typed;
  // 'Ko' is dropped only when more than two characters exist and the rest is dial text:
  // 'Ko123-456' gives '123456', while 'Kofi' and 'ko' stay.
  if (number.size() > 2 && (number[0] == 'K' || number[0] == 'k') && (number[1] == 'O' || number[1] == 'o') &&
      IsDialText(number.substr(2))) {
    number.erase(0, 2);
  }
  // Text that is not dial text at this point, such as '123-ABC', keeps its dashes.
  if (IsDialText(number)) number = WithoutDashes(number);
  return number;
}
