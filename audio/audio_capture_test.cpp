/*
 * Tests the capture on WAV files selected by "file:" name, with an empty device lister and a
 * manual tick clock that decides when blocks are ready. Each test opens a capture and advances the
 * clock 10 ms per block. The tests check block timing, the filter against a reference recurrence,
 * boost, level, quiet-block holding and echo gating. They also check loss of uncollected audio,
 * buffer sizing, refused formats, end of file, moving to another device and mixer calls on a
 * device without a real mixer.
 */
#include "audio/audio_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/audio_test_util.h"
#include "platform/tick_clock.h"

namespace {

constexpr int kRate = 32000;
constexpr int kBlock = 320;

std::vector<int16_t> Concat(std::initializer_list<std::vector<int16_t>> parts) {
  std::vector<int16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A capture reading a WAV file as its microphone; the test moves the clock,
// so a block is ready exactly when 10 ms have passed.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The empty lister hides the system's devices, so enumeration sees none of them.
    SetAudioDeviceListerForTesting([](AudioDirection, std::vector<RawAudioDevice>*) {});
  }
  // Restores the normal lister so that later tests are not affected.
  void TearDown() override { SetAudioDeviceListerForTesting(nullptr); }

  void OpenOn(AudioCapture& capture, const std::vector<int16_t>& samples, const std::string& name = "mic.wav",
              int bufferMs = 500) {
    const std::string path = dir_.File(name);
    ASSERT_TRUE(WriteWav(path, kRate, samples));
    ASSERT_EQ(capture.SelectByName("file:" + path), 0);
    ASSERT_EQ(capture.Open(kRate, kBlock, bufferMs), 0) << capture.lastError();
  }
  void OpenOn(const std::vector<int16_t>& samples) { OpenOn(capture_, samples); }

  // Lets 10 ms pass and collects a block.
  int Next(std::vector<int16_t>* block, AudioCapture* capture = nullptr) {
    clock_.Advance(10);
    block->assign(kBlock, 0);
    return (capture != nullptr ? capture : &capture_)->Read(block->data(), kBlock);
  }
  // Collects n blocks, one per 10 ms, back to back.
  std::vector<int16_t> Collect(int n) {
    std::vector<int16_t> all, block;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(Next(&block), kBlock * 2) << "block " << i;
      all.insert(all.end(), block.begin(), block.end());
    }
    return all;
  }

  TempDir dir_;
  ManualTickClock clock_;
  AudioCapture capture_{&clock_};
};

TEST_F(CaptureTest, DeliversOneBlockPer10msOfClock) {
  std::vector<int16_t> block(kBlock);
  EXPECT_EQ(capture_.Read(block.data(), kBlock), kCaptureNotOpen);
  EXPECT_EQ(capture_.Level(), kLevelNone);

  OpenOn(Sine(kRate, 10000, 1000, kRate));
  const uint32_t opened = clock_.Now();
  EXPECT_EQ(capture_.clockMs(), opened);
  // No time has passed since Open, so no block is complete yet.
  EXPECT_EQ(capture_.Read(block.data(), kBlock), kCaptureNotReady);
  clock_.Advance(10);
  // A buffer one sample short is refused before anything is collected, so the next Read still gets
  // the ready block.
  EXPECT_EQ(capture_.Read(block.data(), kBlock - 1), kCaptureBadBuffer);
  EXPECT_EQ(capture_.Read(block.data(), kBlock), 640);
  EXPECT_EQ(capture_.Read(block.data(), kBlock), kCaptureNotReady);
  // 25 ms makes two whole blocks ready.
  clock_.Advance(25);
  EXPECT_EQ(capture_.Read(block.data(), kBlock), 640);
  EXPECT_EQ(capture_.Read(block.data(), kBlock), 640);
  EXPECT_EQ(capture_.Read(block.data(), kBlock), kCaptureNotReady);  // 5 ms of the next block so far
  clock_.Advance(5);
  EXPECT_EQ(capture_.Read(block.data(), kBlock), 640);
  EXPECT_EQ(capture_.blocksRead(), 4);
  // Four blocks of 10 ms move the capture clock 40 ms past the open time.
  EXPECT_EQ(capture_.clockMs(), opened + 40);
  EXPECT_NE(capture_.Level(), kLevelNone);

  capture_.Close();
  EXPECT_EQ(capture_.Read(block.data(), kBlock), kCaptureNotOpen);
  EXPECT_EQ(capture_.Level(), kLevelNone);
}

TEST_F(CaptureTest, HighPassFilterRunsAcrossBlocksAndRemovesDc) {
  std::vector<int16_t> input(kRate);
  // An 8000 offset plus a 0 to 3999 ramp gives the mean near 10000 that the filter removes.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(8000 + (i * 37) % 4000);
  OpenOn(input);
  const std::vector<int16_t> out = Collect(100);

  // The recurrence with the published coefficients, truncated and clamped.
  const double b0 = 0.99955581038761, b1 = -1.99911162077522, b2 = b0, a1 = -1.9991114234708, a2 = 0.99911181807964;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  // Compares three blocks sample by sample, which also shows that the filter state carries across
  // block boundaries.
  for (size_t i = 0; i < 3 * kBlock; ++i) {
    const double y = b0 * input[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = input[i], y2 = y1, y1 = y;
    ASSERT_EQ(out[i], static_cast<int16_t>(std::clamp(y, -32768.0, 32767.0))) << i;
  }
  // After a second the offset of 10000 is gone; the sawtooth (one period
  // is 4000 samples) remains.
  double mean = 0;
  for (size_t i = out.size() - 4000; i < out.size(); ++i) mean += out[i];
  EXPECT_LT(std::fabs(mean / 4000), 20.0);
  EXPECT_GT(Rms(out.data() + out.size() - 4000, 4000), 1000.0);
}

TEST_F(CaptureTest, SpeechBandPassesTheFilterUnchanged) {
  const std::vector<int16_t> tone = Sine(kRate, 10000, 1000, kRate);
  OpenOn(tone);
  const std::vector<int16_t> out = Collect(100);
  // Measures the second half second only, after the filter has settled.
  const double in = Rms(tone.data() + 16000, 16000), got = Rms(out.data() + 16000, 16000);
  EXPECT_NEAR(got / in, 1.0, 0.002);
}

TEST_F(CaptureTest, FilterOutputSaturatesInsteadOfWrapping) {
  // Two seconds at full positive scale, then one block at full negative scale.
  OpenOn(Concat({std::vector<int16_t>(2 * kRate, 32767), std::vector<int16_t>(kBlock, -32768)}));
  Collect(200);  // settled: the constant input has been filtered away
  const std::vector<int16_t> step = Collect(1);
  // A step of about -65535 clamps to -32768 instead of wrapping to a positive value.
  EXPECT_EQ(step[0], -32768);
  EXPECT_TRUE(std::all_of(step.begin(), step.end(), [](int16_t s) { return s <= 0; }));
}

TEST_F(CaptureTest, BoostTriplesTheFilteredSignalWithSaturation) {
  // Amplitude 20000 tripled is 60000, past the 16-bit range in both directions.
  const std::vector<int16_t> tone = Sine(kRate / 2, 20000, 440, kRate);
  AudioCapture plain(&clock_);
  OpenOn(plain, tone, "plain.wav");
  // Boost is set before Open and is kept, since Open does not reset it.
  capture_.SetBoost(true);
  OpenOn(capture_, tone, "boosted.wav");
  std::vector<int16_t> a, b;
  for (int i = 0; i < 20; ++i) {
    clock_.Advance(10);
    a.assign(kBlock, 0);
    b.assign(kBlock, 0);
    ASSERT_EQ(plain.Read(a.data(), kBlock), 640);
    ASSERT_EQ(capture_.Read(b.data(), kBlock), 640);
    // Each boosted sample is the plain sample times three, clamped: 15000 becomes 32767.
    for (int j = 0; j < kBlock; ++j) ASSERT_EQ(b[j], std::clamp(a[j] * 3, -32768, 32767)) << i << " " << j;
  }
  EXPECT_EQ(*std::max_element(b.begin(), b.end()), 32767);
  EXPECT_EQ(*std::min_element(b.begin(), b.end()), -32768);
}

TEST_F(CaptureTest, LevelIsThePeakInHundredthsOfADb) {
  const struct {
    const char* name;
    std::vector<int16_t> signal;
    int low, high;
  } cases[] = {
      {"silence", std::vector<int16_t>(kBlock * 20, 0), -9030, -9030},
      {"1 kHz at 10000", Sine(kBlock * 20, 10000, 1000, kRate), -1032, -1029},  // 1000·log10(10000²/2^30)
      {"1 kHz at 1000", Sine(kBlock * 20, 1000, 1000, kRate), -3032, -3029},
  };
  // A fresh capture for each case, so no level from an earlier signal carries over.
  for (const auto& c : cases) {
    AudioCapture capture(&clock_);
    OpenOn(capture, c.signal, std::string(c.name) + ".wav");
    std::vector<int16_t> block;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Next(&block, &capture), 640);
    EXPECT_GE(capture.Level(), c.low) << c.name;
    EXPECT_LE(capture.Level(), c.high) << c.name;
  }
}

TEST_F(CaptureTest, QuietBlocksAreHeldBackAfterTenOnlyAboveMinus50Db) {
  // Five loud blocks, 30 silent ones, then loud again, so the quiet run is exactly 30 blocks.
  const std::vector<int16_t> speech = Sine(kBlock * 5, 30000, 1000, kRate);
  const std::vector<int16_t> signal = Concat({speech, std::vector<int16_t>(kBlock * 30, 0), speech});
  const struct {
    int thresholdDb;
    int deliveredQuiet;  // of the 30 quiet blocks
  } cases[] = {{-30, 10}, {-10, 10}, {-50, 30}, {-70, 30}};
  for (const auto& c : cases) {
    AudioCapture capture(&clock_);
    capture.SetSilenceThreshold(c.thresholdDb);
    OpenOn(capture, signal, "speech" + std::to_string(-c.thresholdDb) + ".wav");
    // 36 blocks are collected (5 + 30 + 1), so the clock must end 360 ms later.
    const uint32_t opened = clock_.Now();
    std::vector<int16_t> block;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Next(&block, &capture), 640) << c.thresholdDb;
    int delivered = 0;
    for (int i = 0; i < 30; ++i) {
      const int rc = Next(&block, &capture);
      if (rc == 640) {
        EXPECT_EQ(delivered, i) << "a quiet block came after a held one";
        ++delivered;
      } else {
        EXPECT_EQ(rc, kCaptureSilent);
      }
    }
    EXPECT_EQ(delivered, c.deliveredQuiet) << c.thresholdDb;
    EXPECT_EQ(Next(&block, &capture), 640) << "speech again";
    // Held-back blocks still count for the capture clock.
    EXPECT_EQ(capture.clockMs(), opened + 360);
  }
}

class EchoGateTest : public CaptureTest {
 protected:
  // Output RMS over input RMS once envelope and gate have settled.
  double Ratio(int mode, int thresholdDb, double amplitude) {
    const std::vector<int16_t> tone = Sine(kRate * 2, amplitude, 1000, kRate);
    AudioCapture capture(&clock_);
    capture.SetGateMode(mode);
    OpenOn(capture, tone, "gate.wav");
    // Set after Open, because Open resets the threshold to -100.
    capture.SetGateThresholdDb(thresholdDb);
    std::vector<int16_t> out, block;
    // Only the last 20 of 100 blocks are measured, after the envelope and the gate have settled.
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(Next(&block, &capture), 640);
      if (i >= 80) out.insert(out.end(), block.begin(), block.end());
    }
    return Rms(out.data(), out.size()) / Rms(tone.data(), tone.size());
  }
};

TEST_F(EchoGateTest, AttenuatesAQuietMicrophoneBelowTheThreshold) {
  // -20 dB is an amplitude of 3277; a tone of 200 builds an envelope of
  // about 1270 (ten times its mean magnitude).
  const double handset = Ratio(kGateModeHandset, -20, 200);
  EXPECT_GT(handset, 0.3);
  EXPECT_LT(handset, 0.5);  // about envelope / threshold
  EXPECT_LT(Ratio(kGateModeHandsfree, -20, 200), 0.02);  // about (envelope / 4·threshold)²
}

TEST_F(EchoGateTest, LeavesALouderMicrophoneAndAnOpenGateAlone) {
  EXPECT_NEAR(Ratio(kGateModeHandset, -20, 2000), 1.0, 0.01);
  // A threshold of -100 dB keeps the gate open in both modes.
  EXPECT_NEAR(Ratio(kGateModeHandsfree, -100, 200), 1.0, 0.01);
  EXPECT_NEAR(Ratio(kGateModeHandset, -100, 200), 1.0, 0.01);
}

TEST_F(CaptureTest, UncollectedAudioIsLostFromTheOldestEnd) {
  // Half a second of silence, then speech; nobody reads for a whole second.
  OpenOn(Concat({std::vector<int16_t>(kRate / 2, 0), Sine(kRate, 30000, 1000, kRate)}));
  // 100 blocks per second × 0.5 s gives 50 blocks of device buffering.
  EXPECT_EQ(capture_.bufferCount(), 50);
  // A second is recorded but only 50 blocks are kept, so the oldest 50, the silent half second,
  // are lost.
  clock_.Advance(1000);
  std::vector<int16_t> block(kBlock);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(capture_.Read(block.data(), kBlock), 640) << i;
    ASSERT_GT(capture_.Level(), -1000) << "block " << i << " is from the lost half second";
  }
  // The clock has not moved since the 50 buffered blocks were taken, so nothing is ready.
  EXPECT_EQ(capture_.Read(block.data(), kBlock), kCaptureNotReady);
}

TEST_F(CaptureTest, BufferCountFollowsTheBuffering) {
  const struct {
    int rate, frame, ms, count;
  } cases[] = {{32000, 320, 500, 50}, {32000, 320, 10, 6}, {32000, 320, 5000, 100}, {8000, 80, 200, 20}};
  const std::string path = dir_.File("any.wav");
  for (const auto& c : cases) {
    // The same file is rewritten at each case's rate, since a file whose rate differs from the
    // requested one is refused.
    ASSERT_TRUE(WriteWav(path, static_cast<uint32_t>(c.rate), std::vector<int16_t>(100, 0)));
    ASSERT_EQ(capture_.SelectByName("file:" + path), 0);
    ASSERT_EQ(capture_.Open(c.rate, c.frame, c.ms), 0) << capture_.lastError();
    EXPECT_EQ(capture_.bufferCount(), c.count) << c.rate << "/" << c.ms;
  }
  // Both fail validation; because Open closes first, the capture ends up closed.
  EXPECT_EQ(capture_.Open(0, 320, 500), -1);
  EXPECT_EQ(capture_.Open(32000, 0, 500), -1);
  EXPECT_FALSE(capture_.isOpen());
}

TEST_F(CaptureTest, RefusesFilesInAnotherFormatAndSaysWhy) {
  const std::string slow = dir_.File("slow.wav");
  ASSERT_TRUE(WriteWav(slow, 16000, std::vector<int16_t>(1600, 0)));
  ASSERT_EQ(capture_.SelectByName("file:" + slow), 0);
  EXPECT_EQ(capture_.Open(kRate, kBlock, 500), -1);
  // The message names both the file's rate and the requested rate.
  EXPECT_NE(capture_.lastError().find("16000"), std::string::npos) << capture_.lastError();
  EXPECT_NE(capture_.lastError().find("32000"), std::string::npos) << capture_.lastError();

  const std::string stereo = dir_.File("stereo.wav");
  ASSERT_TRUE(WriteWav(stereo, kRate, std::vector<int16_t>(1600, 0), 2));
  ASSERT_EQ(capture_.SelectByName("file:" + stereo), 0);
  EXPECT_EQ(capture_.Open(kRate, kBlock, 500), -1);
  EXPECT_NE(capture_.lastError().find("2 channel"), std::string::npos) << capture_.lastError();

  // A missing file and a non-WAV file are both refused when selected, before any Open.
  EXPECT_EQ(capture_.SelectByName("file:" + dir_.File("missing.wav")), -1);
  const std::string text = dir_.File("text.wav");
  FILE* f = std::fopen(text.c_str(), "w");
  std::fputs("not a wave file at all", f);
  std::fclose(f);
  EXPECT_EQ(capture_.SelectByName("file:" + text), -1);
}

TEST_F(CaptureTest, AFileThatEndsGoesOnAsSilence) {
  // One block of tone, after which the file device keeps delivering silence at the all-zero level
  // of -9030.
  OpenOn(Sine(kBlock, 30000, 1000, kRate));
  Collect(50);
  EXPECT_EQ(capture_.Level(), -9030);
}

TEST_F(CaptureTest, SelectingAnotherDeviceWhileOpenMovesTheCapture) {
  OpenOn(std::vector<int16_t>(kRate, 0));
  Collect(3);
  EXPECT_EQ(capture_.Level(), -9030);
  const std::string loud = dir_.File("loud.wav");
  ASSERT_TRUE(WriteWav(loud, kRate, Sine(kRate, 30000, 1000, kRate)));
  ASSERT_EQ(capture_.SelectByName("file:" + loud), 0);
  // The capture reopens on the new file at once and stays open.
  EXPECT_TRUE(capture_.isOpen());
  Collect(3);
  EXPECT_GT(capture_.Level(), -1000);
}

TEST_F(CaptureTest, RecordLevelAndLineOnADeviceWithoutARealMixer) {
  OpenOn(std::vector<int16_t>(kRate, 0));
  // The file device's mixer accepts every setting; 1500 is clamped to 1000.
  EXPECT_EQ(capture_.SetRecordLevel(700), 0);
  EXPECT_EQ(capture_.recordLevel(), 700);
  EXPECT_EQ(capture_.SetRecordLevel(1500), 0);
  EXPECT_EQ(capture_.recordLevel(), 1000);
  capture_.SetRecordLine("Line");
  std::vector<std::string> lines{"stale"};
  // On a non-ALSA device the list is cleared and -1 is returned.
  EXPECT_EQ(capture_.ListRecordLines(kLineTypeMicrophone, &lines), -1);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
