#include "app/windows/voice_player_window.h"

#include <QTimer>
#include <filesystem>
#include <map>

#include "app/shell/event_sound_player.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/log_view_window.h"
#include "app/windows/preferences_window.h"
#include "app/windows/preferences_window_controls.h"
#include "audio/audio_test_util.h"
#include "audio/gsm_recorder.h"
#include "audio/sound_file_player.h"
#include "audio/wav_decoder.h"
#include "data/call_log.h"
#include "data/log_line.h"
#include "audio/audio_stats.h"
#include "engine/answering_machine.h"
#include "engine/audio_bridge.h"
#include "skin/toolkit/dialogs.h"

namespace {

TEST(VoiceFileNameTest, CompletesTheFilesOwnName) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {"no dot gets .wav", "/home/a/greeting", "/home/a/greeting.wav"},
      {"a dot at the end gets wav", "/home/a/greeting.", "/home/a/greeting.wav"},
      {"a name with a dot stays", "/home/a/greeting.wav", "/home/a/greeting.wav"},
      {"another extension stays", "ring.mp3", "ring.mp3"},
      {"a dot in a folder does not count", "/home/a.b/greeting", "/home/a.b/greeting.wav"},
      {"a bare name", "ring", "ring.wav"},
      {"empty stays empty", "", ""},
      // The completed name fits the caller's buffer; the cut falls between
      // characters.
      {"long names are cut to fit", std::string(300, 'x'), std::string(255, 'x') + ".wav"},
      {"a cut keeps characters whole", std::string(254, 'x') + "\xC3\xA9", std::string(254, 'x') + ".wav"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompleteVoiceFileName(c.in), c.out);
  }
}

TEST(VoiceFileNameTest, LengthText) {
  EXPECT_EQ(VoiceLengthText(-1), "");
  EXPECT_EQ(VoiceLengthText(0), "");
  EXPECT_EQ(VoiceLengthText(999), "0:00");
  EXPECT_EQ(VoiceLengthText(5040), "0:05");
  EXPECT_EQ(VoiceLengthText(75000), "1:15");
  EXPECT_EQ(VoiceLengthText(3600000), "60:00");
}

bool Shown(SkinWindow* w, int control) { return w->Widgets()[control].visible; }
bool Enabled(SkinWindow* w, int control) { return !w->Widgets()[control].Has(WF_DISABLED); }
std::string TextOf(SkinWindow* w, int control) { return w->Widgets()[control].text; }

LogViewWindows& Logs(Alice& alice) {
  auto* object = alice.main().window().findChild<QObject*>(QStringLiteral("LogViewWindows"));
  EXPECT_NE(object, nullptr);
  return *static_cast<LogViewWindows*>(object);
}

// Bob calls, alice's answering machine takes the call and records three
// seconds of bob's tone; the new-message light opens the log, the entry
// opens the message in the voice player, which plays it to its end.
TEST(VoicePlayerWindowTest, PlaysAMessageTheMachineRecorded) {
  const std::string sounds = MakeTestFolder("voice-player-sounds");
  ASSERT_TRUE(WriteWav(sounds + "/talk.wav", 32000, Sine(32000 * 20, 14000, 600, 32000)));
  Service service;
  Bob bob(service.Entry(), 0, [&](ConsoleOptions& o) { o.captureDevice = "file:" + sounds + "/talk.wav"; });
  Alice alice(service.Entry());
  alice.StartOnline();
  alice.phone().settings.amActive = 1;
  alice.phone().settings.cfnaWait = 1;

  bob.client->Execute("call 2715550001");
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED", 15000));
  QTest::qWait(4000);
  bob.client->Execute("hangup");
  ASSERT_TRUE(WaitUntil([&] { return alice.main().voiceMessageFlag(); }));
  const std::string folder = alice.home + "/data/Voice Messages";
  std::vector<std::string> messages;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) messages.push_back(entry.path().string());
  ASSERT_EQ(messages.size(), 1u);
  const int64_t recordedMs = WavDurationMs(messages[0]);
  ASSERT_GE(recordedMs, 1000);

  // The light opens the log; the machine's entry opens the player.
  alice.main().RunCommand(MAIN_NEWVOICEMSG);
  ASSERT_TRUE(WaitUntil([&] { return Logs(alice).window() != nullptr; }));
  LogViewWindow* viewer = Logs(alice).window();
  EXPECT_FALSE(alice.main().voiceMessageFlag());
  ASSERT_TRUE(WaitUntil([&] {
    viewer->Reload();
    return !viewer->rows().empty();
  }));
  int row = -1;
  for (size_t i = 0; i < viewer->rows().size(); ++i) {
    if ((viewer->rows()[i].line.flags & kLogHandlingMask) == kLogAnsweringMachine) row = static_cast<int>(i);
  }
  ASSERT_GE(row, 0);

  PageDriver driver(kMessageResultYes);
  bool ran = false;
  int highest = 0;
  driver.onShown[SECTION_VOICERECPLAY] = [&](SkinWindow* player) {
    ran = true;
    EXPECT_EQ(page::FieldText(player, VOICERECPLAY_FILENAME), messages[0]);
    EXPECT_EQ(TextOf(player, VOICERECPLAY_LENGTH), VoiceLengthText(recordedMs));
    EXPECT_TRUE(Shown(player, VOICERECPLAY_PLAY));
    EXPECT_FALSE(Shown(player, VOICERECPLAY_PAUSE));
    Alice::Click(*player, VOICERECPLAY_PLAY);
    EXPECT_TRUE(WaitUntil([&] { return Shown(player, VOICERECPLAY_PAUSE); }, 2000));
    EXPECT_FALSE(Shown(player, VOICERECPLAY_PLAY));
    EXPECT_FALSE(Enabled(player, VOICERECPLAY_RECORD)) << "nothing records while a sound plays";
    // The position bar rises to the end, then the buttons go back.
    EXPECT_TRUE(WaitUntil([&] {
      highest = std::max(highest, player->Widgets()[VOICERECPLAY_PLAYPOS].value);
      return Shown(player, VOICERECPLAY_PLAY);
    }, static_cast<int>(recordedMs) + 5000));
    EXPECT_TRUE(Enabled(player, VOICERECPLAY_RECORD));
    EXPECT_EQ(player->Widgets()[VOICERECPLAY_PLAYPOS].value, 0);

    // The picture: a fixed name, the message's length.
    page::SetFieldText(player, VOICERECPLAY_FILENAME, "Voice Messages/2026-12-16 _ 09-30-00 _ 2715550002.wav");
    SetWidgetText(player, VOICERECPLAY_LENGTH, "0:04");
    MatchesReference(*player, "voicerecplay_message");

    // Pause ends the sound: Play is offered again.
    page::SetFieldText(player, VOICERECPLAY_FILENAME, messages[0]);
    Alice::Click(*player, VOICERECPLAY_PLAY);
    EXPECT_TRUE(WaitUntil([&] { return Shown(player, VOICERECPLAY_PAUSE); }, 2000));
    Alice::Click(*player, VOICERECPLAY_PAUSE);
    EXPECT_TRUE(WaitUntil([&] { return Shown(player, VOICERECPLAY_PLAY); }, 2000));
    EXPECT_EQ(alice.program->sounds()->player().Progress(), -1);
    Alice::Click(*player, VOICERECPLAY_CANCEL);
  };
  viewer->Open(row);
  EXPECT_TRUE(ran);
  EXPECT_GE(highest, 9000) << "the bar reached the end";
  EXPECT_EQ(driver.messages, 0);
}

// The ring tone of the preferences page: the player records a new file
// from the microphone, plays it back, and OK hands the completed name to
// the page. Recording over a file asks first.
TEST(VoicePlayerWindowTest, RecordsANewRingToneForThePreferences) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  const std::string folder = MakeTestFolder("voice-player-record");
  const std::string kept = folder + "/kept.wav";
  {
    GsmRecorder recorder;  // an existing file the person does not give up
    ASSERT_EQ(recorder.Start(kept), 0);
    const std::vector<int16_t> tone = Sine(8000, 8000, 500, 8000);
    ASSERT_EQ(recorder.Write(tone.data(), static_cast<int>(tone.size()), 8000), 0);
    recorder.Stop();
  }
  const uintmax_t keptBytes = std::filesystem::file_size(kept);

  PageDriver driver(kMessageResultYes);
  std::string chosen;
  driver.onShown[SECTION_PREFS] = [&](SkinWindow* prefs) {
    prefs->DeliverCommand(PREFS_SELECTRINGTONE);
    chosen = page::FieldText(prefs, PREFS_RINGTONE);
    prefs->DeliverCommand(PREFS_CANCEL);
  };
  driver.onShown[SECTION_VOICERECPLAY] = [&](SkinWindow* player) {
    // Asked about the existing file, and told no: it stays as it was.
    driver.messageAnswer = kMessageResultCancel;
    page::SetFieldText(player, VOICERECPLAY_FILENAME, kept);
    Alice::Click(*player, VOICERECPLAY_RECORD);
    EXPECT_EQ(driver.messages, 1);
    EXPECT_TRUE(Shown(player, VOICERECPLAY_RECORD));
    EXPECT_FALSE(alice.phone().audio().voiceRecording());
    EXPECT_EQ(std::filesystem::file_size(kept), keptBytes);

    // A new name without extension: completed, recorded without a question.
    page::SetFieldText(player, VOICERECPLAY_FILENAME, folder + "/myring");
    Alice::Click(*player, VOICERECPLAY_RECORD);
    EXPECT_EQ(page::FieldText(player, VOICERECPLAY_FILENAME), folder + "/myring.wav");
    EXPECT_EQ(driver.messages, 1);
    EXPECT_TRUE(alice.phone().audio().voiceRecording());
    EXPECT_TRUE(Shown(player, VOICERECPLAY_STOP));
    EXPECT_FALSE(Shown(player, VOICERECPLAY_RECORD));
    EXPECT_FALSE(Enabled(player, VOICERECPLAY_PLAY));
    page::SetFieldText(player, VOICERECPLAY_FILENAME, "greetings/My greeting.wav");
    MatchesReference(*player, "voicerecplay_recording");
    page::SetFieldText(player, VOICERECPLAY_FILENAME, folder + "/myring.wav");
    QTest::qWait(1500);
    Alice::Click(*player, VOICERECPLAY_STOP);
    EXPECT_FALSE(alice.phone().audio().voiceRecording());
    EXPECT_TRUE(Shown(player, VOICERECPLAY_RECORD));
    EXPECT_TRUE(Enabled(player, VOICERECPLAY_PLAY));
    const int64_t ms = WavDurationMs(folder + "/myring.wav");
    EXPECT_GE(ms, 500) << "the silence of the null microphone is recorded too";
    EXPECT_EQ(TextOf(player, VOICERECPLAY_LENGTH), VoiceLengthText(ms));

    Alice::Click(*player, VOICERECPLAY_PLAY);
    EXPECT_TRUE(WaitUntil([&] { return Shown(player, VOICERECPLAY_PAUSE); }, 2000));
    page::SetFieldText(player, VOICERECPLAY_FILENAME, folder + "/myring");
    Alice::Click(*player, VOICERECPLAY_OK);
  };
  alice.main().RunCommand(MAIN_PREFS);
  EXPECT_EQ(chosen, folder + "/myring.wav");
  EXPECT_EQ(alice.program->sounds()->player().Progress(), -1) << "OK stopped the sound";
}

// Browse: the chosen name gets ".wav" unless it has it (in any letter
// case); a cancelled question changes nothing; Cancel hands nothing back.
TEST(VoicePlayerWindowTest, BrowseCompletesTheChosenName) {
  Service service;
  Alice alice(service.Entry());  // the skin
  std::vector<std::string> answers = {"/data/new greeting", "", "/data/Old.WAV"};
  std::vector<std::string> offered;
  VoicePlayerContext context;
  context.chooseFile = [&](QWidget*, const std::string& shown) {
    offered.push_back(shown);
    const std::string answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  };
  PageDriver driver(kMessageResultYes);
  std::vector<std::string> fields;
  driver.onShown[SECTION_VOICERECPLAY] = [&](SkinWindow* player) {
    for (int i = 0; i < 3; ++i) {
      Alice::Click(*player, VOICERECPLAY_BROWSE);
      fields.push_back(page::FieldText(player, VOICERECPLAY_FILENAME));
    }
    Alice::Click(*player, VOICERECPLAY_CANCEL);
  };
  std::string path = "/data/ring";
  EXPECT_EQ(RunVoicePlayerRecorder(nullptr, context, &path), 0);
  EXPECT_EQ(path, "/data/ring");
  EXPECT_EQ(offered, (std::vector<std::string>{"/data/ring.wav", "/data/new greeting.wav", "/data/new greeting.wav"}));
  EXPECT_EQ(fields, (std::vector<std::string>{"/data/new greeting.wav", "/data/new greeting.wav", "/data/Old.WAV"}));
}

// Alice hears the machine take bob's call and comes to the telephone: Send
// takes the call over, the machine stops, and the call goes on with audio
// both ways; nothing is left behind as a message.
TEST(AnsweringMachinePickUpTest, SendTakesOverTheCallTheMachineTook) {
  Service service;
  Bob bob(service.Entry(), 0);
  Alice alice(service.Entry());
  alice.StartOnline();
  alice.phone().settings.amActive = 1;
  alice.phone().settings.cfnaWait = 1;
  // A long greeting: the machine is still greeting when alice comes.
  const std::string sounds = MakeTestFolder("voice-player-greeting");
  {
    GsmRecorder recorder;
    ASSERT_EQ(recorder.Start(sounds + "/greeting.wav"), 0);
    const std::vector<int16_t> tone = Sine(8000 * 20, 8000, 500, 8000);
    ASSERT_EQ(recorder.Write(tone.data(), static_cast<int>(tone.size()), 8000), 0);
    recorder.Stop();
  }
  alice.phone().settings.amMsg = sounds + "/greeting.wav";

  bob.client->Execute("call 2715550001");
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED", 15000));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }));
  const uint32_t callId = alice.phone().Calls()[0].callId;
  // The machine has the call once bob's side confirmed it.
  AudioStats stats;
  ASSERT_TRUE(WaitUntil([&] {
    alice.Press(MAIN_SEND);
    return alice.phone().audio().GetAudioStats(callId, &stats) == 0;
  }));
  EXPECT_TRUE(alice.phone().answeringMachine().MessagePath(callId).empty());
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().audio().GetAudioStats(callId, &stats) == 0 && stats.received > 10; }))
      << "bob's audio reaches alice";
  EXPECT_EQ(alice.phone().slotCount(), 1);
  bob.client->Execute("hangup");
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));
  QTest::qWait(200);
  EXPECT_FALSE(alice.main().voiceMessageFlag()) << "no message was left";
  std::error_code none;
  EXPECT_TRUE(std::filesystem::is_empty(alice.home + "/data/Voice Messages", none) || none);
}

}  // namespace
