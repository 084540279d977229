/*
 * Exercises the conversions with worked cases. It then drives RecordingTest through ScriptedHooks
 * and a manual clock in 10 ms steps, and finally runs the whole test with a WAV file as the
 * microphone through VoiceCheck. ScriptedHooks logs each hook call and returns a level the test
 * sets, so each check compares the logged calls with what the timer chain should do.
 */
#include "audio/level_tuning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "audio/audio_capture.h"
#include "audio/audio_output.h"
#include "audio/audio_test_util.h"
#include "audio/sound_file_player.h"
#include "audio/voice_check.h"
#include "platform/tick_clock.h"

namespace {

TEST(LevelTuning, BarPositionsAndLevels) {
  struct Case {
    int level, position;
  };
  // 999 maps to (100 - 99) * 100 = 100, and 405 falls to the same 6000 as 400.
  for (const Case& c : {Case{0, 10000}, Case{1000, 0}, Case{400, 6000}, Case{405, 6000}, Case{999, 100}}) {
    EXPECT_EQ(LevelToBarPosition(c.level), c.position) << c.level;
  }
  // A moved bar gives the level of its exact position.
  for (const Case& c : {Case{1000, 0}, Case{0, 10000}, Case{995, 55}, Case{400, 6000}, Case{1, 9999}}) {
    EXPECT_EQ(BarPositionToLevel(c.position), c.level) << c.position;
  }
}

TEST(LevelTuning, MeterValues) {
  struct Case {
    int cdb, value;
  };
  // -2003 gives 2997 / 5 = 599, which is 5990; -20000 lies below the closed level and reads 0.
  for (const Case& c : {Case{-10000, 0}, Case{-20000, 0}, Case{-9999, 500}, Case{-5000, 500}, Case{-4745, 510},
                        Case{-2000, 6000}, Case{-2003, 5990}, Case{0, 10000}}) {
    EXPECT_EQ(VuMeterValue(c.cdb), c.value) << c.cdb;
  }
}

// Records what the test did, with a level the test script sets.
class ScriptedHooks : public RecordingTestHooks {
 public:
  void StartRecording() override { log.push_back("start"); }
  void StopRecording() override { log.push_back("stop"); }
  void PlayRecording() override { log.push_back("play"); }
  void StopSound() override { log.push_back("silence"); }
  int CaptureLevel() override { return level; }
  void SetRecordLevel(int l) override { levels.push_back(l); }
  void ShowStage(RecordingTestStage s) override { stages.push_back(s); }
  void ShowMeter(int v) override { meters.push_back(v); }

  // Starts at the closed-device level, which regulation treats as too soft.
  int level = -10000;
  std::vector<std::string> log;
  std::vector<int> levels, meters;
  std::vector<RecordingTestStage> stages;
};

void RunFor(RecordingTest& test, ManualTickClock& clock, int ms) {
  // Each step is one meter period, so ms / 10 ticks run.
  for (int t = 0; t < ms; t += 10) {
    clock.Advance(10);
    test.Advance(clock.Now());
  }
}

TEST(RecordingTest, RegulatesTowardTheBandOnlyInTheFirstFiveHundredTicks) {
  struct Case {
    int peakCdb, startLevel, endLevel;
    size_t adjustments;
  };
  // 20 adjustments: at ticks 24, 49, ... 499 of the 500 regulating ticks.
  for (const Case& c : {Case{-300, 400, 0, 20}, Case{-999, 900, 400, 20}, Case{-3000, 400, 900, 20},
                        Case{-3000, 990, 1000, 20}, Case{-1200, 400, 400, 0}, Case{-1500, 400, 400, 0},
                        Case{-1000, 400, 400, 0}}) {
    ScriptedHooks hooks;
    hooks.level = c.peakCdb;
    RecordingTest test(hooks);
    ManualTickClock clock;
    test.Start(clock.Now(), c.startLevel);
    // 9000 ms runs 900 ticks, far past tick 500, which shows that no adjustment follows the
    // regulating ticks.
    RunFor(test, clock, 9000);
    EXPECT_EQ(hooks.levels.size(), c.adjustments) << c.peakCdb;
    EXPECT_EQ(test.recordLevel(), c.endLevel) << c.peakCdb;
    if (!hooks.levels.empty()) {
      EXPECT_EQ(hooks.levels.back(), c.endLevel);
    }
  }
}

TEST(RecordingTest, OnePeakPerQuarterSecondDecides) {
  ScriptedHooks hooks;
  RecordingTest test(hooks);
  ManualTickClock clock;
  test.Start(clock.Now(), 500);
  hooks.level = -3000;
  RunFor(test, clock, 230);  // 23 ticks, soft
  // This lands on tick 24, which closes the first window, so the loud peak decides: 500 - 25 =
  // 475.
  hooks.level = -500;        // one loud block in the window wins
  RunFor(test, clock, 10);
  hooks.level = -3000;
  RunFor(test, clock, 10);  // tick 25: the 24th ends the window
  ASSERT_EQ(hooks.levels.size(), 1u);
  EXPECT_EQ(hooks.levels[0], 475);
  // Ticks 25 to 49 hold only soft peaks and are judged at tick 49: back up to 500.
  RunFor(test, clock, 250);  // the next window starts afresh: soft
  ASSERT_EQ(hooks.levels.size(), 2u);
  EXPECT_EQ(hooks.levels[1], 500);
}

TEST(RecordingTest, TimerChainRecordsTwiceThenPlaysBack) {
  ScriptedHooks hooks;
  hooks.level = -2000;
  RecordingTest test(hooks);
  ManualTickClock clock;
  test.Start(clock.Now(), 400);
  // Start stops any recording and sound before the first recording begins.
  EXPECT_EQ(hooks.log, (std::vector<std::string>{"stop", "silence", "start"}));
  ASSERT_EQ(hooks.stages, std::vector<RecordingTestStage>{RecordingTestStage::kRegulating});

  // That is 499 ticks; the recording stage timer, due at 5000 ms, has not fired yet.
  RunFor(test, clock, 4990);
  EXPECT_EQ(hooks.stages.size(), 1u);
  // At 5000 ms the meter tick runs first, then the recording stage restarts the recording.
  RunFor(test, clock, 10);
  EXPECT_EQ(hooks.stages.back(), RecordingTestStage::kRecording);
  EXPECT_EQ(hooks.log, (std::vector<std::string>{"stop", "silence", "start", "stop", "start"}));
  // The meter is redrawn every tenth tick with the last block's level.
  EXPECT_EQ(hooks.meters.size(), 50u);
  // -2000 gives (3000 / 5) * 10 = 6000; the 50 redraws come from ticks 9, 19 and so on up to 499.
  EXPECT_EQ(hooks.meters.back(), 6000);

  // The playback timer fires 5000 ms after the recording stage, at 10000 ms.
  RunFor(test, clock, 5000);
  EXPECT_EQ(hooks.stages.back(), RecordingTestStage::kPlayingBack);
  EXPECT_EQ(hooks.log.back(), "play");
  EXPECT_EQ(hooks.meters.back(), 0);
  const size_t meters = hooks.meters.size();
  RunFor(test, clock, 4990);
  EXPECT_EQ(hooks.meters.size(), meters) << "the meter stops with the playback";
  EXPECT_TRUE(test.running());
  // The end timer falls 5000 ms after playback, at 15000 ms.
  RunFor(test, clock, 10);
  EXPECT_EQ(hooks.stages.back(), RecordingTestStage::kIdle);
  EXPECT_FALSE(test.running());
  EXPECT_EQ(test.MsUntilDue(clock.Now()), -1);
}

TEST(RecordingTest, CancelStopsEveryTimer) {
  ScriptedHooks hooks;
  RecordingTest test(hooks);
  ManualTickClock clock;
  test.Start(clock.Now(), 400);
  // Right after Start, the meter tick is the soonest timer, 10 ms away.
  EXPECT_EQ(test.MsUntilDue(clock.Now()), 10);
  test.Cancel();
  RunFor(test, clock, 20000);
  // Only the stage that Start itself showed.
  EXPECT_EQ(hooks.stages.size(), 1u);
  EXPECT_TRUE(hooks.meters.empty());
  EXPECT_EQ(test.MsUntilDue(clock.Now()), -1);
}

TEST(RecordingTest, ALateWindowTimerRunsOnce) {
  ScriptedHooks hooks;
  RecordingTest test(hooks);
  ManualTickClock clock;
  test.Start(clock.Now(), 400);
  // 100 ms covers ten tick periods, yet Advance runs MeterTick only once.
  clock.Advance(100);
  test.Advance(clock.Now());
  EXPECT_EQ(test.ticks(), 1);
}

// The whole test with a file as the microphone: the capture measures the
// file's blocks, the regulation reaches the level the file's loudness asks
// for, and five seconds of the voice end up in the private recording.
class VoiceCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lists no devices in either direction, so the test does not depend on the machine's device
    // list.
    SetAudioDeviceListerForTesting([](AudioDirection, std::vector<RawAudioDevice>*) {});
  }
  void TearDown() override { SetAudioDeviceListerForTesting(nullptr); }

  TempDir dir_;
  ManualTickClock clock_;
};

TEST_F(VoiceCheckTest, FileMicrophoneReachesTheExpectedLevel) {
  struct Case {
    double amplitude;
    int endLevel;
  };
  // Peaks of about -3 dB, -12 dB and -24 dB.
  for (const Case& c : {Case{23000, 0}, Case{8200, 400}, Case{2000, 900}}) {
    const std::string mic = dir_.File("voice.wav");
    // Twelve seconds of tone, longer than the ten seconds the loop below runs.
    ASSERT_TRUE(WriteWav(mic, 32000, Sine(32000 * 12, c.amplitude, 440, 32000)));
    AudioCapture capture(&clock_);
    ASSERT_EQ(capture.SelectByName("file:" + mic), 0);
    AudioOutput prompt({"prompt", &clock_, true});
    ASSERT_EQ(prompt.SelectByName("null"), 0);
    SoundFilePlayer player(prompt);
    std::vector<int> bar;
    std::string folder;
    {
      // VoiceCheck serves as the hooks of the RecordingTest below; the levels passed to the first
      // callback are collected in bar.
      VoiceCheck check(capture, player, {[&](int level) { bar.push_back(level); }, nullptr, nullptr});
      ASSERT_FALSE(check.recordingPath().empty());
      folder = std::filesystem::path(check.recordingPath()).parent_path().string();
      struct stat st {};
      ASSERT_EQ(stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder of this user alone";

      RecordingTest test(check);
      test.Start(clock_.Now(), 400);
      for (int t = 0; t < 10000; t += 10) {
        clock_.Advance(10);
        // At each 10 ms step, Collect runs before Advance.
        check.Collect();
        test.Advance(clock_.Now());
      }
      EXPECT_EQ(test.recordLevel(), c.endLevel) << c.amplitude;
      // At 400 the level never moves, so no bar value is expected.
      if (c.endLevel != 400) {
        ASSERT_FALSE(bar.empty());
        EXPECT_EQ(bar.back(), c.endLevel);
      }
      const std::vector<int16_t> recorded = ReadWavSamples(check.recordingPath());
      // Five seconds at 32000 is 160000 samples; the tolerance of 640 samples is two 10 ms blocks.
      EXPECT_NEAR(static_cast<double>(recorded.size()), 5 * 32000, 640) << "only the second five seconds are kept";
      // A sine's RMS is its amplitude divided by the square root of two, checked here to within 5
      // percent.
      EXPECT_NEAR(Rms(recorded.data(), recorded.size()), c.amplitude / std::sqrt(2.0), c.amplitude * 0.05);
      player.Stop();
    }
    // Checked after the scope ends, once the VoiceCheck has been destroyed.
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the recording goes with the wizard";
  }
}

}  // namespace
