#pragma once
// What the log viewer shows, free of windows: the days of the day map, one
// day's entries through the viewer's filters, the texts and icons of a row,
// the marking and deleting of exact entries, and the files behind entries.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/call_log.h"
#include "data/day_map.h"
#include "data/log_line.h"

// The viewer's filter bits (LogViewFilter::bits).
constexpr uint32_t kLogShowIncoming = 0x1;    // incoming only
constexpr uint32_t kLogShowOutgoing = 0x2;    // outgoing only
constexpr uint32_t kLogShowAnswered = 0x4;    // answered only
constexpr uint32_t kLogShowUnanswered = 0x8;  // not answered only

struct LogDay {
  int year = 0, month = 0, day = 0;
  bool hasNew = false;
  bool operator==(const LogDay& o) const { return year == o.year && month == o.month && day == o.day; }
};

// Every marked day of the first map, oldest first (newest first when
// newOnTop); hasNew from the second map.
std::vector<LogDay> LogDays(const DayMap& withEntries, const DayMap& withNew, bool newOnTop);
// "dd/mm/yyyy".
std::string LogDayText(const LogDay& day);

// One listed entry: the line as read and its place among the log's readable
// lines, which together name exactly one line of the file (two entries with
// the same time, number and duration stay apart).
struct LogRow {
  LogLine line;
  int ordinal = 0;
};

bool PassesLogFilter(uint32_t flags, const LogViewFilter& filter);
// The entries of a day that pass the filters, in file order.
std::vector<LogRow> LogRowsOfDay(const std::vector<LogLine>& lines, const LogDay& day, const LogViewFilter& filter);

// "" for 0, `unknown` for -1, minutes and seconds as "%03d:%02d" otherwise.
std::string LogDurationText(int32_t duration, const std::string& unknown);

enum class LogAnswerIcon { kAnswered, kUnanswered, kAutoRefused, kDeflected, kAnsweringMachine, kAutoAccepted };
LogAnswerIcon AnswerIconOf(uint32_t flags);

// Entries that stay new when their day is marked seen: short messages and
// incoming calls the answering machine took, until they are opened.
bool StaysNewUntilOpened(uint32_t flags);

// Rewrites the listed rows in the log file under the log's lock: `edit`
// gets each listed row's line (exactly that line, checked field by field)
// and says what to do with it. Returns the number of lines changed, or -1.
int EditLogRows(CallLog& log, const std::vector<LogRow>& rows, const std::function<LogLineEdit(LogLine*)>& edit);

// The file behind an entry: "<folder>/yyyy-mm-dd _ hh-mm-ss _ <number>.<ext>"
// (without " _ <number>" when `withNumber` is false or the number is empty).
// A number that could name another folder ("/", "..", control characters)
// gives an empty path: a file name built from a peer's number stays in its
// folder.
std::string EntryFilePath(const std::string& folder, const LogLine& line, const char* extension, bool withNumber);
