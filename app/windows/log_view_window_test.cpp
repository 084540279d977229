// The log viewer opens the message behind an answering-machine entry: each
// entry its own message, even when two came within one second of the log's
// clock or the caller withheld the number.

#include "app/windows/log_view_window.h"

#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/windows/desktop_test_util.h"
#include "app/windows/preferences_window_controls.h"
#include "audio/audio_test_util.h"
#include "audio/wav_decoder.h"
#include "data/call_log.h"
#include "data/log_clock.h"
#include "data/log_line.h"
#include "data/voice_message_names.h"
#include "app/windows/video_message_window_reception.h"
#include "app/windows/video_player_window.h"
#include "engine/answering_machine.h"
#include "engine/call_control.h"
#include "engine/call_slot.h"
#include "engine/file_transfer.h"
#include "video/avi_test_util.h"
#include "video/video_message_recorder.h"

namespace {

LogViewWindows& Logs(Alice& alice) {
  auto* object = alice.main().window().findChild<QObject*>(QStringLiteral("LogViewWindows"));
  EXPECT_NE(object, nullptr);
  return *static_cast<LogViewWindows*>(object);
}

// The message the machine records for the call alice has now; "" when none.
std::string MessageBeingRecorded(Alice& alice) {
  uint32_t callId = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(alice.phone().mediaLock());
    if (alice.phone().slotCount() == 1) callId = alice.phone().slot(0).callId;
  }
  return callId == 0 ? std::string() : alice.phone().answeringMachine().MessagePath(callId);
}

// A message of 1 s with 10 frames, as a camera would have given it.
void WriteVideoMessage(const std::string& path) {
  VideoMessageRecorder recorder;
  ASSERT_EQ(recorder.Start(path, 0, 32000), 0);
  std::vector<int16_t> block(320);
  for (int ms = 0; ms < 1000; ms += 10) {
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(3000 * std::sin((ms * 32 + i) * 0.1));
    recorder.AddAudio(block.data(), 320);
    if (ms % 100 == 0) recorder.AddVideoFrame(TestFrame(ms / 100).data(), TestFrame(ms / 100).size(), ms == 0);
  }
  ASSERT_EQ(recorder.Stop(), 0);
}

// The call id an event line of the console names ("EV_X <id>"); 0 when none.
uint32_t CallIdOfLine(const std::vector<std::string>& lines, const std::string& event) {
  for (const std::string& line : lines) {
    if (line.rfind(event + " ", 0) == 0) return static_cast<uint32_t>(std::stoul(line.substr(event.size() + 1)));
  }
  return 0;
}

struct Opened {
  LogLine line;
  std::string path;
};

TEST(LogViewOpensMessagesTest, EachMachineEntryOpensItsOwnMessage) {
  const std::string sounds = MakeTestFolder("log-view-sounds");
  ASSERT_TRUE(WriteWav(sounds + "/talk.wav", 32000, Sine(32000 * 20, 14000, 600, 32000)));
  Service service;
  Bob bob(service.Entry(), 0, [&](ConsoleOptions& o) { o.captureDevice = "file:" + sounds + "/talk.wav"; });
  // The log's clock stands still: every call is logged in one second.
  ManualLogClock clock(1780653607);  // 2026-06-05 10:00:07
  Alice alice(service.Entry(), 60000, "null", -1, [&](ProgramEnvironment& env) { env.logClock = &clock; });
  alice.StartOnline();
  alice.phone().settings.amActive = 1;
  alice.phone().settings.cfnaWait = 1;
  const std::string folder = alice.home + "/data/Voice Messages";

  // Bob twice (a short and a long message), then bob withholding his number.
  struct Message {
    bool withheld;
    int talkMs;
  };
  const Message kMessages[] = {{false, 1500}, {false, 4500}, {true, 2500}};
  int recorded = 0;
  for (const Message& m : kMessages) {
    bob.client->phone().settings.clir = m.withheld ? 1 : 0;
    bob.client->Execute("call 2715550001");
    ASSERT_TRUE(WaitUntil([&] { return !MessageBeingRecorded(alice).empty(); }, 20000)) << recorded;
    QTest::qWait(m.talkMs);
    bob.client->Execute("hangup");
    ++recorded;
    ASSERT_TRUE(WaitUntil([&] {
      return alice.phone().slotCount() == 0 && bob.client->phone().slotCount() == 0;
    }));
  }
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.insert(entry.path().string());
  ASSERT_EQ(files.size(), 3u);

  alice.main().RunCommand(MAIN_NEWVOICEMSG);
  ASSERT_TRUE(WaitUntil([&] { return Logs(alice).window() != nullptr; }));
  LogViewWindow* viewer = Logs(alice).window();
  auto machineRows = [&] {
    std::vector<int> rows;
    for (size_t i = 0; i < viewer->rows().size(); ++i) {
      if ((viewer->rows()[i].line.flags & kLogHandlingMask) == kLogAnsweringMachine) rows.push_back(static_cast<int>(i));
    }
    return rows;
  };
  ASSERT_TRUE(WaitUntil([&] {
    viewer->Reload();
    return machineRows().size() == 3;
  }));

  // Each entry opens the player on its file.
  PageDriver driver;
  std::vector<Opened> opened;
  std::string shown;
  driver.onShown[SECTION_VOICERECPLAY] = [&](SkinWindow* player) {
    shown = page::FieldText(player, VOICERECPLAY_FILENAME);
    player->DeliverCommand(VOICERECPLAY_CANCEL);
  };
  for (size_t n = 0; n < 3; ++n) {
    const int row = machineRows().at(n);
    const LogLine line = viewer->rows()[static_cast<size_t>(row)].line;
    shown.clear();
    viewer->Open(row);
    opened.push_back({line, shown});
  }
  std::set<std::string> openedPaths;
  for (const Opened& o : opened) openedPaths.insert(o.path);
  EXPECT_EQ(openedPaths, files) << "every message, each from its own entry";

  // Bob's two messages: the second moved on to the next second, with its entry.
  EXPECT_EQ(opened[0].line.number, "2715550002");
  EXPECT_EQ(opened[1].line.number, "2715550002");
  EXPECT_EQ(opened[0].line.timeText, "10:00:07");
  EXPECT_EQ(opened[1].line.timeText, "10:00:08");
  EXPECT_EQ(opened[0].path, folder + "/2026-06-05 _ 10-00-07 _ 2715550002.wav");
  EXPECT_EQ(opened[1].path, folder + "/2026-06-05 _ 10-00-08 _ 2715550002.wav");
  EXPECT_LT(WavDurationMs(opened[0].path), WavDurationMs(opened[1].path)) << "the short one is the first";
  // The withheld caller's message has a name of its own.
  EXPECT_EQ(opened[2].line.number, "");
  EXPECT_EQ(opened[2].line.timeText, "10:00:07");
  EXPECT_EQ(opened[2].path, folder + "/2026-06-05 _ 10-00-07 _ withheld.wav");
  EXPECT_GT(WavDurationMs(opened[2].path), 1000);
  EXPECT_EQ(driver.messages, 0);
}

// Bob sends alice a video message; later its log entry opens the player on
// exactly the file the message was filed under.
TEST(LogViewOpensMessagesTest, AReceivedVideoMessageOpensFromItsEntry) {
  // The program keeps its documents below the home folder.
  const char* oldHome = getenv("HOME");
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  setenv("HOME", MakeTestFolder("log-view-home").c_str(), 1);
  {
    Service service;
    Bob bob(service.Entry(), 0);
    Alice alice(service.Entry());
    alice.StartOnline();
    const std::string message = MakeTestFolder("log-view-videomsg") + "/hello.avi";
    WriteVideoMessage(message);

    tPhone& sender = bob.client->phone();
    ASSERT_EQ(sender.calls().StartCall("2715550001", "", BEARER_VIDEOMSG, "", 0, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return alice.main().openBox() != nullptr; }, 15000));
    alice.main().openBox()->PressFirstButton();
    ASSERT_TRUE(bob.Saw("EV_VIDEOMSGSTART"));
    const uint32_t callId = CallIdOfLine(bob.client->Lines(), "EV_VIDEOMSGSTART");
    ASSERT_NE(callId, 0u);
    ASSERT_EQ(sender.files().QueueFile(callId, message), 0);
    VideoMessageWindows* videos = alice.program->videoMessages();
    ASSERT_NE(videos, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !videos->lastReceived().empty(); }, 20000));
    const std::string filed = videos->lastReceived();
    EXPECT_EQ(std::filesystem::file_size(filed), std::filesystem::file_size(message));
    // The player that opened on arrival is closed; the log opens it again.
    if (VideoPlayerWindow* open = videos->player()) open->Close();
    ASSERT_TRUE(WaitUntil([&] { return videos->player() == nullptr; }));

    alice.main().RunCommand(kCommandOpenLog);
    ASSERT_TRUE(WaitUntil([&] { return Logs(alice).window() != nullptr; }));
    LogViewWindow* viewer = Logs(alice).window();
    int row = -1;
    ASSERT_TRUE(WaitUntil([&] {
      viewer->Reload();
      for (size_t i = 0; i < viewer->rows().size(); ++i) {
        if (LogEntryType(viewer->rows()[i].line.flags) == LOG_VIDEOMSG) row = static_cast<int>(i);
      }
      return row >= 0;
    }));
    const LogLine line = viewer->rows()[static_cast<size_t>(row)].line;
    EXPECT_EQ(line.flags & kLogOutgoing, 0u);
    EXPECT_EQ(line.number, "2715550002");
    viewer->Open(row);
    ASSERT_NE(videos->player(), nullptr) << "the entry opened no player";
    EXPECT_EQ(videos->player()->path(), filed);
    EXPECT_EQ(std::filesystem::path(filed).filename().string(),
              std::filesystem::path(EntryFilePath("/r", line, "avi", true)).filename().string());
    videos->player()->Close();
    sender.ReleaseCall(callId, 0, BEARER_ALL);
  }
  setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
