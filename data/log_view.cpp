/*
 * Turns parsed log lines into what the viewer lists and edits. LogDays walks the day maps,
 * LogRowsOfDay picks one day's lines through PassesLogFilter and records each line's index, and
 * the text and icon helpers describe a row. EditLogRows later uses those indexes with SameLine to
 * rewrite exactly the listed lines, and EntryFilePath names the file behind an entry.
 */
#include "data/log_view.h"

#include <algorithm>
#include <cstdio>

namespace {

// Compares every field as read, including the date and time texts and whether a name field was
// present; the parsed time is left out because it is derived from those texts.
bool SameLine(const LogLine& a, const LogLine& b) {
  return a.dateText == b.dateText && a.timeText == b.timeText && a.flags == b.flags && a.number == b.number &&
         a.duration == b.duration && a.kName == b.kName && a.hasName == b.hasName;
}

// Numbers are digits, "+", "*", "#" and "-" (and a withheld number is
// empty); anything else could reach out of the folder or confuse a shell.
bool SafeFileNamePart(const std::string& number) {
  // Letters, digits, '+', '*', '#' and '-' pass; '/', '.', spaces and control characters fail. An
  // empty number passes.
  for (char c : number) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
                    c == '*' || c == '#' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::vector<LogDay> LogDays(const DayMap& withEntries, const DayMap& withNew, bool newOnTop) {
  std::vector<LogDay> days;
  for (int year = kDayMapFirstYear; year <= kDayMapLastYear; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // A month whose word is 0 is skipped without testing its days.
      if (withEntries.MonthWord(DayMapMonthIndex(year, month)) == 0) continue;
      for (int day = 1; day <= DaysInMonth(year, month); ++day) {
        if (withEntries.IsMarked(year, month, day)) days.push_back({year, month, day, withNew.IsMarked(year, month, day)});
      }
    }
  }
  // Days were collected oldest first, so reversing gives newest first.
  if (newOnTop) std::reverse(days.begin(), days.end());
  return days;
}

std::string LogDayText(const LogDay& day) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", day.day, day.month, day.year);
  return text;
}

bool PassesLogFilter(uint32_t flags, const LogViewFilter& filter) {
  const bool outgoing = (flags & kLogOutgoing) != 0;
  const bool answered = (flags & kLogAnswered) != 0;
  // Each set bit narrows the list, so setting both incoming and outgoing shows nothing; type -1
  // accepts any type. Flags 0x103 fail kLogShowIncoming.
  if ((filter.bits & kLogShowIncoming) && outgoing) return false;
  if ((filter.bits & kLogShowOutgoing) && !outgoing) return false;
  if ((filter.bits & kLogShowAnswered) && !answered) return false;
  if ((filter.bits & kLogShowUnanswered) && answered) return false;
  return filter.type < 0 || LogEntryType(flags) == filter.type;
}

std::vector<LogRow> LogRowsOfDay(const std::vector<LogLine>& lines, const LogDay& day, const LogViewFilter& filter) {
  std::vector<LogRow> rows;
  for (size_t i = 0; i < lines.size(); ++i) {
    const LogLine& l = lines[i];
    // Matches on the parsed date, so a line dated "5/3/24" belongs to 5 March 2024; the index i is
    // the ordinal EditLogRows counts again.
    if (l.when.year != day.year || l.when.month != day.month || l.when.day != day.day) continue;
    if (PassesLogFilter(l.flags, filter)) rows.push_back({l, static_cast<int>(i)});
  }
  return rows;
}

std::string LogDurationText(int32_t duration, const std::string& unknown) {
  if (duration == 0) return {};
  if (duration < 0) return unknown;
  char text[32];
  // 75 gives "001:15"; minutes are not folded into hours, so 3600 gives "060:00".
  std::snprintf(text, sizeof text, "%03d:%02d", duration / 60, duration % 60);
  return text;
}

LogAnswerIcon AnswerIconOf(uint32_t flags) {
  // The handling field is compared as a whole value: 0x60 contains the 0x20 and 0x40 bits, so
  // single-bit tests would read an answering-machine call as refused or deflected.
  const uint32_t handling = flags & kLogHandlingMask;
  if (flags & kLogOutgoing) return (flags & kLogAnswered) ? LogAnswerIcon::kAnswered : LogAnswerIcon::kUnanswered;
  if (!(flags & kLogAnswered)) {
    if (handling == kLogAutoRefused) return LogAnswerIcon::kAutoRefused;
    if (handling == kLogDeflected) return LogAnswerIcon::kDeflected;
    return LogAnswerIcon::kUnanswered;
  }
  if (handling == kLogAnsweringMachine) return LogAnswerIcon::kAnsweringMachine;
  if (handling == kLogAutoAccepted) return LogAnswerIcon::kAutoAccepted;
  return LogAnswerIcon::kAnswered;
}

bool StaysNewUntilOpened(uint32_t flags) {
  if (LogEntryType(flags) == LOG_SMS) return true;
  return LogEntryType(flags) == LOG_VOICE && !(flags & kLogOutgoing) && (flags & kLogHandlingMask) == kLogAnsweringMachine;
}

int EditLogRows(CallLog& log, const std::vector<LogRow>& rows, const std::function<LogLineEdit(LogLine*)>& edit) {
  int ordinal = 0;
  size_t next = 0;  // rows are in file order
  // Each line passed in takes the next ordinal; rows are sorted by ordinal, so next only moves
  // forward. A line is edited only when a row has its ordinal and SameLine finds it unchanged;
  // every other line is kept.
  return log.RewriteLogLines([&](LogLine* line) {
    const int here = ordinal++;
    while (next < rows.size() && rows[next].ordinal < here) ++next;
    if (next == rows.size() || rows[next].ordinal != here || !SameLine(rows[next].line, *line)) {
      return LogLineEdit::kKeep;
    }
    return edit(line);
  });
}

std::string EntryFilePath(const std::string& folder, const LogLine& line, const char* extension, bool withNumber) {
  // The parsed time names the file, so "5/3/24 4:07:09" gives "2024-03-05 _ 04-07-09".
  if (folder.empty() || !SafeFileNamePart(line.number)) return {};
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d _ %02d-%02d-%02d", line.when.year, line.when.month, line.when.day,
                line.when.hour, line.when.minute, line.when.second);
  std::string name = stamp;
  if (withNumber && !line.number.empty()) name += " _ " + line.number;
  return folder + "/" + name + "." + extension;
}
