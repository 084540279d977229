#pragma once
// Placeholders of string-table texts, and the program's own formatter for
// them. Translated texts come from language files anyone can edit, so no text
// of the table is ever handed to printf as a format: FormatTemplate reads the
// placeholders itself and fills them from typed arguments, and a translation
// is only taken when its placeholders match the English text's (see
// strings.def).

#include <array>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// The argument a placeholder takes; the letters are those of strings.def.
enum PlaceholderKind : char {
  PH_END = 0,          // no further placeholder in the text
  PH_STRING = 's',     // %s
  PH_BRACED = 'b',     // %s written as {%s}
  PH_SIGNED = 'd',     // %d %i
  PH_UNSIGNED = 'u',   // %u %x %X %o
  PH_CHAR = 'c',       // %c
  PH_MALFORMED = '!',  // a "%" that starts no valid conversion
};

// Widths and precisions beyond this are clamped when formatting, so a text
// cannot make a tiny argument produce a huge result.
inline constexpr int kMaxPlaceholderWidth = 255;

struct Placeholder {
  PlaceholderKind kind = PH_END;
  std::size_t begin = 0;  // index of the "%"
  std::size_t end = 0;    // index just past the conversion letter
  bool leftAlign = false;
  bool plusSign = false;
  bool spaceSign = false;
  bool alternate = false;
  bool zeroPad = false;
  int width = 0;
  int precision = -1;  // -1: none given
  char conversion = 0;
};

namespace text_format_detail {
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr int ReadNumber(std::string_view text, std::size_t& i) {
  int value = 0;
  while (i < text.size() && IsDigit(text[i])) {
    if (value <= kMaxPlaceholderWidth) value = value * 10 + (text[i] - '0');
    ++i;
  }
  return value > kMaxPlaceholderWidth ? kMaxPlaceholderWidth : value;
}

constexpr PlaceholderKind KindOf(char conversion) {
  switch (conversion) {
    case 's': return PH_STRING;
    case 'd': case 'i': return PH_SIGNED;
    case 'u': case 'x': case 'X': case 'o': return PH_UNSIGNED;
    case 'c': return PH_CHAR;
    default: return PH_MALFORMED;
  }
}

constexpr void ReadFlags(std::string_view text, std::size_t& i, Placeholder& p) {
  for (; i < text.size(); ++i) {
    switch (text[i]) {
      case '-': p.leftAlign = true; break;
      case '+': p.plusSign = true; break;
      case ' ': p.spaceSign = true; break;
      case '#': p.alternate = true; break;
      case '0': p.zeroPad = true; break;
      default: return;
    }
  }
}

// Length modifiers change nothing for typed arguments; they are accepted so
// that "%ld" and "%lu" read as their plain forms.
constexpr void SkipLengthModifier(std::string_view text, std::size_t& i) {
  while (i < text.size() && (text[i] == 'h' || text[i] == 'l' || text[i] == 'z' ||
                             text[i] == 'j' || text[i] == 't')) {
    ++i;
  }
}

// Reads the conversion that starts with the "%" at index start.
constexpr Placeholder ReadConversion(std::string_view text, std::size_t start) {
  Placeholder p;
  p.begin = start;
  std::size_t i = start + 1;
  ReadFlags(text, i, p);
  p.width = ReadNumber(text, i);
  if (i < text.size() && text[i] == '.') {
    ++i;
    p.precision = ReadNumber(text, i);
  }
  SkipLengthModifier(text, i);
  if (i >= text.size()) {
    p.kind = PH_MALFORMED;
    p.end = start + 1;
    return p;
  }
  p.conversion = text[i];
  p.kind = KindOf(text[i]);
  if (p.kind == PH_MALFORMED) {
    p.end = start + 1;
    return p;
  }
  p.end = i + 1;
  if (p.kind == PH_STRING && start > 0 && text[start - 1] == '{' && p.end < text.size() &&
      text[p.end] == '}') {
    p.kind = PH_BRACED;
  }
  return p;
}
}  // namespace text_format_detail

// The first placeholder at or after index from; "%%" is a literal percent
// sign, not a placeholder. kind is PH_END when there is none.
constexpr Placeholder NextPlaceholder(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    return text_format_detail::ReadConversion(text, i);
  }
  Placeholder none;
  none.begin = none.end = text.size();
  return none;
}

// True when the text's placeholders are exactly the kinds listed in
// signature, in order (letters as in strings.def, no alternatives).
constexpr bool PlaceholdersAre(std::string_view text, std::string_view signature) {
  std::size_t next = 0;
  for (char expected : signature) {
    Placeholder p = NextPlaceholder(text, next);
    if (p.kind != expected) return false;
    next = p.end;
  }
  return NextPlaceholder(text, next).kind == PH_END;
}

// As PlaceholdersAre, with signatures given as "|"-separated alternatives.
constexpr bool PlaceholdersMatch(std::string_view text, std::string_view signatures) {
  std::size_t start = 0;
  while (true) {
    std::size_t bar = signatures.find('|', start);
    std::string_view one = signatures.substr(start, bar == std::string_view::npos ? bar : bar - start);
    if (PlaceholdersAre(text, one)) return true;
    if (bar == std::string_view::npos) return false;
    start = bar + 1;
  }
}

// True when both texts take the same arguments in the same order and neither
// holds a malformed "%".
bool SamePlaceholders(std::string_view a, std::string_view b);

// One typed argument of FormatTemplate.
struct FormatArg {
  enum Kind : unsigned char { SIGNED, UNSIGNED, STRING };
  Kind kind = STRING;
  long long signedValue = 0;
  unsigned long long unsignedValue = 0;
  std::string_view stringValue;

  template <std::signed_integral T>
  constexpr FormatArg(T v) : kind(SIGNED), signedValue(v) {}
  template <std::unsigned_integral T>
  constexpr FormatArg(T v) : kind(UNSIGNED), unsignedValue(v) {}
  constexpr FormatArg(std::string_view v) : kind(STRING), stringValue(v) {}
  FormatArg(const std::string& v) : kind(STRING), stringValue(v) {}
  constexpr FormatArg(const char* v) : kind(STRING), stringValue(v ? v : "") {}
};

// Fills the placeholders of text from args, in order. "%%" gives "%"; a
// malformed "%" is copied as it stands; a placeholder without an argument
// gives nothing; extra arguments are ignored. An argument of another kind
// than its placeholder is written in its own kind (a number as digits, a
// text as itself), never reinterpreted.
std::string FormatTemplate(std::string_view text, std::span<const FormatArg> args);
inline std::string FormatTemplate(std::string_view text, std::initializer_list<FormatArg> args) {
  return FormatTemplate(text, std::span<const FormatArg>(args.begin(), args.size()));
}
