/*
 * Tests AudioOutput on a file device whose tick clock and service rounds the test drives by hand,
 * then reads the WAV file back to see exactly what the device was given and where. Each fixture
 * test selects "file:<dir>/out.wav"; with the label "test" the device writes out-test.wav, which
 * Heard() reads only after Stop has released the device. Play advances the clock in 10 ms steps
 * with one ServiceCycle per step, so cursor positions follow from sample arithmetic. A last test
 * runs the real service thread on the null device, with bounded waits only.
 */
#include "audio/audio_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "audio/audio_test_util.h"
#include "platform/tick_clock.h"

namespace {

constexpr int kRate = 32000;
// 32000 × 40 / 1000 = 1280 samples, taken by the device in the very first service round.
constexpr int kLead = kRate * kOutputDeviceBufferMs / 1000;  // samples the device reads ahead

// An output on a file device whose clock and service cycles the test drives,
// so every cursor position below is exact.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAudioDeviceListerForTesting([](AudioDirection, std::vector<RawAudioDevice>*) {});  // only "null" is listed
    AudioOutputOptions options;
    options.label = "test";
    options.clock = &clock_;
    options.manualService = true;
    out_ = std::make_unique<AudioOutput>(options);
    ASSERT_EQ(out_->SelectByName("file:" + dir_.File("out.wav")), 0);
  }

  void TearDown() override {
    out_.reset();
    SetAudioDeviceListerForTesting(nullptr);
  }

  int Write(const std::vector<int16_t>& samples, int rate = kRate) {
    return out_->Write(rate, samples.data(), static_cast<int>(samples.size() * 2));
  }
  // Lets the device play for ms, with a service round every 10 ms.
  void Play(int ms) {
    // Play(100) runs 10 rounds, so the device takes 10 × 320 = 3200 samples at kRate.
    for (int t = 0; t < ms; t += kOutputServicePeriodMs) {
      clock_.Advance(kOutputServicePeriodMs);
      ASSERT_EQ(out_->ServiceCycle(), 0);
    }
  }
  // Everything the device was given, in order (closes the output).
  std::vector<int16_t> Heard() {
    out_->Stop();
    // Only readable after Stop, which is why Heard ends the output first.
    return ReadWavSamples(dir_.File("out-test.wav"));
  }

  TempDir dir_;
  ManualTickClock clock_;
  std::unique_ptr<AudioOutput> out_;
};

bool AllZero(const std::vector<int16_t>& v, size_t from, size_t to) {
  for (size_t i = from; i < std::min(to, v.size()); ++i) {
    if (v[i] != 0) return false;
  }
  return true;
}

bool SameAt(const std::vector<int16_t>& heard, size_t at, const std::vector<int16_t>& expected) {
  return heard.size() >= at + expected.size() && std::equal(expected.begin(), expected.end(), heard.begin() + at);
}

TEST_F(OutputTest, QueuedMsFollowsTheDeviceAndReachesZero) {
  EXPECT_EQ(out_->QueuedMs(), -1);  // nothing open
  ASSERT_EQ(Write(Sine(9600, 8000, 500, kRate)), 0);
  EXPECT_EQ(out_->threadState(), 1);
  EXPECT_EQ(out_->QueuedMs(), -1);  // not playing yet
  ASSERT_EQ(out_->ServiceCycle(), 0);
  EXPECT_EQ(out_->threadState(), 2);
  // The first round starts the device, which takes its 1280-sample lead at once: (9600 − 1280) /
  // 32 = 260 ms.
  EXPECT_EQ(out_->QueuedMs(), (9600 - kLead) / 32);
  Play(100);
  // 100 ms more takes another 3200 samples: (9600 − 3200 − 1280) / 32 = 160 ms.
  EXPECT_EQ(out_->QueuedMs(), (9600 - 3200 - kLead) / 32);
  Play(200);
  // The device has now taken 1280 + 9600 samples, at least the whole 9600 written, so nothing is
  // left queued.
  EXPECT_EQ(out_->QueuedMs(), 0);
}

TEST_F(OutputTest, LateAudioGoesToTheWriteCursorNotBehindIt) {
  const std::vector<int16_t> first = Sine(3200, 8000, 500, kRate);
  const std::vector<int16_t> late = Sine(3200, 16000, 700, kRate);
  ASSERT_EQ(Write(first), 0);
  ASSERT_EQ(out_->ServiceCycle(), 0);
  // The writer stalls for 300 ms while no service round runs; its next
  // Write finds the device past its write position.
  clock_.Advance(300);
  ASSERT_EQ(Write(late), 0);
  Play(500);
  const std::vector<int16_t> heard = Heard();
  // 300 ms of playing is 9600 samples, plus the 1280-sample lead: late lands at 10880, while the
  // writer's position was still 3200 after `first`.
  const size_t cursor = 9600 + kLead;
  EXPECT_TRUE(SameAt(heard, 0, first));
  EXPECT_TRUE(AllZero(heard, 3200, cursor));
  EXPECT_TRUE(SameAt(heard, cursor, late));
  EXPECT_TRUE(AllZero(heard, cursor + 3200, heard.size()));
}

TEST_F(OutputTest, DropsBlocksBeyondMaxDelayAndQueuesNothingOfThem) {
  const std::vector<int16_t> block = Sine(320, 5000, 1000, kRate);
  ASSERT_EQ(Write(block), 0);
  ASSERT_EQ(out_->ServiceCycle(), 0);  // the device takes the lead; the writer is moved up to it
  int accepted = 0;
  int rc = 0;
  while ((rc = Write(block)) == 0) ++accepted;
  EXPECT_EQ(rc, kOutputDropped);
  // Refused only once more than 500 ms were queued: 51 blocks (510 ms).
  EXPECT_EQ(accepted, 51);
  EXPECT_EQ(out_->QueuedMs(), 510);
  EXPECT_EQ(Write(block), kOutputDropped);
  EXPECT_EQ(out_->QueuedMs(), 510);
  Play(20);  // the device takes 20 ms; the writer may go on
  // After 20 ms, 640 samples have been taken: 490 ms queued is not more than 500, so the block is
  // accepted again.
  EXPECT_EQ(Write(block), 0);
}

TEST_F(OutputTest, FallsSilentAfterTheWriterStopsAndNeverRepeatsTheLoop) {
  const std::vector<int16_t> tone = Sine(6400, 10000, 1000, kRate);  // 200 ms, peak exactly 10000
  ASSERT_EQ(Write(tone), 0);
  ASSERT_EQ(out_->ServiceCycle(), 0);
  Play(50);
  // Hundredths of a dB of full scale: 2000 × log10(10000 / 32768) ≈ −1030.9, which the cast
  // truncates to −1030.
  EXPECT_EQ(out_->Level(), static_cast<int>(2000 * std::log10(10000 / 32768.0)));
  Play(250);  // 200 ms queued + 100 ms
  // 300 ms in, the 200 ms tone has been heard in full, so the current peak is 0.
  EXPECT_EQ(out_->Level(), -10000);
  Play(2800);  // past the end of the 2.5 s loop
  EXPECT_EQ(out_->Level(), -10000);
  const std::vector<int16_t> heard = Heard();
  // 3100 ms of playing at 32 samples per ms is 99200 samples at least.
  ASSERT_GE(heard.size(), 3100u * 32);
  EXPECT_TRUE(SameAt(heard, 0, tone));
  EXPECT_TRUE(AllZero(heard, tone.size(), heard.size()));  // the loop's second round is silent
}

TEST_F(OutputTest, ANewRateDiscardsWhatWasQueued) {
  ASSERT_EQ(Write(Sine(8000, 8000, 500, 16000), 16000), 0);
  ASSERT_EQ(out_->ServiceCycle(), 0);
  // At 16000 per second the 40 ms lead is 640 samples: (8000 − 640) / 16 = 460 ms.
  EXPECT_EQ(out_->QueuedMs(), (8000 - 640) / 16);
  const std::vector<int16_t> block = Sine(80, 8000, 500, 8000);
  ASSERT_EQ(Write(block, 8000), 0);
  EXPECT_EQ(out_->sampleRate(), 8000);
  EXPECT_EQ(out_->QueuedMs(), -1);
  ASSERT_EQ(out_->ServiceCycle(), 0);
  // At 8000 per second the lead is 320 samples, more than the 80 queued, so the device takes the
  // whole block in one round.
  EXPECT_EQ(out_->QueuedMs(), 0);
  Play(100);
  WavReader reader;
  out_->Stop();
  ASSERT_EQ(reader.Open(dir_.File("out-test.wav")), kWavOk);
  EXPECT_EQ(reader.layout().format.sampleRate, 8000u);
  // The file starts with the 8000-rate block: none of the 16000-rate audio written before the rate
  // change is in it.
  EXPECT_TRUE(SameAt(ReadWavSamples(dir_.File("out-test.wav")), 0, block));
}

TEST_F(OutputTest, MaxDelayLimits) {
  const struct {
    int set, stored;
  } cases[] = {{10, 30}, {49, 30}, {50, 50}, {400, 400}, {2000, 2000}, {5000, 2000}};
  for (const auto& c : cases) {
    out_->SetMaxDelay(c.set);
    EXPECT_EQ(out_->maxDelayMs(), c.stored) << c.set;
  }
  out_->SetMaxDelay(10);
  ASSERT_EQ(Write(std::vector<int16_t>(320, 1)), 0);  // opens the device
  EXPECT_EQ(out_->maxDelayMs(), 50);
}

TEST_F(OutputTest, BeepPlaysTheToneFormulaAtEitherRate) {
  for (int k : {1, 2}) {
    ASSERT_EQ(out_->Beep(k), 0);
    ASSERT_EQ(out_->ServiceCycle(), 0);
    Play(100);
    EXPECT_EQ(out_->sampleRate(), 8000 * k);
    // Heard stops the output, so the k = 2 round opens the device again and its file, read from
    // sample 0, holds only the second beep.
    const std::vector<int16_t> heard = Heard();
    ASSERT_GE(heard.size(), 400u * k);
    for (int n = 0; n < 400 * k; ++n) {
      // For k = 2 and n = 4: 10000 × sin(1) ≈ 8414.7, truncated to 8414.
      ASSERT_EQ(heard[static_cast<size_t>(n)], static_cast<int16_t>(10000 * std::sin(n / (2.0 * k)))) << k << " " << n;
    }
  }
  // Only k of 1 or 2 has a rate and a length; 0 and 3 are refused.
  EXPECT_EQ(out_->Beep(0), kOutputRefused);
  EXPECT_EQ(out_->Beep(3), kOutputRefused);
}

TEST_F(OutputTest, BoostTriplesWithSaturation) {
  out_->SetBoost(true);
  ASSERT_EQ(Write({1000, -1000, 20000, -20000, -32768, 0}), 0);
  ASSERT_EQ(out_->ServiceCycle(), 0);
  Play(10);
  const std::vector<int16_t> heard = Heard();
  // 20000 × 3 = 60000 saturates to 32767, and −32768 × 3 saturates to −32768.
  EXPECT_TRUE(SameAt(heard, 0, {3000, -3000, 32767, -32768, -32768, 0}));
}

TEST_F(OutputTest, AnOddByteCountQueuesWholeSamplesOnly) {
  const std::vector<int16_t> first = Sine(321, 9000, 800, kRate);
  const std::vector<int16_t> second = Sine(320, 4000, 300, kRate);
  // 641 bytes are 320 whole samples and one byte that is ignored.
  ASSERT_EQ(out_->Write(kRate, first.data(), 641), 0);
  ASSERT_EQ(Write(second), 0);
  ASSERT_EQ(out_->ServiceCycle(), 0);
  Play(50);
  const std::vector<int16_t> heard = Heard();
  EXPECT_TRUE(SameAt(heard, 0, std::vector<int16_t>(first.begin(), first.begin() + 320)));
  EXPECT_TRUE(SameAt(heard, 320, second));  // still sample-aligned
}

TEST_F(OutputTest, RefusesBadArguments) {
  // 96000 samples (192000 bytes) cover every byte count below, so even the refused large case
  // points at real data.
  const std::vector<int16_t> data(kRate * 3, 0);
  const struct {
    const char* name;
    int rate;
    const void* data;
    int bytes;
  } cases[] = {
      {"rate 0", 0, data.data(), 640},       {"negative rate", -8000, data.data(), 640},
      {"no data", kRate, nullptr, 640},      {"no bytes", kRate, data.data(), 0},
      {"one byte", kRate, data.data(), 1},   {"negative bytes", kRate, data.data(), -2},
      {"more than the loop", kRate, data.data(), kRate * 5 + 2},
  };
  // kRate × 5 + 2 bytes is 80001 samples, one more than the 80000 of the 2.5 s loop at 32000.
  for (const auto& c : cases) EXPECT_EQ(out_->Write(c.rate, c.data, c.bytes), kOutputRefused) << c.name;
}

TEST_F(OutputTest, SelectingAnotherDeviceReleasesTheLoop) {
  ASSERT_EQ(Write(std::vector<int16_t>(320, 5)), 0);
  EXPECT_EQ(out_->sampleRate(), kRate);
  ASSERT_EQ(out_->SelectByName("file:" + dir_.File("other.wav")), 0);
  EXPECT_EQ(out_->sampleRate(), 0);
  EXPECT_EQ(out_->threadState(), 0);
  ASSERT_EQ(Write(std::vector<int16_t>(320, 7)), 0);
  ASSERT_EQ(out_->ServiceCycle(), 0);  // the device takes its lead, the block with it
  out_->Stop();
  // The new name gets the same label suffix: other.wav becomes other-test.wav.
  EXPECT_TRUE(SameAt(ReadWavSamples(dir_.File("other-test.wav")), 0, std::vector<int16_t>(320, 7)));

  // An unknown name falls back to the first device and leaves no volume control.
  EXPECT_EQ(out_->SelectByName("no such device"), -1);
  // The fallback was not selected by name, so there is no mixer to set.
  EXPECT_EQ(out_->SetVolume(500), -1);
  // Writing still succeeds on the fallback, the null device, the only one listed.
  EXPECT_EQ(Write(std::vector<int16_t>(320, 7)), 0);
}

TEST(AudioOutputFiles, EachOutputWritesItsOwnFile) {
  TempDir dir;
  ManualTickClock clock;
  // Label, clock and manualService, in the order of AudioOutputOptions.
  AudioOutput call({"call", &clock, true});
  AudioOutput ringer({"ringer", &clock, true});
  const std::string name = "file:" + dir.File("session.wav");
  ASSERT_EQ(call.SelectByName(name), 0);
  ASSERT_EQ(ringer.SelectByName(name), 0);
  EXPECT_EQ(call.SetVolume(300), 0);  // a file device's mixer changes nothing
  const std::vector<int16_t> a(320, 11), b(320, 22);
  ASSERT_EQ(call.Write(kRate, a.data(), 640), 0);
  ASSERT_EQ(ringer.Write(kRate, b.data(), 640), 0);
  ASSERT_EQ(call.ServiceCycle(), 0);
  ASSERT_EQ(ringer.ServiceCycle(), 0);
  call.Stop();
  ringer.Stop();
  // Each output adds its own label to the shared name, so the two blocks never share a file.
  EXPECT_TRUE(SameAt(ReadWavSamples(dir.File("session-call.wav")), 0, a));
  EXPECT_TRUE(SameAt(ReadWavSamples(dir.File("session-ringer.wav")), 0, b));
}

// The real service thread on the null device: bounded waits only.
TEST(AudioOutputThread, ServiceThreadPlaysAndEndsWithTheLoop) {
  AudioOutput out;
  ASSERT_EQ(out.SelectByName(kNullDeviceName), 0);
  const std::vector<int16_t> block(3200, 100);
  // 6400 bytes are 3200 samples, 100 ms at kRate.
  ASSERT_EQ(out.Write(kRate, block.data(), 6400), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 5 ms until the device has taken everything, for at most 10 s.
  while (out.QueuedMs() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(out.threadState(), 2);
  EXPECT_EQ(out.QueuedMs(), 0);
  out.Stop();
  // Stop ends the service thread as well as releasing the loop.
  EXPECT_EQ(out.threadState(), 0);
  ASSERT_EQ(out.Write(kRate, block.data(), 6400), 0);  // opens again; destruction ends the thread
}

}  // namespace
