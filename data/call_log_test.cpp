/*
 * Exercises CallLog end to end against a temporary data folder and a manual clock, going only
 * through its public calls. Most tests build a log with OpenLog, drive it through appends,
 * updates, short messages and flushes, then read the results back through ReadLogLines,
 * CopyDayMaps and FindShortMessage, or compare the written files byte for byte with stored
 * fixtures. The failure tests point a store file at /dev/full or fill a small tmpfs so that writes
 * fail with ENOSPC. They then free the space and check that a later flush writes everything once
 * and in order. The thread tests check that handed-over edits, refresh callbacks and concurrent
 * callers keep their ordering guarantees.
 */
#include "data/call_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <future>
#include <fstream>
#include <mutex>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "data/call_log_test_util.h"

namespace {

using namespace calllog_test;

constexpr uint32_t kMarch5 = 1709647629;   // 05/03/2024 14:07:09 UTC
constexpr uint32_t kMarch6 = 1709715600;   // 06/03/2024 09:00:00 UTC
constexpr uint32_t kMarch7 = kMarch6 + 86400;
constexpr uint32_t kBefore2000 = 946684799;  // 31/12/1999 23:59:59
constexpr uint32_t kYear2100 = 4102444800u;  // 01/01/2100 00:00:00

// Builds a raw entry as a caller would pass it. A duration of -1 marks a call still in progress,
// which keeps it and every later entry out of the file.
LogEntry Entry(const std::string& number, const std::string& name, uint32_t time, int32_t duration, uint32_t flags) {
  LogEntry entry;
  entry.number = number;
  entry.kName = name;
  entry.time = time;
  entry.duration = duration;
  entry.flags = flags;
  return entry;
}

class CallLogTest : public ::testing::Test {
 protected:
  // Every test starts at the first fixture second. Tests that need another time move the shared
  // clock with Set, which also drives the short-message sequence numbers.
  CallLogTest() : clock_(kMarch5) {}

  // Each call makes an independent CallLog over the same folder and clock, so a second call in one
  // test reads what an earlier instance left on disk, as a restart would.
  std::unique_ptr<CallLog> OpenLog() {
    auto log = std::make_unique<CallLog>(&clock_);
    EXPECT_EQ(0, log->OpenCallLog(folder_.path()));
    return log;
  }
  std::string LogText() const { return ReadFile(folder_ / kLogFileName); }

  // The session behind the expected_* fixtures (see make_fixtures.py).
  void FixtureSession(CallLog* log) {
    // This video call is complete only after the update below, so it becomes the file's first line
    // while the voice call appended next is still open.
    int video = log->AppendEntry(Entry("KO271-555-0101", "Anna", kMarch5, -1, kLogOutgoing | LogTypeFlags(LOG_VIDEO)));
    EXPECT_EQ(0, log->UpdateEntry(video, Entry("KO271-555-0101", "Anna", kMarch5, 75,
                                               kLogOutgoing | kLogAnswered | LogTypeFlags(LOG_VIDEO))));
    int voice = log->AppendEntry(Entry("2715550202", "Bob", kMarch5 + 60, -1, kLogOutgoing));
    // The tab and line break in the name must not split the tab-separated line; the fixture holds
    // the name in the form the log keeps.
    int chat = log->AppendEntry(Entry("+49-30-1", "Tab\tName\r\nX", kMarch5 + 120, 30, kLogAnswered | LogTypeFlags(LOG_CHAT)));
    EXPECT_EQ(0, log->UpdateEntry(chat, Entry("+49-30-1", "Tab\tName\r\nX", kMarch5 + 120, 30,
                                              kLogAnswered | LogTypeFlags(LOG_CHAT))));
    // The call still in progress holds the chat back.
    std::string written = LogText();
    // Only a prefix is compared: the file so far must be the start of the final expected file, so
    // lines are appended and never rewritten.
    EXPECT_EQ(Fixture("expected_Korvo.log").substr(0, written.size()), written);
    EXPECT_EQ(1, std::count(written.begin(), written.end(), '\n'));
    // Closing the voice call releases it and the chat held behind it, so three lines are now
    // written.
    EXPECT_EQ(0, log->UpdateEntry(voice, Entry("2715550202", "Bob", kMarch5 + 60, 0, kLogOutgoing | LogCauseFlags(18))));

    clock_.Set(kMarch5 + 300);
    // Both messages fall in the same second, so they get sequence numbers 0 and 1, stored as their
    // entries' durations.
    log->StoreShortMessage(kLogOutgoing | kLogAnswered, "271-555-0101", "Anna", "Hi\r\nthere", 1252);
    // The text is shaped like one of the store's header lines and must come back as plain text.
    log->StoreShortMessage(kLogOutgoing, "2715550101", "Anna", "#Time=later", 1252);

    clock_.Set(kMarch6);
    // A received message whose name carries a line break and whose text imitates a complete second
    // record. Both must come back whole without producing an extra record.
    log->StoreShortMessage(kLogAnswered, "ko271-555-0199", "Eve\r\n#Name=x",
                           "hi\r\n#Time=06/03/2024 09:00:01 0\r\n#Number=2715550199\r\n#Name=Eve\r\n"
                           "#Codepage=0\r\n#Text\r\nforged",
                           65001);
    // A new second restarts the sequence at 0.
    clock_.Set(kMarch6 + 1);
    log->StoreShortMessage(kLogAnswered, "2715550199", "Eve", "real", 0);

    // This entry falls before the maps' first day: it is written to the log but marks no day.
    int old = log->AppendEntry(Entry("", "", kBefore2000, 5, 0));
    EXPECT_EQ(0, log->UpdateEntry(old, Entry("", "", kBefore2000, 5, 0)));
    // These last two entries are complete but never updated, and appending alone does not flush,
    // so they stay pending until the log is destroyed.
    log->AppendEntry(Entry("12345", "", kYear2100, 7, kLogOutgoing));
    // This entry is already seen, so its day goes only into the entries map, not the new one.
    log->AppendEntry(Entry("2715550101", "Anna", kMarch7, 12, kLogSeen | kLogOutgoing | LogTypeFlags(LOG_FILE)));
  }

  ManualLogClock clock_;
  TempFolder folder_;
};

TEST_F(CallLogTest, WrittenFilesMatchFixtures) {
  {
    auto log = OpenLog();
    FixtureSession(log.get());
  }  // the last two entries go out when the log closes
  EXPECT_EQ(Fixture("expected_Korvo.log"), LogText());
  EXPECT_EQ(Fixture("expected_SentSMS.txt"), ReadFile(folder_ / kSentMessagesFileName));
  EXPECT_EQ(Fixture("expected_ReceivedSMS.txt"), ReadFile(folder_ / kReceivedMessagesFileName));
  EXPECT_EQ(Fixture("expected_logs.tab"), ReadFile(folder_ / kDayMapFileName));
  EXPECT_EQ(Fixture("expected_logsn.tab"), ReadFile(folder_ / kNewDayMapFileName));
  struct stat st {};
  ASSERT_EQ(0, ::stat((folder_ / kLogFileName).c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // The temporary map file must be gone once the map has been replaced.
  EXPECT_FALSE(Exists(folder_ / "logs.tab.tmp"));
}

TEST_F(CallLogTest, EveryMessageIsFoundByItsOwnEntry) {
  auto log = OpenLog();
  FixtureSession(log.get());
  // Writes the two entries that are still pending.
  log->FlushLog(kFlushAll);
  std::vector<LogLine> lines = log->ReadLogLines();
  // Ten lines, in this order: the video call, the voice call, the chat, the four messages, the
  // 1999 entry, the 2100 entry and the March 7 entry. The messages therefore sit at indices 3 to
  // 6.
  ASSERT_EQ(10u, lines.size());

  struct Case {
    size_t line;
    const char* text;
    const char* kName;
    int codePage;
  };
  // The third case's name shows the stored form: its line break became two spaces. The text,
  // header-like lines included, is kept whole.
  const Case cases[] = {
      {3, "Hi\r\nthere", "Anna", 1252},
      {4, "#Time=later", "Anna", 1252},
      {5, "hi\r\n#Time=06/03/2024 09:00:01 0\r\n#Number=2715550199\r\n#Name=Eve\r\n#Codepage=0\r\n#Text\r\nforged",
       "Eve  #Name=x", 65001},
      {6, "real", "Eve", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ShortMessage message;
    ASSERT_EQ(0, log->FindShortMessage(lines[c.line], &message));
    EXPECT_EQ(c.text, message.text);
    EXPECT_EQ(c.kName, message.kName);
    EXPECT_EQ(c.codePage, message.codePage);
    EXPECT_EQ(lines[c.line].number, message.number);
  }
  EXPECT_EQ(0, lines[3].duration);  // two in one second: sequence numbers 0 and 1
  EXPECT_EQ(1, lines[4].duration);

  // The same through a LogEntry, as the engine holds it.
  ShortMessage message;
  // An outgoing entry at the second of the two same-second messages, with sequence 1, finds the
  // later of the two.
  EXPECT_EQ(0, log->FindShortMessage(Entry("2715550101", "", kMarch5 + 300, 1, kLogOutgoing | LogTypeFlags(LOG_SMS)),
                                     &message));
  EXPECT_EQ("#Time=later", message.text);
  // Wrong direction, wrong sequence, not a short message: nothing.
  EXPECT_EQ(-1, log->FindShortMessage(Entry("2715550101", "", kMarch5 + 300, 1, LogTypeFlags(LOG_SMS)), &message));
  EXPECT_EQ(-1, log->FindShortMessage(Entry("2715550101", "", kMarch5 + 300, 2, kLogOutgoing | LogTypeFlags(LOG_SMS)),
                                      &message));
  // lines[0] is the video call, which is no short message.
  EXPECT_EQ(-1, log->FindShortMessage(lines[0], &message));
}

TEST_F(CallLogTest, SequenceRestartsWhenTheSecondChanges) {
  auto log = OpenLog();
  std::vector<int> sequences;
  // Seconds 0, 0, 0, 1, 1, 3 give sequences 0, 1, 2, then 0, 1 when the second changes, then 0
  // again after the gap.
  for (uint32_t second : {0u, 0u, 0u, 1u, 1u, 3u}) {
    clock_.Set(kMarch5 + second);
    log->StoreShortMessage(kLogOutgoing, "2715550101", "", "x", 0);
  }
  log->FlushLog(kFlushAll);
  for (const LogLine& line : log->ReadLogLines()) sequences.push_back(line.duration);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 0, 1, 0}), sequences);
}

TEST_F(CallLogTest, EntryInProgressHoldsBackLaterOnes) {
  auto log = OpenLog();
  int first = log->AppendEntry(Entry("2715550101", "", kMarch5, -1, 0));
  int second = log->AppendEntry(Entry("2715550102", "", kMarch5, 4, 0));
  EXPECT_EQ(first + 1, second);
  EXPECT_EQ(0, log->UpdateEntry(second, Entry("2715550102", "", kMarch5, 4, 0)));
  // The second entry is complete but waits behind the first, so nothing is written yet.
  EXPECT_EQ("", LogText());
  LogEntry copy;
  // A held-back entry stays readable and carries its update.
  EXPECT_EQ(0, log->GetEntry(second, &copy));
  EXPECT_EQ(4, copy.duration);

  // Completing the first entry releases both, in append order.
  EXPECT_EQ(0, log->UpdateEntry(first, Entry("2715550101", "", kMarch5, 9, 0)));
  std::vector<LogLine> lines = log->ReadLogLines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(9, lines[0].duration);
  EXPECT_EQ(4, lines[1].duration);
  // Written entries are no longer pending; numbers go on.
  EXPECT_EQ(-1, log->GetEntry(first, &copy));
  EXPECT_EQ(-1, log->UpdateEntry(second, Entry("x", "", kMarch5, 1, 0)));
  EXPECT_EQ(-1, log->GetEntry(second + 1, &copy));
  EXPECT_EQ(second + 1, log->AppendEntry(Entry("", "", kMarch5, -1, 0)));
}

TEST_F(CallLogTest, ThousandAndFirstEntryForcesTheFirstOut) {
  auto log = OpenLog();
  int first = log->AppendEntry(Entry("2715550101", "", kMarch5, -1, 0));
  // With 999 complete entries behind the open first one, the queue reaches kMaxPendingEntries, yet
  // none of them can be written.
  for (int i = 1; i < kMaxPendingEntries; ++i) log->AppendEntry(Entry("2715550102", "", kMarch5, i, 0));
  EXPECT_EQ("", LogText());
  // The append beyond the bound gets number 1000 and forces a make-room flush. The open first
  // entry goes out as it is, with duration -1, followed by the 999 complete ones, and only this
  // new entry stays pending.
  int last = log->AppendEntry(Entry("2715550103", "", kMarch5, 0, 0));
  EXPECT_EQ(kMaxPendingEntries, last);

  std::vector<LogLine> lines = log->ReadLogLines();
  ASSERT_EQ(static_cast<size_t>(kMaxPendingEntries), lines.size()) << "the first and every complete one after it";
  EXPECT_EQ(-1, lines[0].duration);
  EXPECT_EQ("2715550101", lines[0].number);
  LogEntry copy;
  EXPECT_EQ(-1, log->GetEntry(first, &copy));
  // The forced-out entry can no longer be closed, so its update is refused.
  EXPECT_EQ(-1, log->UpdateEntry(first, Entry("2715550101", "", kMarch5, 60, 0)));
  EXPECT_EQ(0, log->GetEntry(last, &copy));
  EXPECT_EQ("2715550103", copy.number);
}

TEST_F(CallLogTest, FieldsAreNormalisedCutAndMadeSafe) {
  auto log = OpenLog();
  const std::string longName = "Zoë Ångström-xyzŁukas";  // "Ł" straddles byte 20
  // Z, o, the space and the plain letters take one byte each, while ë, Å and ö take two, so the
  // name reaches 19 bytes just before Ł begins.
  int n = log->AppendEntry(Entry("ko-271-555-0101\n", longName, kMarch5, -1, 0));
  LogEntry copy;
  ASSERT_EQ(0, log->GetEntry(n, &copy));
  EXPECT_EQ("ko-271-555-0101 ", copy.number) << "a control character makes it no number; kept, made safe";
  EXPECT_LE(copy.kName.size(), kLogNameMax);
  EXPECT_EQ(longName.substr(0, copy.kName.size()), copy.kName);
  EXPECT_EQ("Zoë Ångström-xyz", copy.kName) << "no half character at the cut";

  // Forty digits survive normalisation but are cut to kLogNumberMax.
  n = log->AppendEntry(Entry(std::string(40, '7'), "", kMarch5, -1, 0));
  ASSERT_EQ(0, log->GetEntry(n, &copy));
  EXPECT_EQ(std::string(kLogNumberMax, '7'), copy.number);

  // The replacement normaliser applies to every later entry, including the numbers of short
  // messages.
  log->SetNumberNormalizer([](std::string_view text) { return "n:" + std::string(text); });
  n = log->AppendEntry(Entry("1", "", kMarch5, -1, 0));
  ASSERT_EQ(0, log->GetEntry(n, &copy));
  EXPECT_EQ("n:1", copy.number);
  // A short message's entry and record carry the same number.
  n = log->StoreShortMessage(kLogOutgoing, "2", "", "text", 0);
  ASSERT_EQ(0, log->GetEntry(n, &copy));
  EXPECT_EQ("n:2", copy.number);
  ShortMessage message;
  ASSERT_EQ(0, log->FindShortMessage(copy, &message));
  EXPECT_EQ("text", message.text);
}

TEST_F(CallLogTest, DatesOutsideTheMapsAreLoggedButNotMapped) {
  auto log = OpenLog();
  // The start of the epoch, the last second before 2000, the first second of 2100 and the largest
  // 32-bit time.
  for (uint32_t time : {0u, kBefore2000, kYear2100, 0xFFFFFFFFu}) {
    int n = log->AppendEntry(Entry("2715550101", "", time, 1, 0));
    EXPECT_EQ(0, log->UpdateEntry(n, Entry("2715550101", "", time, 1, 0)));
  }
  DayMap withEntries, withNew;
  log->CopyDayMaps(&withEntries, &withNew);
  EXPECT_TRUE(withEntries.IsEmpty());
  EXPECT_TRUE(withNew.IsEmpty());
  // Nothing is marked, so the map file holds only zero bytes.
  EXPECT_EQ(std::string(kDayMapFileBytes, '\0'), ReadFile(folder_ / kDayMapFileName));
  std::vector<LogLine> lines = log->ReadLogLines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("01/01/1970", lines[0].dateText);
  // Even the largest time is formatted as a date, in day/month/year order.
  EXPECT_EQ("07/02/2106", lines[3].dateText);
}

TEST_F(CallLogTest, MissingMapIsRebuiltFromLogFiles) {
  WriteFile(folder_ / kLogFileName, Fixture("legacy_Korvo.log"));
  // An upper-case extension still counts as a log file for the rebuild.
  WriteFile(folder_ / "archive.LOG", "03/03/2003 10:00:00\t20000\t1\t1\r\n");
  WriteFile(folder_ / "notes.txt", "04/04/2004 10:00:00\t0\t1\t1\r\n");
  WriteFile(folder_ / kNewDayMapFileName, std::string(kDayMapFileBytes, '\xff'));  // kept only with its partner
  // Opening finds the entries map missing, so both maps are rebuilt from the "*.log" files and the
  // new-days file written above is replaced.
  auto log = OpenLog();

  DayMap withEntries, withNew;
  log->CopyDayMaps(&withEntries, &withNew);
  struct Case {
    int year, month, day;
    bool entries, fresh;
  };
  const Case cases[] = {
      {2006, 6, 5, true, true},    // "5/6/06"
      {2006, 7, 6, true, false},   // seen
      {2099, 8, 15, true, true},   // two fields are enough
      {2000, 1, 1, true, false},   // first day of the maps; LF-only line
      {2003, 3, 3, true, false},   // any "*.log" file counts
      {2004, 4, 4, false, false},  // other files do not
      {2010, 3, 3, false, false},  // 31/02 is no date
      {2000, 1, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(c.entries, withEntries.IsMarked(c.year, c.month, c.day));
    EXPECT_EQ(c.fresh, withNew.IsMarked(c.year, c.month, c.day));
  }
  // Nothing else: 5 days with entries, 2 new.
  int entryDays = 0, newDays = 0;
  // Counting the set bits over every month word checks that no stray day was marked.
  for (int m = 0; m < kDayMapMonths; ++m) {
    entryDays += __builtin_popcount(withEntries.MonthWord(m));
    newDays += __builtin_popcount(withNew.MonthWord(m));
  }
  EXPECT_EQ(5, entryDays);
  EXPECT_EQ(2, newDays);
  // The rebuilt maps are also written back to disk.
  EXPECT_EQ(withEntries.Serialize(), ReadFile(folder_ / kDayMapFileName));
  EXPECT_EQ(withNew.Serialize(), ReadFile(folder_ / kNewDayMapFileName));
}

TEST_F(CallLogTest, StoredMapsAreLoadedAsTheyAre) {
  {
    auto log = OpenLog();
    FixtureSession(log.get());
  }
  std::remove((folder_ / kLogFileName).c_str());  // the maps alone must do
  auto log = OpenLog();
  DayMap withEntries, withNew;
  log->CopyDayMaps(&withEntries, &withNew);
  EXPECT_TRUE(withEntries.IsMarked(2024, 3, 7));
  // Its entry was logged already seen.
  EXPECT_FALSE(withNew.IsMarked(2024, 3, 7));
  // The messages received that day were never seen.
  EXPECT_TRUE(withNew.IsMarked(2024, 3, 6));

  // A short map file is as good as none: both are rebuilt (from no log).
  WriteFile(folder_ / kDayMapFileName, std::string(kDayMapFileBytes - 1, '\0'));
  // The short entries map forces a rebuild, and with the log file gone both maps come back empty.
  auto again = OpenLog();
  again->CopyDayMaps(&withEntries, &withNew);
  EXPECT_TRUE(withEntries.IsEmpty());
  EXPECT_TRUE(withNew.IsEmpty());
}

TEST_F(CallLogTest, ClearLogEmptiesEverything) {
  TempFolder recordings, outside;
  WriteFile(outside / "keep.wav", "x");
  WriteFile(recordings / "2024-03-05 _ 14-07-09 _ 2715550101.wav", "RIFF");
  std::filesystem::create_directories(recordings / "sub/deeper");
  WriteFile(recordings / "sub/deeper/a.avi", "AVI");
  ASSERT_EQ(0, ::chmod((recordings / "sub/deeper").c_str(), 0500));  // will not give up its file at first
  // A link inside the recordings folder that points at a folder outside it.
  std::filesystem::create_directory_symlink(outside.path(), recordings / "link");

  auto log = OpenLog();
  log->SetRecordingsFolder(recordings.path());
  FixtureSession(log.get());
  // This entry is still in progress when the log is cleared.
  int inProgress = log->AppendEntry(Entry("2715550101", "", kMarch7, -1, 0));
  // The clear must succeed despite the read-only subfolder and the link.
  EXPECT_EQ(0, log->ClearLog());

  for (const char* name : {kLogFileName, kDayMapFileName, kNewDayMapFileName, kSentMessagesFileName,
                           kReceivedMessagesFileName})
    EXPECT_FALSE(Exists(folder_ / name)) << name;
  // The read-only subfolder and its file are gone as well.
  EXPECT_TRUE(std::filesystem::is_empty(recordings.path()));
  EXPECT_TRUE(Exists(outside / "keep.wav")) << "a link is removed, not followed";
  DayMap withEntries, withNew;
  log->CopyDayMaps(&withEntries, &withNew);
  EXPECT_TRUE(withEntries.IsEmpty());
  EXPECT_TRUE(withNew.IsEmpty());
  LogEntry copy;
  EXPECT_EQ(-1, log->GetEntry(inProgress, &copy)) << "pending entries were written before the files went";
  ShortMessage message;
  // The sent-message store was deleted along with the rest.
  EXPECT_EQ(-1, log->FindShortMessage(Entry("2715550101", "", kMarch5 + 300, 0, kLogOutgoing | LogTypeFlags(LOG_SMS)),
                                      &message));

  // A later start finds no days, and the log goes on.
  OpenLog()->CopyDayMaps(&withEntries, nullptr);
  // A fresh instance finds neither maps nor log, so its rebuilt maps are empty.
  EXPECT_TRUE(withEntries.IsEmpty());
  clock_.Set(kMarch7);
  // The cleared log keeps working: this message's entry is the only line of the new file.
  log->StoreShortMessage(kLogOutgoing, "2715550101", "", "after", 0);
  EXPECT_EQ(1u, log->ReadLogLines().size());
}

TEST_F(CallLogTest, ViewerRewriteMarksSeenAndDropsLines) {
  WriteFile(folder_ / kLogFileName, Fixture("rewrite_input.log"));
  // Without the entries map, opening rebuilds both maps from the fixture file.
  std::remove((folder_ / kDayMapFileName).c_str());
  auto log = OpenLog();
  // An unseen call of 5 March still pending keeps the day new on its own.
  int pending = log->AppendEntry(Entry("2715550101", "", kMarch5 + 3600, -1, 0));

  // Drops every line of the 6th, leaves short messages untouched and marks everything else seen.
  auto markDaySeen = [](LogLine* line) {
    if (line->when.day == 6) return LogLineEdit::kDrop;
    if (LogEntryType(line->flags) == LOG_SMS) return LogLineEdit::kKeep;
    line->flags |= kLogSeen;
    return LogLineEdit::kRewrite;
  };
  // Dropped and rewritten lines count as changes; kept lines do not.
  EXPECT_EQ(3, log->RewriteLogLines(markDaySeen));
  EXPECT_EQ(Fixture("rewrite_expected.log"), LogText());
  // The temporary rewrite file is gone once the log has been replaced.
  EXPECT_FALSE(Exists(folder_ / kLogRewriteFileName));
  DayMap withNew;
  log->CopyDayMaps(nullptr, &withNew);
  // The day stays new, because the unseen short message and the pending call each keep it marked.
  EXPECT_TRUE(withNew.IsMarked(2024, 3, 5));
  // All of that day's lines were dropped, so nothing keeps the day marked.
  EXPECT_FALSE(withNew.IsMarked(2024, 3, 6));

  // Once the short message is seen, only the pending call keeps the mark;
  // when that is seen too, the day is no longer new.
  auto markAllSeen = [](LogLine* line) {
    if (line->flags & kLogSeen) return LogLineEdit::kKeep;
    line->flags |= kLogSeen;
    return LogLineEdit::kRewrite;
  };
  // Only the short message changes; the pending call is not in the file yet.
  EXPECT_EQ(1, log->RewriteLogLines(markAllSeen));
  log->CopyDayMaps(nullptr, &withNew);
  EXPECT_TRUE(withNew.IsMarked(2024, 3, 5));
  // Closing the call writes it, still unseen, to the file.
  EXPECT_EQ(0, log->UpdateEntry(pending, Entry("2715550101", "", kMarch5 + 3600, 0, 0)));
  // Now the written call is the one line marked seen, and nothing unseen is left on the 5th.
  EXPECT_EQ(1, log->RewriteLogLines(markAllSeen));
  log->CopyDayMaps(nullptr, &withNew);
  EXPECT_FALSE(withNew.IsMarked(2024, 3, 5));
  // The new-days file is rewritten to match the map in memory.
  EXPECT_EQ(withNew.Serialize(), ReadFile(folder_ / kNewDayMapFileName));
  // Everything is already seen, so another pass changes nothing.
  EXPECT_EQ(0, log->RewriteLogLines(markAllSeen));
}

TEST_F(CallLogTest, ConcurrentWritersLoseNothing) {
  auto log = OpenLog();
  std::atomic<int> refreshes{0};
  log->SetViewerRefresh([&] { refreshes.fetch_add(1); });
  constexpr int kThreads = 4;
  constexpr int kCalls = 150;
  std::vector<std::thread> threads;
  std::vector<std::vector<int>> numbers(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // Each thread and call gets a distinct number: thread 2, call 5 gives "27155" + "12005".
        std::string number = "27155" + std::to_string(10000 + t * 1000 + i);
        int n = log->AppendEntry(Entry(number, "", kMarch5, -1, 0));
        numbers[t].push_back(n);
        // Calls 0, 10, ..., 140 store a message, which is 15 per thread.
        if (i % 10 == 0) log->StoreShortMessage(kLogOutgoing, number, "", "t" + std::to_string(t), 0);
        LogEntry copy;
        EXPECT_EQ(0, log->GetEntry(n, &copy));
        EXPECT_EQ(number, copy.number);
        EXPECT_EQ(0, log->UpdateEntry(n, Entry(number, "", kMarch5, i, 0)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  log->FlushLog(kFlushAll);

  std::set<int> unique;
  for (const auto& list : numbers) unique.insert(list.begin(), list.end());
  // Every append got its own number, even across threads.
  EXPECT_EQ(static_cast<size_t>(kThreads * kCalls), unique.size());
  std::vector<LogLine> lines = log->ReadLogLines();
  // 4 threads × 15 messages gives 60, so with 600 call entries the file must hold 660 lines.
  const size_t messages = kThreads * ((kCalls + 9) / 10);
  EXPECT_EQ(kThreads * kCalls + messages, lines.size());
  // The test expects one refresh per append, update and stored message: 600 × 2 + 60 = 1260.
  EXPECT_EQ(static_cast<int>(kThreads * kCalls * 2 + messages), refreshes.load());
  for (const LogLine& line : lines) {
    if (LogEntryType(line.flags) != LOG_SMS) continue;
    ShortMessage message;
    ASSERT_EQ(0, log->FindShortMessage(line, &message));
    // Each message, found through its own line, carries the text of the thread that stored it.
    EXPECT_EQ('t', message.text[0]);
  }
}

// A store file that is a link to /dev/full takes no byte: every write fails
// with ENOSPC, as on a full disk. Removing the link frees the "disk".
class FullStore {
 public:
  explicit FullStore(std::string path) : path_(std::move(path)) {
    // The link takes the store file's place, so it must exist before the log first writes that
    // file.
    EXPECT_EQ(0, ::symlink("/dev/full", path_.c_str()));
  }
  void Free() { std::filesystem::remove(path_); }

 private:
  std::string path_;
};

// Collects every reported failure. A report runs on whichever thread tried the write, so access
// goes through the lock.
struct FailureRecorder {
  std::mutex mutex;
  std::vector<LogWriteFailure> failures;
  std::function<void(const LogWriteFailure&)> Report() {
    return [this](const LogWriteFailure& failure) {
      std::lock_guard<std::mutex> lock(mutex);
      failures.push_back(failure);
    };
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return failures.size();
  }
};

TEST_F(CallLogTest, AFailedLogWriteIsReportedAndTheEntriesStayPending) {
  auto log = OpenLog();
  FailureRecorder recorder;
  log->SetWriteFailureReport(recorder.Report());
  FullStore full(folder_ / kLogFileName);

  const int first = log->AppendEntry(Entry("2715550101", "Anna", kMarch5, -1, kLogOutgoing));
  const int second = log->AppendEntry(Entry("2715550102", "Bob", kMarch5 + 5, -1, 0));
  // Closing the first entry triggers a write that fails; the update still takes the change and
  // answers kLogWriteFailed.
  EXPECT_EQ(kLogWriteFailed, log->UpdateEntry(first, Entry("2715550101", "Anna", kMarch5, 30, kLogOutgoing)));
  // Closing the second entry fails again and gives the second report.
  EXPECT_EQ(kLogWriteFailed, log->UpdateEntry(second, Entry("2715550102", "Bob", kMarch5 + 5, 0, 0)));
  ASSERT_EQ(2u, recorder.count());
  EXPECT_EQ(folder_ / kLogFileName, recorder.failures[1].path);
  EXPECT_EQ(ENOSPC, recorder.failures[1].error);
  // Both entries are still waiting.
  EXPECT_EQ(2, recorder.failures[1].pendingEntries);
  LogEntry copy;
  ASSERT_EQ(0, log->GetEntry(first, &copy)) << "kept, not erased";
  EXPECT_EQ(30, copy.duration);
  // A flush while the disk is still full fails again and writes nothing.
  EXPECT_EQ(-1, log->FlushLog(kFlushComplete));

  // With the link removed, the next write creates a regular file.
  full.Free();
  // Both entries are written once, by this flush.
  EXPECT_EQ(2, log->FlushLog(kFlushComplete));
  const std::vector<LogLine> lines = log->ReadLogLines();
  ASSERT_EQ(2u, lines.size()) << "each entry written once, in order";
  EXPECT_EQ("2715550101", lines[0].number);
  EXPECT_EQ("2715550102", lines[1].number);
  EXPECT_EQ(-1, log->GetEntry(first, &copy));
}

TEST_F(CallLogTest, AFailedMessageStoreWriteKeepsTheRecordForTheNextTry) {
  auto log = OpenLog();
  FailureRecorder recorder;
  log->SetWriteFailureReport(recorder.Report());
  FullStore full(folder_ / kReceivedMessagesFileName);

  // The entry reaches the log file at once; only the record for the received store fails.
  const int number = log->StoreShortMessage(kLogAnswered, "2715550199", "Eve", "first", 65001);
  clock_.Set(kMarch5 + 1);
  // A later second, so this record is a separate one with sequence 0.
  log->StoreShortMessage(kLogAnswered, "2715550199", "Eve", "second", 65001);
  ASSERT_EQ(2u, recorder.count());
  EXPECT_EQ(folder_ / kReceivedMessagesFileName, recorder.failures[0].path);
  // At the second failure, the first record is still waiting alongside the second.
  EXPECT_EQ(2, recorder.failures[1].pendingMessages);
  EXPECT_EQ(2, log->pendingMessageCount());

  full.Free();
  // The flush writes both records, in order.
  log->FlushLog(kFlushComplete);
  EXPECT_EQ(0, log->pendingMessageCount());
  const std::vector<LogLine> lines = log->ReadLogLines();
  ASSERT_EQ(2u, lines.size());
  ShortMessage message;
  ASSERT_EQ(0, log->FindShortMessage(lines[0], &message));
  EXPECT_EQ("first", message.text);
  ASSERT_EQ(0, log->FindShortMessage(lines[1], &message));
  EXPECT_EQ("second", message.text);
  LogEntry copy;
  EXPECT_EQ(-1, log->GetEntry(number, &copy)) << "the log entry itself was written at once";
}

TEST_F(CallLogTest, DayMapsAreRewrittenOnlyWhenTheyChange) {
  auto log = OpenLog();
  const int entry = log->AppendEntry(Entry("2715550101", "", kMarch5, -1, 0));
  log->UpdateEntry(entry, Entry("2715550101", "", kMarch5, 3, 0));
  // The map holding the first new day was written when the entry closed.
  const std::string maps = ReadFile(folder_ / kDayMapFileName);
  // A map the log did not change is left alone (no rewrite, no fsync).
  WriteFile(folder_ / kDayMapFileName, "marker");
  const int again = log->AppendEntry(Entry("2715550102", "", kMarch5 + 10, -1, 0));
  log->UpdateEntry(again, Entry("2715550102", "", kMarch5 + 10, 3, 0));
  // Same day as before: the map did not change, so the file is not touched.
  EXPECT_EQ("marker", ReadFile(folder_ / kDayMapFileName));
  // A new day is written at once.
  const int later = log->AppendEntry(Entry("2715550102", "", kMarch6, -1, 0));
  log->UpdateEntry(later, Entry("2715550102", "", kMarch6, 3, 0));
  // A new day changes the map, and the file is rewritten at once.
  EXPECT_NE("marker", ReadFile(folder_ / kDayMapFileName));
  EXPECT_NE(maps, ReadFile(folder_ / kDayMapFileName));
}

TEST_F(CallLogTest, EditsHandedOverAreWrittenByTheLogsOwnThread) {
  auto log = OpenLog();
  const int entry = log->AppendEntry(Entry("2715550101", "Anna", kMarch5, -1, kLogOutgoing | kLogAnswered));
  // The edit is applied on the writer thread, which then writes the closed entry.
  log->EditEntryLater(entry, [](LogEntry* e) { e->duration = 42; });
  log->EditEntryLater(entry + 7, [](LogEntry* e) { e->duration = 1; });  // not pending: dropped
  // Returns once both handed changes have been processed.
  log->WaitForWriter();
  const std::vector<LogLine> lines = log->ReadLogLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(42, lines[0].duration);
}

// A viewer clears its refresh and is destroyed: a refresh the writer thread
// started before must have ended by then, or it would reach a dead viewer.
TEST_F(CallLogTest, ClearingTheViewerRefreshWaitsForARunningOne) {
  auto log = OpenLog();
  const int entry = log->AppendEntry(Entry("2715550101", "Anna", kMarch5, -1, kLogAnswered));
  std::promise<void> entered;
  std::atomic<bool> finished{false};
  std::atomic<int> calls{0};
  // Only the first call blocks. Later calls return at once, and set_value may be called only once.
  log->SetViewerRefresh([&] {
    if (calls.fetch_add(1) != 0) return;
    entered.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a viewer slow to take the news
    finished = true;
  });
  // The writer thread applies the edit and then calls the refresh, which signals and sleeps.
  log->EditEntryLater(entry, [](LogEntry* e) { e->duration = 3; });
  entered.get_future().wait();
  // This must block until the running refresh has returned.
  log->SetViewerRefresh(nullptr);
  EXPECT_TRUE(finished);
  // Lets the writer finish before the log and the locals its callbacks capture go away.
  log->WaitForWriter();
}

TEST_F(CallLogTest, AFlushNeverWritesAnEntryWhoseEditIsStillWaiting) {
  // Repeated so that an ordering that holds only by chance is caught.
  for (int round = 0; round < 50; ++round) {
    auto log = OpenLog();
    const int entry = log->AppendEntry(Entry("2715550101", "", kMarch5, -1, kLogAnswered));
    log->EditEntryLater(entry, [](LogEntry* e) { e->duration = 7; });
    // The writer thread may not have taken the edit yet, so the flush must apply it first;
    // otherwise the entry would be written with duration -1.
    log->FlushLog(kFlushAll);  // as at exit or when the log is cleared
    log->WaitForWriter();
    const std::vector<LogLine> lines = log->ReadLogLines();
    // Rounds reuse the same folder, so the file grows by one line per round.
    ASSERT_EQ(static_cast<size_t>(round + 1), lines.size());
    EXPECT_EQ(7, lines.back().duration) << round;
  }
}

TEST_F(CallLogTest, HandingOverAnEditNeverWaitsForTheLogsLock) {
  auto log = OpenLog();
  const int entry = log->AppendEntry(Entry("2715550101", "", kMarch5, -1, 0));
  // The normaliser runs under the log's lock: while it waits, the lock is
  // held, as during a slow write.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  log->SetNumberNormalizer([&, released](std::string_view number) {
    if (number == "hold") {
      entered.set_value();
      // This blocks inside AppendEntry while the log's lock is held.
      released.wait();
    }
    return std::string(number);
  });
  std::thread holder([&] { log->AppendEntry(Entry("hold", "", kMarch5, -1, 0)); });
  // From here on the holder thread owns the log's lock.
  entered.get_future().wait();
  // Would wait forever (the test would hang) if it took the log's lock.
  log->EditEntryLater(entry, [](LogEntry* e) { e->duration = 5; });
  release.set_value();
  holder.join();
  log->WaitForWriter();
  const std::vector<LogLine> lines = log->ReadLogLines();
  // Only the edited entry is written; the "hold" entry is still in progress.
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(5, lines[0].duration);
}

TEST_F(CallLogTest, OnAFullDiskNothingIsLostAndNothingIsTorn) {
  const std::string disk = folder_ / "disk";
  std::filesystem::create_directory(disk);
  // Mounting needs the right to do so; without it the test is skipped.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    std::string path;
    // Declared before the log, so the mount goes away only after the log has been destroyed.
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  CallLog log(&clock_);
  ASSERT_EQ(0, log.OpenCallLog(disk));
  FailureRecorder recorder;
  log.SetWriteFailureReport(recorder.Report());
  {
    std::ofstream filler(disk + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    // 32 blocks of 4096 bytes ask for twice the 64k the mount has, so the disk ends up full.
    for (int i = 0; i < 32 && filler; ++i) filler << block;
  }
  const std::string longName(20, 'n');
  // Each closed entry tries a write; each failure leaves the entries pending.
  for (int i = 0; i < 200; ++i) {
    const int entry = log.AppendEntry(Entry("2715550101", longName, kMarch5 + i, -1, 0));
    log.UpdateEntry(entry, Entry("2715550101", longName, kMarch5 + i, i, 0));
  }
  ASSERT_GT(recorder.count(), 0u);
  EXPECT_EQ(disk + "/" + kLogFileName, recorder.failures[0].path);
  EXPECT_EQ(ENOSPC, recorder.failures[0].error);
  std::filesystem::remove(disk + "/filler");
  // All 200 entries are written by this flush: none reached the file earlier, and none is written
  // twice.
  EXPECT_EQ(200, log.FlushLog(kFlushAll));
  const std::vector<LogLine> lines = log.ReadLogLines();
  ASSERT_EQ(200u, lines.size());
  // Order and content survive: line i holds duration i.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(i, lines[static_cast<size_t>(i)].duration) << i;
}

TEST(CallLogOpen, NeedsAFolder) {
  CallLog log;
  EXPECT_EQ(-1, log.OpenCallLog(""));
  // Entries are taken and numbered even without a folder.
  EXPECT_EQ(0, log.AppendEntry(Entry("1", "", 0, 1, 0)));
  // With no folder nothing is written, and the entry stays pending.
  EXPECT_EQ(0, log.FlushLog(kFlushAll));
  LogEntry copy;
  EXPECT_EQ(0, log.GetEntry(0, &copy)) << "kept until there is a folder to write to";

  TempFolder folder;
  // Missing parent folders are created.
  ASSERT_EQ(0, log.OpenCallLog(folder / "new/sub"));
  EXPECT_EQ(1, log.FlushLog(kFlushAll));
  EXPECT_EQ(1u, log.ReadLogLines().size());
}

// ProcessCallLog returns the same object on every call.
TEST(CallLogOpen, ProcessWideLogIsOne) { EXPECT_EQ(&ProcessCallLog(), &ProcessCallLog()); }

}  // namespace
