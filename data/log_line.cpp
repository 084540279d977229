/*
 * Reads and writes the tab-separated call log lines: date and time, hexadecimal flags, number,
 * signed duration and an optional name. ParseLogLine splits a line and checks each field with the
 * readers here. It keeps the raw date and time texts that FormatLogLine writes back.
 * FormatLogEntryLine builds a line from a LogEntry and a CivilTime. Every text field written
 * passes through SafeLogField, so a field cannot add tabs or line breaks.
 */
#include "data/log_line.h"

#include <cstdint>
#include <cstdio>

#include "data/day_map.h"
#include "platform/utf8_cut.h"

namespace {

// Decimal digits at *pos, saturating far above any field's range; false when
// there are none.
bool ReadDecimal(std::string_view text, size_t* pos, long long* value) {
  size_t i = *pos;
  long long n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Past 1e11, further digits are consumed but ignored, so long runs cannot overflow. The value
    // is then out of range for every caller.
    if (n < 100000000000LL) n = n * 10 + (text[i] - '0');
    ++i;
  }
  if (i == *pos) return false;
  *value = n;
  *pos = i;
  return true;
}

bool ReadDuration(std::string_view text, int32_t* out) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  long long n = 0;
  if (!ReadDecimal(text, &pos, &n)) return false;
  if (negative) n = -n;
  // Durations outside int32_t fail instead of wrapping, including saturated ones.
  if (n < INT32_MIN || n > INT32_MAX) return false;
  *out = static_cast<int32_t>(n);
  return true;
}

bool ReadTimeOfDay(std::string_view text, CivilTime* when) {
  long long parts[3] = {0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    if (!ReadDecimal(text, &pos, &parts[i])) return false;
    if (i < 2) {
      // Whatever single byte follows each of the first two parts is taken as the separator. For
      // example, "10:00:00" gives 10, 0 and 0.
      if (pos >= text.size()) return false;
      ++pos;
    }
  }
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return false;
  when->hour = static_cast<int>(parts[0]);
  when->minute = static_cast<int>(parts[1]);
  when->second = static_cast<int>(parts[2]);
  return true;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool HasControl(std::string_view text) {
  for (char c : text) {
    if (IsControl(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

void AppendHex(std::string* out, uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  out->append(buffer);
}

}  // namespace

std::string SafeLogField(std::string_view text, size_t maxBytes) {
  // A maxBytes of 0 means no cut. The cut comes before replacement and replaces single bytes only,
  // so UTF-8 characters stay whole.
  std::string out(maxBytes == 0 ? text : CutUtf8(text, maxBytes));
  for (char& c : out) {
    if (IsControl(static_cast<unsigned char>(c))) c = ' ';
  }
  return out;
}

std::string NormalizeLogNumber(std::string_view number) {
  auto withoutDashes = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c != '-') out.push_back(c);
    }
    return out;
  };
  if (!number.empty() && number[0] == '+') {
    for (char c : number.substr(1)) {
      // A "+" number is cleaned only when the rest is digits, '*', '#' or dashes. For example,
      // "+1-555" gives "+1555".
      if (!(c >= '0' && c <= '9') && c != '*' && c != '#' && c != '-') return std::string(number);
    }
    return withoutDashes(number);
  }
  std::string_view rest = number;
  if (rest.size() >= 2 && (rest[0] == 'k' || rest[0] == 'K') && (rest[1] == 'o' || rest[1] == 'O')) rest.remove_prefix(2);
  if (rest.empty()) return std::string(number);
  int digits = 0;
  for (char c : rest) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != '-') {
      return std::string(number);
    }
  }
  // "Ko271-555-0101" gives "2715550101", while "ko12" comes back unchanged because it has two
  // digits.
  if (digits != 7 && digits != 10) return std::string(number);
  return withoutDashes(rest);
}

std::string FormatLogEntryLine(const LogEntry& entry, const CivilTime& when) {
  char stamp[64];
  // The date comes day first. For example, 5 March 2024 at 10:00:00 gives "05/03/2024 10:00:00"
  // and a tab.
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d\t", when.day, when.month, when.year, when.hour,
                when.minute, when.second);
  std::string line(stamp);
  AppendHex(&line, entry.flags);
  line += '\t';
  line += SafeLogField(entry.number, 0);
  line += '\t';
  line += std::to_string(entry.duration);
  line += '\t';
  line += SafeLogField(entry.kName, 0);
  line += "\r\n";
  return line;
}

std::string FormatLogLine(const LogLine& in) {
  std::string line = SafeLogField(in.dateText, 0);
  line += ' ';
  line += SafeLogField(in.timeText, 0);
  line += '\t';
  AppendHex(&line, in.flags);
  line += '\t';
  line += SafeLogField(in.number, 0);
  line += '\t';
  line += std::to_string(in.duration);
  // The fifth field is written only when it was present, so a line round-trips with or without its
  // name tab.
  if (in.hasName) {
    line += '\t';
    line += SafeLogField(in.kName, 0);
  }
  line += "\r\n";
  return line;
}

bool ReadLogDate(std::string_view text, int* year, int* month, int* day) {
  // A missing day or month defaults to 1, and a missing year fails. For example, "5/3/24" gives 5
  // March 2024, and "//24" gives 1 January 2024.
  long long parts[3] = {1, 1, -1};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    // A number may be missing; its separator still follows.
    ReadDecimal(text, &pos, &parts[i]);
    if (i < 2) {
      // If the text ends early the remaining parts keep their defaults, so "5/3" fails for lack of
      // a year.
      if (pos >= text.size()) break;
      ++pos;
    }
  }
  if (parts[2] < 0) return false;
  // Years 0 to 99 become 2000 to 2099, and larger years up to 99999 are kept.
  if (parts[2] < 100) parts[2] += 2000;
  if (parts[2] > 99999 || parts[1] < 1 || parts[1] > 12) return false;
  *year = static_cast<int>(parts[2]);
  *month = static_cast<int>(parts[1]);
  if (parts[0] < 1 || parts[0] > DaysInMonth(*year, *month)) return false;
  *day = static_cast<int>(parts[0]);
  return true;
}

bool ParseLogFlags(std::string_view text, uint32_t* flags) {
  uint32_t value = 0;
  size_t digits = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == '0') ++i;  // leading zeros are not significant
  // A field of zeros only, such as "000", gives 0. An empty field, or one starting with a non-hex
  // byte, fails.
  bool sawZero = i > 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int nibble;
    if (c >= '0' && c <= '9') {
      nibble = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      nibble = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      nibble = c - 'A' + 10;
    } else {
      break;
    }
    // Leading zeros do not count toward the eight digits, so "000000001" is accepted. Reading
    // stops at the first non-hex byte, so a trailing "\r" is ignored.
    if (++digits > 8) return false;
    value = (value << 4) | static_cast<uint32_t>(nibble);
  }
  if (digits == 0 && !sawZero) return false;
  *flags = value;
  return true;
}

int ParseLogLine(std::string_view line, LogLine* out) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Four tab-ended fields at most; whatever follows the fourth tab is the
  // kName, tabs and all.
  std::string_view fields[5];
  int count = 0;
  // Only four tabs split the line. In "d t\t0\tn\t5\tname\tx", the name is "name\tx".
  while (count < 4) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    fields[count++] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[count++] = line;
  // A line with fewer than three tabs is not a log line.
  if (count < 4) return -1;

  LogLine parsed;
  size_t space = fields[0].find(' ');
  // The first field needs a space between the date and the time.
  if (space == std::string_view::npos) return -1;
  parsed.dateText = std::string(fields[0].substr(0, space));
  parsed.timeText = std::string(fields[0].substr(space + 1));
  if (HasControl(parsed.dateText) || HasControl(parsed.timeText)) return -1;
  if (!ReadLogDate(parsed.dateText, &parsed.when.year, &parsed.when.month, &parsed.when.day)) return -1;
  if (!ReadTimeOfDay(parsed.timeText, &parsed.when)) return -1;
  if (!ParseLogFlags(fields[1], &parsed.flags)) return -1;
  parsed.number = std::string(fields[2]);
  if (!ReadDuration(fields[3], &parsed.duration)) return -1;
  // count is 5 whenever a fourth tab was found, even if the name after it is empty.
  parsed.hasName = count == 5;
  if (parsed.hasName) parsed.kName = std::string(fields[4]);
  *out = std::move(parsed);
  return 0;
}
