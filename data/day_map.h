#pragma once
// Day maps: one bit per day from January 2000 to December 2099, kept as 1200
// month words (bit d-1 of a word stands for day d). The call log keeps two of
// them, days with entries ("logs.tab") and days with entries the user has not
// seen ("logsn.tab"); each file is the 1200 words, little-endian, nothing else.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kDayMapFirstYear = 2000;
constexpr int kDayMapLastYear = 2099;
constexpr int kDayMapMonths = 1200;
constexpr size_t kDayMapFileBytes = kDayMapMonths * 4;

int DaysInMonth(int year, int month);
// A real calendar date inside the maps' hundred years.
bool IsDayMapDate(int year, int month, int day);
// (year - 2000) * 12 + (month - 1), or -1 outside the maps' range.
int DayMapMonthIndex(int year, int month);

class DayMap {
 public:
  // Dates outside the range (or not in the calendar) change nothing and
  // answer false: a stray date must never reach past the table.
  bool Mark(int year, int month, int day);
  bool Unmark(int year, int month, int day);
  bool IsMarked(int year, int month, int day) const;
  void Clear() { words_.fill(0); }
  bool IsEmpty() const;

  uint32_t MonthWord(int monthIndex) const;

  // The file image: 4800 bytes.
  std::string Serialize() const;
  // Takes the first 4800 bytes; false (map unchanged) when fewer are given.
  bool Parse(std::string_view bytes);

  bool operator==(const DayMap& other) const = default;

 private:
  std::array<uint32_t, kDayMapMonths> words_{};
};

// The loose date of ReadLogDate (log_line.h), inside the maps' range.
bool ParseLooseLogDate(std::string_view text, int* year, int* month, int* day);

// Marks the days of every line of a log file's text that has at least two
// tab-separated fields: in `withEntries` always, in `withNew` unless the
// line's flags (second field, hexadecimal) carry the seen bit.
void MarkDaysFromLogText(std::string_view text, DayMap* withEntries, DayMap* withNew);
