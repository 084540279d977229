/*
 * Calendar bit maps for the call log, one 32-bit word per month with bit d-1 for day d. Every
 * method that reads or changes a day first checks the date with IsDayMapDate, so the month index
 * always lands inside the array. Serialize and Parse convert to and from the 4800-byte file image.
 * MarkDaysFromLogText fills an entries map and a new-entries map from log text, using the log line
 * date and flag readers.
 */
#include "data/day_map.h"

#include "data/log_line.h"

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2) {
    // Under the Gregorian rule 2000 is a leap year because it divides by 400.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

bool IsDayMapDate(int year, int month, int day) {
  return year >= kDayMapFirstYear && year <= kDayMapLastYear && month >= 1 && month <= 12 &&
         day >= 1 && day <= DaysInMonth(year, month);
}

int DayMapMonthIndex(int year, int month) {
  if (year < kDayMapFirstYear || year > kDayMapLastYear || month < 1 || month > 12) return -1;
  // For example, March 2024 gives (24 * 12) + 2 = 290.
  return (year - kDayMapFirstYear) * 12 + (month - 1);
}

bool DayMap::Mark(int year, int month, int day) {
  if (!IsDayMapDate(year, month, day)) return false;
  // Day 31 sets bit 30, so one word covers any month.
  words_[DayMapMonthIndex(year, month)] |= 1u << (day - 1);
  return true;
}

bool DayMap::Unmark(int year, int month, int day) {
  if (!IsDayMapDate(year, month, day)) return false;
  words_[DayMapMonthIndex(year, month)] &= ~(1u << (day - 1));
  return true;
}

bool DayMap::IsMarked(int year, int month, int day) const {
  if (!IsDayMapDate(year, month, day)) return false;
  return (words_[DayMapMonthIndex(year, month)] >> (day - 1)) & 1u;
}

bool DayMap::IsEmpty() const {
  for (uint32_t word : words_) {
    if (word != 0) return false;
  }
  return true;
}

uint32_t DayMap::MonthWord(int monthIndex) const {
  if (monthIndex < 0 || monthIndex >= kDayMapMonths) return 0;
  return words_[monthIndex];
}

std::string DayMap::Serialize() const {
  std::string bytes(kDayMapFileBytes, '\0');
  for (int i = 0; i < kDayMapMonths; ++i) {
    // Byte b holds bits 8b to 8b+7, lowest byte first, so the image does not depend on the host's
    // byte order.
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>((words_[i] >> (8 * b)) & 0xFF);
  }
  return bytes;
}

bool DayMap::Parse(std::string_view bytes) {
  // Checked before any word is written, so a short image leaves the map as it was.
  if (bytes.size() < kDayMapFileBytes) return false;
  for (int i = 0; i < kDayMapMonths; ++i) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) word |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i * 4 + b])) << (8 * b);
    words_[i] = word;
  }
  return true;
}

bool ParseLooseLogDate(std::string_view text, int* year, int* month, int* day) {
  return ReadLogDate(text, year, month, day) && IsDayMapDate(*year, *month, *day);
}

void MarkDaysFromLogText(std::string_view text, DayMap* withEntries, DayMap* withNew) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // After a last line without a newline, start passes text.size() and the loop ends. That line
    // is still read.
    start = end + 1;
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    int year = 0, month = 0, day = 0;
    if (!ParseLooseLogDate(line.substr(0, tab), &year, &month, &day)) continue;
    std::string_view rest = line.substr(tab + 1);
    uint32_t flags = 0;
    // The flags field ends at the next tab or at the line's end. ParseLogFlags writes only on
    // success, so unreadable flags leave 0 and the day counts as new.
    ParseLogFlags(rest.substr(0, rest.find('\t')), &flags);
    withEntries->Mark(year, month, day);
    if ((flags & kLogSeen) == 0) withNew->Mark(year, month, day);
  }
}
