/*
 * Runs the viewer helpers against a real log file written into a test folder and opened as a
 * CallLog. The file mixes two identical lines, an unreadable line and a second day, so the tests
 * show that rows are told apart by ordinal, that filters count the right entries, and that edits
 * change only the chosen bytes.
 */
#include "data/log_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/test_folder_test_util.h"

namespace {

// Binary mode keeps the CR LF bytes, so the file can be compared exactly.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two equal incoming calls in one second (the old matching by time, number
// and duration could not tell them apart), an answering-machine call, an
// outgoing answered video call, a short message, and a line of another day.
const char kLog[] =
    "05/06/2026 10:00:00\t2\t2715550002\t75\tBob\r\n"
    "05/06/2026 10:00:00\t2\t2715550002\t75\tBob\r\n"
    "05/06/2026 11:00:00\t62\t2715550003\t-1\r\n"
    "05/06/2026 12:00:00\t103\t2715550004\t0\tDan\r\n"
    "not a log line\r\n"
    "05/06/2026 13:00:00\t300\t2715550005\t0\tEve\r\n"
    "06/06/2026 09:00:00\t1\t+3912345\t10\t\r\n";

class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTestFolder("logview");
    std::ofstream(folder + "/Korvo.log", std::ios::binary) << kLog;
    ASSERT_EQ(log.OpenCallLog(folder), 0);
  }
  // Reads the file anew on each call, so the rows reflect the latest rewrite.
  std::vector<LogRow> Day5(const LogViewFilter& filter = {}) {
    return LogRowsOfDay(log.ReadLogLines(), LogDay{2026, 6, 5}, filter);
  }
  std::string folder;
  CallLog log;
};

TEST_F(LogViewTest, DaysComeFromTheMaps) {
  DayMap entries, unseen;
  log.CopyDayMaps(&entries, &unseen);
  const auto days = LogDays(entries, unseen, false);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(LogDayText(days[0]), "05/06/2026");
  // No line carries the seen bit 0x20000, so 5 June has new entries.
  EXPECT_TRUE(days[0].hasNew);
  EXPECT_EQ(LogDayText(LogDays(entries, unseen, true)[0]), "06/06/2026");
}

TEST_F(LogViewTest, Filters) {
  struct Case {
    uint32_t bits;
    int type;
    size_t count;
  } cases[] = {
      {0, -1, 5},
      {kLogShowIncoming, -1, 4},
      {kLogShowOutgoing, -1, 1},
      {kLogShowAnswered, -1, 4},
      {kLogShowUnanswered, -1, 1},
      {0, LOG_VIDEO, 1},
      {0, LOG_SMS, 1},
      {kLogShowIncoming | kLogShowAnswered, LOG_VOICE, 3},
  };
  // Day 5 has five readable lines with flags 2, 2, 0x62, 0x103 and 0x300: four incoming and four
  // answered, one outgoing video call, one unanswered short message, and three incoming answered
  // voice calls.
  for (const Case& c : cases) EXPECT_EQ(Day5(LogViewFilter{c.bits, c.type}).size(), c.count) << c.bits << " " << c.type;
}

TEST(LogViewTexts, DurationsAndIcons) {
  EXPECT_EQ(LogDurationText(75, "Unknown"), "001:15");
  EXPECT_EQ(LogDurationText(-1, "Unknown"), "Unknown");
  EXPECT_EQ(LogDurationText(0, "Unknown"), "");
  struct Case {
    uint32_t flags;
    LogAnswerIcon icon;
  } cases[] = {
      {kLogOutgoing | kLogAnswered, LogAnswerIcon::kAnswered},  {kLogOutgoing, LogAnswerIcon::kUnanswered},
      {kLogAutoRefused, LogAnswerIcon::kAutoRefused},           {kLogDeflected, LogAnswerIcon::kDeflected},
      {0, LogAnswerIcon::kUnanswered},                          {kLogAnswered | kLogAnsweringMachine, LogAnswerIcon::kAnsweringMachine},
      {kLogAnswered | kLogAutoAccepted, LogAnswerIcon::kAutoAccepted}, {kLogAnswered, LogAnswerIcon::kAnswered},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerIconOf(c.flags), c.icon) << c.flags;
  // A message stays new whatever its direction; an answered call without answering-machine
  // handling does not.
  EXPECT_TRUE(StaysNewUntilOpened(LogTypeFlags(LOG_SMS)));
  EXPECT_TRUE(StaysNewUntilOpened(kLogAnswered | kLogAnsweringMachine));
  EXPECT_FALSE(StaysNewUntilOpened(kLogAnswered));
}

TEST_F(LogViewTest, FlaggingOneOfTwoEqualEntriesChangesOnlyItsLine) {
  // rows[1] is the second of two identical Bob lines; only its ordinal tells it apart.
  const auto rows = Day5();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(EditLogRows(log, {rows[1]}, [](LogLine* l) {
              l->flags |= kLogFlagged;
              return LogLineEdit::kRewrite;
            }),
            1);
  std::string expected = kLog;
  const std::string second = "05/06/2026 10:00:00\t2\t2715550002\t75\tBob\r\n";
  // The first line has the same length, so the second starts at second.size(); flags 0x2 | 0x10000
  // are written as 10002.
  expected.replace(second.size(), second.size(), "05/06/2026 10:00:00\t10002\t2715550002\t75\tBob\r\n");
  EXPECT_EQ(ReadBytes(folder + "/Korvo.log"), expected);
}

TEST_F(LogViewTest, DeletingAndMarkingSeenLeaveTheRestByteIdentical) {
  auto rows = Day5();
  // rows[3] is Dan's video call; the unreadable line and the other day's line must survive byte
  // for byte.
  ASSERT_EQ(EditLogRows(log, {rows[3]}, [](LogLine*) { return LogLineEdit::kDrop; }), 1);
  std::string expected = kLog;
  const std::string dan = "05/06/2026 12:00:00\t103\t2715550004\t0\tDan\r\n";
  expected.erase(expected.find(dan), dan.size());
  EXPECT_EQ(ReadBytes(folder + "/Korvo.log"), expected);
  EXPECT_FALSE(std::filesystem::exists(folder + "/Korvo.tmp"));

  // Marking the day seen: the answering-machine call and the message stay new.
  rows = Day5();
  // After the deletion day 5 has four rows; the answering-machine call (0x62) and the message
  // (0x300) stay without the seen bit.
  EditLogRows(log, rows, [](LogLine* l) {
    if (StaysNewUntilOpened(l->flags)) return LogLineEdit::kKeep;
    l->flags |= kLogSeen;
    return LogLineEdit::kRewrite;
  });
  int stillNew = 0;
  for (const LogRow& r : Day5()) stillNew += (r.line.flags & kLogSeen) == 0;
  EXPECT_EQ(stillNew, 2);
  // A line the rows do not know (the file changed meanwhile) is not touched.
  auto stale = Day5();
  // The changed duration makes SameLine fail, so nothing is dropped and the count is 0.
  stale[0].line.duration = 99;
  EXPECT_EQ(EditLogRows(log, {stale[0]}, [](LogLine*) { return LogLineEdit::kDrop; }), 0);
}

TEST(LogViewFiles, PathsStayInTheirFolder) {
  LogLine line;
  line.when = CivilTime{2026, 6, 5, 10, 0, 7};
  line.number = "2715550002";
  EXPECT_EQ(EntryFilePath("/rec", line, "wav", true), "/rec/2026-06-05 _ 10-00-07 _ 2715550002.wav");
  EXPECT_EQ(EntryFilePath("/rec", line, "avi", false), "/rec/2026-06-05 _ 10-00-07.avi");
  // Each holds '/', '.' or a control character, which SafeFileNamePart rejects.
  for (const char* hostile : {"../../etc/passwd", "a/b", "..", "x\ny"}) {
    line.number = hostile;
    EXPECT_EQ(EntryFilePath("/rec", line, "wav", true), "") << hostile;
  }
  line.number = "";
  // An empty number leaves out the suffix even with withNumber set.
  EXPECT_EQ(EntryFilePath("/rec", line, "avi", true), "/rec/2026-06-05 _ 10-00-07.avi");
}

}  // namespace
