/*
 * Fills string-table texts from typed arguments without ever passing a text to printf as a format.
 * FormatTemplate walks the text with NextPlaceholder. It copies the literal stretch before each
 * placeholder through AppendLiteral, then hands the placeholder and its next argument to
 * AppendArgument, which picks a writer by placeholder kind. Numbers go through snprintf with a
 * format that NumberFormat rebuilds from the parsed fields, and texts and chars are padded by Pad.
 */
#include "skin/text_format.h"

#include <cstdio>

namespace {

// Puts fill spaces before body, or after it when leftAlign, so the result is width bytes wide;
// length is the byte count used for the measure. A zero or negative width, or a body already as
// wide, adds nothing: width 5 with "ab" gives "   ab".
void Pad(std::string& out, std::size_t length, int width, bool leftAlign, std::string_view body) {
  std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
  std::size_t fill = wanted > length ? wanted - length : 0;
  if (!leftAlign) out.append(fill, ' ');
  out.append(body);
  if (leftAlign) out.append(fill, ' ');
}

void AppendString(std::string& out, const Placeholder& p, std::string_view value) {
  // A precision cuts the text to that many bytes before padding; -1 means no cut.
  if (p.precision >= 0 && value.size() > static_cast<std::size_t>(p.precision)) {
    value = value.substr(0, p.precision);
  }
  Pad(out, value.size(), p.width, p.leftAlign, value);
}

// Builds a printf format of our own from the parsed, clamped fields: only
// flag letters, two small numbers, "ll" and a conversion letter known to
// match the argument's type reach snprintf.
std::string NumberFormat(const Placeholder& p, char conversion) {
  std::string f = "%";
  if (p.leftAlign) f += '-';
  if (p.plusSign) f += '+';
  if (p.spaceSign) f += ' ';
  if (p.alternate) f += '#';
  if (p.zeroPad) f += '0';
  // Width and precision were already clamped by the parser, so for example left-aligned, width 4,
  // precision 2 and 'd' give "%-4.2lld".
  if (p.width > 0) f += std::to_string(p.width);
  if (p.precision >= 0) f += '.' + std::to_string(p.precision);
  f += "ll";
  f += conversion;
  return f;
}

void AppendSigned(std::string& out, const Placeholder& p, long long value) {
  // Width and precision are each at most kMaxPlaceholderWidth, so the buffer holds both plus sign
  // and prefix. Should snprintf still report more, only what fits before the terminator is
  // appended.
  char buffer[2 * kMaxPlaceholderWidth + 32];
  std::string format = NumberFormat(p, 'd');
  int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
  if (n > 0) out.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

void AppendUnsigned(std::string& out, const Placeholder& p, unsigned long long value) {
  // Only x, X and o keep their letter; an unsigned argument at %d or %i is written with u.
  char conversion = p.conversion == 'x' || p.conversion == 'X' || p.conversion == 'o' ? p.conversion : 'u';
  char buffer[2 * kMaxPlaceholderWidth + 32];
  std::string format = NumberFormat(p, conversion);
  int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
  if (n > 0) out.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

void AppendChar(std::string& out, const Placeholder& p, const FormatArg& arg) {
  char c = 0;
  if (arg.kind == FormatArg::SIGNED) c = static_cast<char>(arg.signedValue);
  if (arg.kind == FormatArg::UNSIGNED) c = static_cast<char>(arg.unsignedValue);
  if (arg.kind == FormatArg::STRING) {
    // A text argument gives its first byte, still cut by precision and padded.
    AppendString(out, p, arg.stringValue.substr(0, 1));
    return;
  }
  Pad(out, 1, p.width, p.leftAlign, std::string_view(&c, 1));
}

// A number fills a text placeholder as its decimal digits.
void AppendNumberAsString(std::string& out, const Placeholder& p, const FormatArg& arg) {
  std::string digits = arg.kind == FormatArg::SIGNED ? std::to_string(arg.signedValue)
                                                     : std::to_string(arg.unsignedValue);
  AppendString(out, p, digits);
}

void AppendArgument(std::string& out, const Placeholder& p, const FormatArg& arg) {
  switch (p.kind) {
    case PH_STRING:
    case PH_BRACED:
      if (arg.kind == FormatArg::STRING) AppendString(out, p, arg.stringValue);
      else AppendNumberAsString(out, p, arg);
      return;
    case PH_CHAR:
      AppendChar(out, p, arg);
      return;
    default:
      break;
  }
  // An integer placeholder: write the argument in its own kind.
  if (arg.kind == FormatArg::SIGNED) AppendSigned(out, p, arg.signedValue);
  else if (arg.kind == FormatArg::UNSIGNED) AppendUnsigned(out, p, arg.unsignedValue);
  else AppendString(out, p, arg.stringValue);
}

// Copies literal text, turning "%%" into "%".
void AppendLiteral(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
}

}  // namespace

bool SamePlaceholders(std::string_view a, std::string_view b) {
  std::size_t nextA = 0;
  std::size_t nextB = 0;
  while (true) {
    Placeholder pa = NextPlaceholder(a, nextA);
    Placeholder pb = NextPlaceholder(b, nextB);
    // A malformed "%" in either text fails the match; PH_BRACED and PH_STRING count as different
    // kinds.
    if (pa.kind == PH_MALFORMED || pb.kind == PH_MALFORMED) return false;
    if (pa.kind != pb.kind) return false;
    if (pa.kind == PH_END) return true;
    nextA = pa.end;
    nextB = pb.end;
  }
}

std::string FormatTemplate(std::string_view text, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t pos = 0;
  std::size_t argIndex = 0;
  while (pos < text.size()) {
    Placeholder p = NextPlaceholder(text, pos);
    // The stretch up to the placeholder, or to the end when there is none, since PH_END's begin is
    // the text size. Example: "Hi %s, %d%%" with {"Bo", 5} gives "Hi Bo, 5%".
    AppendLiteral(out, text.substr(pos, p.begin - pos));
    if (p.kind == PH_END) break;
    if (p.kind == PH_MALFORMED) {
      // p.end is one past the "%", so the characters after it are copied as literal text on the
      // next round.
      out += '%';
    } else if (argIndex < args.size()) {
      AppendArgument(out, p, args[argIndex++]);
    } else {
      ++argIndex;
    }
    pos = p.end;
  }
  return out;
}
