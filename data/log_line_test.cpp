/*
 * Checks the log line format from both ends: lines written by FormatLogEntryLine, lines read back
 * by ParseLogLine and rewritten by FormatLogLine, and the helpers for loose dates, number
 * normalisation and field cutting. Each expectation is an exact byte string, so a change to field
 * order, separators or the CR LF end shows up here.
 */
#include "data/log_line.h"

#include <gtest/gtest.h>

namespace {

TEST(LogLine, EntryLineLayout) {
  LogEntry entry;
  entry.number = "2715550101";
  entry.kName = "Anna";
  entry.duration = 75;
  entry.flags = kLogOutgoing | kLogAnswered | LogTypeFlags(LOG_VIDEO);
  CivilTime when{2006, 6, 5, 7, 8, 9};
  // Flags 0x1 | 0x2 | (1 << 8) give 0x103, written in lower-case hexadecimal without padding; the
  // date is written day first.
  EXPECT_EQ("05/06/2006 07:08:09\t103\t2715550101\t75\tAnna\r\n", FormatLogEntryLine(entry, when));

  entry.flags = kLogSeen | LogCauseFlags(0xFF) | kLogAutoAccepted;
  entry.duration = -1;
  entry.number = "";
  entry.kName = "";
  // 0x20000 | (0xFF << 24) | 0xA0 is 0xff0200a0; an empty number and an empty name still leave
  // their tabs, so the line keeps five fields.
  EXPECT_EQ("05/06/2006 07:08:09\tff0200a0\t\t-1\t\r\n", FormatLogEntryLine(entry, when));
}

TEST(LogLine, ControlCharactersCannotSplitALine) {
  LogEntry entry;
  entry.number = "1\t2";
  entry.kName = "x\r\n05/06/2006 07:08:09\t103\t666\t1\tforged\x7f\x1b";
  entry.duration = 1;
  std::string line = FormatLogEntryLine(entry, CivilTime{2006, 6, 5, 7, 8, 9});
  // Tab, CR, LF, DEL and ESC each become one space, so the forged entry stays inside the name
  // field and the line ends at its own CR LF.
  EXPECT_EQ("05/06/2006 07:08:09\t0\t1 2\t1\tx  05/06/2006 07:08:09 103 666 1 forged  \r\n", line);
  LogLine parsed;
  ASSERT_EQ(0, ParseLogLine(line, &parsed));
  EXPECT_EQ("1 2", parsed.number);
  EXPECT_EQ(entry.kName.size(), parsed.kName.size());
}

TEST(LogLine, ParseAndRewrite) {
  struct Case {
    const char* line;
    int result;
    const char* rewritten;  // after setting the seen bit
  };
  // The rewrite keeps the date and time text as read ("5/3/24 4:07:09"), ends in CR LF, and keeps
  // a trailing tab only when the line had a fifth field, even an empty one.
  const Case cases[] = {
      {"05/03/2024 14:07:09\t103\t2715550101\t75\tAnna\r\n", 0, "05/03/2024 14:07:09\t20103\t2715550101\t75\tAnna\r\n"},
      {"5/3/24 4:07:09\t1\t\t-1\n", 0, "5/3/24 4:07:09\t20001\t\t-1\r\n"},
      {"05/03/2024 14:07:09\t0\t1\t2\tA\tB", 0, "05/03/2024 14:07:09\t20000\t1\t2\tA B\r\n"},
      {"05/03/2024 14:07:09\t0\t1\t2\t", 0, "05/03/2024 14:07:09\t20000\t1\t2\t\r\n"},
      {"05/03/2024 14:07:09\t0\t1", -1, nullptr},            // three fields
      {"05/03/2024\t0\t1\t2", -1, nullptr},                  // no time
      {"31/02/2024 14:07:09\t0\t1\t2", -1, nullptr},         // no such day
      {"05/03/2024 24:00:00\t0\t1\t2", -1, nullptr},
      {"05/03/2024 14:07:09\tzz\t1\t2", -1, nullptr},        // flags
      {"05/03/2024 14:07:09\t123456789\t1\t2", -1, nullptr}, // more than 32 bits
      {"05/03/2024 14:07:09\t0\t1\t99999999999", -1, nullptr},
      {"05/03/2024 14:07:09\t0\t1\tx", -1, nullptr},
      {"", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogLine line;
    ASSERT_EQ(c.result, ParseLogLine(c.line, &line));
    if (c.result != 0) continue;
    line.flags |= kLogSeen;
    EXPECT_EQ(c.rewritten, FormatLogLine(line));
  }
  LogLine line;
  // Six hex digits are read; the year 24 becomes 2024, and with four fields hasName stays false.
  ASSERT_EQ(0, ParseLogLine("5/3/24 4:07:09\t00000a\t+49301\t-7", &line));
  EXPECT_EQ(2024, line.when.year);
  EXPECT_EQ(3, line.when.month);
  EXPECT_EQ(5, line.when.day);
  EXPECT_EQ(4, line.when.hour);
  EXPECT_EQ(0xAu, line.flags);
  EXPECT_EQ(-7, line.duration);
  EXPECT_FALSE(line.hasName);
}

TEST(LogLine, LooseDates) {
  struct Case {
    const char* text;
    bool ok;
    int year, month, day;
  };
  // A missing day or month counts as 1, 29 February passes only in a leap year, and a lone number
  // gives no year.
  const Case cases[] = {
      {"5/6/06", true, 2006, 6, 5},       {"05.06.2006 10:00", true, 2006, 6, 5},
      {"/6/2006", true, 2006, 6, 1},      {"5//2006", true, 2006, 1, 5},
      {"29/02/2024", true, 2024, 2, 29},  {"29/02/2023", false, 0, 0, 0},
      {"5/13/2006", false, 0, 0, 0},      {"2006", false, 0, 0, 0},
      {"xx", false, 0, 0, 0},             {"5/6/99999999999999", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int year = 0, month = 0, day = 0;
    ASSERT_EQ(c.ok, ReadLogDate(c.text, &year, &month, &day));
    if (!c.ok) continue;
    EXPECT_EQ(c.year, year);
    EXPECT_EQ(c.month, month);
    EXPECT_EQ(c.day, day);
  }
}

TEST(LogLine, NumberNormalisation) {
  // A "ko" prefix goes in either letter case and dashes leave numbers, but "Anna-Lena" keeps its
  // dash and a bare "ko" stays.
  const std::pair<const char*, const char*> cases[] = {
      {"KO271-555-0101", "2715550101"}, {"ko5550101", "5550101"}, {"271-555-0101", "2715550101"},
      {"+49-30-1", "+49301"},           {"+1*#-2", "+1*#2"},        {"+49 30", "+49 30"},
      {"27155501", "27155501"},         {"Anna-Lena", "Anna-Lena"}, {"ko", "ko"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(out, NormalizeLogNumber(in)) << in;
}

TEST(LogLine, SafeFieldCutsWholeCharacters) {
  // Cutting "a" plus the two-byte é at 2 bytes would leave a lone lead byte, so the whole
  // character goes; maxBytes 0 only replaces control characters.
  EXPECT_EQ("abc", SafeLogField("abcdef", 3));
  EXPECT_EQ("a", SafeLogField("a\xC3\xA9", 2));          // é would be cut in half
  EXPECT_EQ("a\xC3\xA9", SafeLogField("a\xC3\xA9z", 3));
  EXPECT_EQ("a", SafeLogField("a\xE2\x82\xAC", 3));       // € would be cut
  EXPECT_EQ(" a  ", SafeLogField("\ta\r\n", 0));
}

}  // namespace
