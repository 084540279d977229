/*
 * Tests the quality row text, the send bitrate formula, and the debug window and quality monitor
 * during a running call between two test clients. The fixture's TearDown closes every diagnostic
 * window, so a failing test leaves none open for the next. Helpers read figures straight from the
 * engine and from a monitor's "label\tvalue" rows, so the shown numbers can be checked against the
 * engine's.
 */
#include "app/windows/debug_window.h"

#include <QListWidget>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/quality_monitor_window.h"
#include "engine/audio_bridge.h"

namespace {

// The value of a "label\tvalue" row; -1 when the row is not there.
long RowValue(const std::vector<std::string>& rows, const std::string& label, int occurrence = 0) {
  for (const std::string& row : rows) {
    // occurrence counts down across matching rows, so 1 picks the second row with that label.
    // std::stol reads the value's leading number, so "Received packets\t120" gives 120.
    if (row.rfind(label + "\t", 0) == 0 && occurrence-- == 0) return std::stol(row.substr(label.size() + 1));
  }
  return -1;
}

uint32_t ReceivedByEngine(tPhone& phone, uint32_t callId) {
  AudioStats stats;
  // An engine failure reads as 0 received packets.
  return phone.audio().GetAudioStats(callId, &stats) == 0 ? stats.received : 0;
}

void PressControlShiftD(Alice& alice) {
  QTest::keyClick(&alice.main().window(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  // Pending events are processed, so whatever the key press posts has happened before the test
  // checks.
  QCoreApplication::processEvents();
}

class DiagnosticsTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseDiagnosticWindows(); }
};

TEST(QualityRowsTest, RowsFollowTheStatisticsInTheirOrder) {
  CallDiagnostics call;
  call.audio.received = 120;
  call.audio.lost = 3;
  call.audio.duplicated = 1;
  call.audio.outOfOrder = 2;
  call.audio.late = 4;
  call.audio.jitter = 7;
  call.audio.maxJitter = 19;
  call.audio.rxRate = 2125;  // bytes per second: 17.00 kbps
  call.audio.quality = 5;
  const std::vector<std::string> rows = QualityRows(call);
  // 25 rows in all: rows 0 to 11 are audio and end with a blank line, and video starts at row 12.
  ASSERT_EQ(rows.size(), 25u);
  const std::vector<std::string> audio(rows.begin(), rows.begin() + 12);
  EXPECT_EQ(audio, (std::vector<std::string>{"Audio", "-----------------------------", "Received packets\t120",
                                             "Lost packets\t3", "Duplicated packets\t1", "Out of order packets\t2",
                                             "Late packets\t4", "Current jitter (ms)\t7", "Max jitter (ms)\t19",
                                             "Rx bitrate (kbps)\t17.00", "Quality (1-5)\t5", ""}));
  EXPECT_EQ(rows[12], "Video");
  EXPECT_EQ(rows[18], "Correctly received frames\t0");
  EXPECT_EQ(rows.back(), "Rx bitrate (kbps)\t0.00");
}

TEST(QualityRowsTest, SendRateCountsTheHeadersOfEveryPacket) {
  // A frame of 33 coded bytes per 320 PCM bytes at 8000 samples a second,
  // four frames a packet: (4 * 33 + 35) bytes every 80 ms.
  const CodecRow* row = CodecRowAt(0);
  ASSERT_NE(row, nullptr);
  // The packet's bytes in bits, divided by the packet's duration in seconds, then by 1000. PCM is
  // 2 bytes a sample, so the four frames last pcmBytesPerFrame * 4 / 2 / sampleRate seconds.
  const double expected =
      (row->codedBytesPerFrame * 4 + 35) * 8.0 / (row->pcmBytesPerFrame * 4 / 2.0 / row->sampleRate) / 1000;
  EXPECT_NEAR(SendKbps(0, 4), expected, 1e-9);
  // An unknown codec or zero frames per packet gives 0.
  EXPECT_EQ(SendKbps(99, 4), 0);
  EXPECT_EQ(SendKbps(0, 0), 0);
}

TEST_F(DiagnosticsTest, DebugWindowAndMonitorShowTheEngineFiguresOfACall) {
  Service service;
  Bob bob(service.Entry(), 2);
  Alice alice(service.Entry());
  alice.StartOnline();
  ASSERT_TRUE(alice.CallFromTheField(bob, "2715550002"));
  const uint32_t callId = alice.phone().Calls()[0].callId;
  // Waits until audio really flows, so the rates and counts checked below are above zero.
  ASSERT_TRUE(WaitUntil([&] { return ReceivedByEngine(alice.phone(), callId) >= 20; }));

  PressControlShiftD(alice);
  DebugWindow* debug = DebugWindow::Current();
  ASSERT_NE(debug, nullptr);
  // A second press must not open another window.
  PressControlShiftD(alice);
  EXPECT_EQ(DebugWindow::Current(), debug) << "only one debug window";
  EXPECT_EQ(debug->timer().interval(), 200);
  EXPECT_EQ(debug->ShownText(DEBUG_SERVER), "Connected to Koserver 127.0.0.1");
  const std::vector<std::string> parties = debug->PartyLines();
  ASSERT_EQ(parties.size(), 1u);
  // The party line begins with the number and the peer address; the port and the flags vary from
  // run to run.
  EXPECT_EQ(parties[0].rfind("2715550002, 127.0.0.1:", 0), 0u) << parties[0];
  debug->Refresh();
  EXPECT_GT(std::stod(debug->ShownText(DEBUG_TXRATE)), 0.0);
  EXPECT_GT(std::stod(debug->ShownText(DEBUG_RXRATE)), 0.0);

  // Choosing the party opens its monitor.
  auto* list = qobject_cast<QListWidget*>(debug->window().Child(DEBUG_PARTIES));
  ASSERT_NE(list, nullptr);
  list->setCurrentRow(0);
  ASSERT_EQ(DebugWindow::Monitors().size(), 1u);
  QualityMonitorWindow* monitor = DebugWindow::Monitors()[0];
  EXPECT_EQ(monitor->callId(), callId);
  EXPECT_EQ(monitor->timer().interval(), 200);
  EXPECT_EQ(monitor->partyLine().rfind("2715550002, 127.0.0.1:", 0), 0u);
  int codec = -1, framesPerPacket = 0;
  ASSERT_EQ(alice.phone().audio().GetSendFormat(callId, &codec, &framesPerPacket), 0);
  char codecLine[128];
  // Built with the same format the monitor is expected to use for its codec line.
  std::snprintf(codecLine, sizeof codecLine, "%s / %dfpp / %.1fkbps", CodecRowAt(codec)->name, framesPerPacket,
                SendKbps(codec, framesPerPacket));
  EXPECT_EQ(monitor->codecLine(), codecLine);

  // The received count only grows, so the shown one lies between the
  // engine's figures just before and just after the refresh.
  const uint32_t before = ReceivedByEngine(alice.phone(), callId);
  monitor->Refresh();
  const uint32_t after = ReceivedByEngine(alice.phone(), callId);
  const long shown = RowValue(monitor->Rows(), "Received packets");
  EXPECT_GE(shown, before);
  EXPECT_LE(shown, after);
  EXPECT_EQ(monitor->Rows().size(), 25u);

  MatchesReference(debug->window(), "debug_in_call");
  MatchesReference(monitor->window(), "quality_in_call");

  // Reset restarts the monitor's count, so the count drops below the earlier figure yet never
  // exceeds the engine's.
  Alice::Click(monitor->window(), QUALITY_RESET);
  const long afterReset = RowValue(monitor->Rows(), "Received packets");
  EXPECT_LT(afterReset, shown);
  EXPECT_LE(afterReset, ReceivedByEngine(alice.phone(), callId));

  // Once the call ends the list is empty; the party and codec lines stay.
  alice.Press(MAIN_END);
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));
  // Once the call is gone, the rows and party lines empty, while the codec line keeps its last
  // value.
  ASSERT_TRUE(WaitUntil([&] { return monitor->Rows().empty() && debug->PartyLines().empty(); }));
  EXPECT_EQ(monitor->codecLine(), codecLine);

  Alice::Click(monitor->window(), QUALITY_CLOSE);
  // Closing the monitor makes Monitors() drop it.
  EXPECT_TRUE(DebugWindow::Monitors().empty());
}

TEST_F(DiagnosticsTest, NoShortcutsKeepsTheDebugWindowShut) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  // With NoShortcuts set, Control+Shift+D opens nothing. Clearing it makes the key work again, and
  // the party list is empty because no call is up.
  alice.program->settings().WriteNumber(kRootKey, setting::NoShortcuts, 1);
  PressControlShiftD(alice);
  EXPECT_EQ(DebugWindow::Current(), nullptr);
  alice.program->settings().WriteNumber(kRootKey, setting::NoShortcuts, 0);
  PressControlShiftD(alice);
  ASSERT_NE(DebugWindow::Current(), nullptr);
  EXPECT_TRUE(DebugWindow::Current()->PartyLines().empty());
}

}  // namespace
