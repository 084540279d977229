#include "audio/sound_file_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio/audio_devices.h"
#include "audio/audio_output.h"
#include "audio/audio_test_util.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

// The samples louder than a quiet floor: the sound without the silence the
// device played around it.
size_t LoudSamples(const std::vector<int16_t>& samples) {
  size_t n = 0;
  for (int16_t s : samples) n += std::abs(s) > 200 ? 1 : 0;
  return n;
}

// A real-time output on a file device: the player is heard as a listener
// would, at the pace of the clock.
class SoundFilePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAudioDeviceListerForTesting([](AudioDirection, std::vector<RawAudioDevice>*) {});
    AudioOutputOptions options;
    options.label = "ringer";
    out_ = std::make_unique<AudioOutput>(options);
    ASSERT_EQ(out_->SelectByName("file:" + dir_.File("out.wav")), 0);
  }
  void TearDown() override {
    out_.reset();
    SetAudioDeviceListerForTesting(nullptr);
  }
  std::string Heard() const { return dir_.File("out-ringer.wav"); }

  TempDir dir_;
  std::unique_ptr<AudioOutput> out_;
};

TEST_F(SoundFilePlayerTest, PlaysSoundsAtTheOutputRateToTheirEnd) {
  struct Case {
    const char* name;
    int rate;
    uint16_t channels;
    int heardRate;  // the output's rate while it played
  };
  const Case cases[] = {
      {"16 kHz mono is doubled", 16000, 1, 32000},
      {"8 kHz mono is made four times longer", 8000, 1, 32000},
      {"32 kHz stereo is mixed down", 32000, 2, 32000},
      {"11025 Hz plays at its own rate", 11025, 1, 11025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int frames = c.rate * 3 / 10;  // 300 ms
    std::vector<int16_t> tone = Sine(frames * c.channels, 8000, 440.0 / c.channels, c.rate);
    ASSERT_TRUE(WriteWav(dir_.File("tone.wav"), static_cast<uint32_t>(c.rate), tone, c.channels));
    SoundFilePlayer player(*out_);
    ASSERT_EQ(player.PlayFile(dir_.File("tone.wav"), false), kSoundOk);
    player.Wait();
    EXPECT_FALSE(player.playing());
    WavReader reader;
    ASSERT_EQ(reader.Open(Heard()), kWavOk);
    EXPECT_EQ(reader.layout().format.sampleRate, static_cast<uint32_t>(c.heardRate));
    const std::vector<int16_t> heard = ReadWavSamples(Heard());
    const double expected = c.heardRate * 0.3;
    EXPECT_NEAR(static_cast<double>(LoudSamples(heard)), expected, expected * 0.1);
  }
}

TEST_F(SoundFilePlayerTest, RingLoopsUntilStoppedAndStopsAtOnce) {
  const std::vector<int16_t> tone = Sine(1600, 8000, 400, 16000);  // 100 ms
  ASSERT_TRUE(WriteWav(dir_.File("ring.wav"), 16000, tone));
  const std::vector<uint8_t> image = ReadBytes(dir_.File("ring.wav"));
  SoundFilePlayer player(*out_);
  ASSERT_EQ(player.PlayMemory(image.data(), image.size(), true), kSoundOk);
  // Three rounds of the ring reach the device (a generous bound for a
  // loaded machine; it takes 300 ms).
  const uintmax_t threeRounds = 44 + 3 * 3200 * 2;
  const auto heardBytes = [&] {
    std::error_code notYet;  // the device creates the file when it starts
    const uintmax_t size = std::filesystem::file_size(Heard(), notYet);
    return notYet ? 0 : size;
  };
  for (int i = 0; i < 600 && heardBytes() < threeRounds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(player.playing());
  player.Stop();
  EXPECT_FALSE(player.playing());
  EXPECT_EQ(out_->threadState(), 0);  // the output was let go
  const std::vector<int16_t> heard = ReadWavSamples(Heard());
  EXPECT_GE(LoudSamples(heard), 3u * 3200u * 9 / 10);
}

// The voice player's position bar: -1 while nothing plays, rising from 0
// to the end while a sound plays, -1 again once it has been heard.
TEST_F(SoundFilePlayerTest, ProgressFollowsTheSoundToItsEnd) {
  const std::vector<int16_t> tone = Sine(8000, 8000, 400, 8000);  // 1 s
  ASSERT_TRUE(WriteWav(dir_.File("message.wav"), 8000, tone));
  SoundFilePlayer player(*out_);
  EXPECT_EQ(player.Progress(), -1);
  ASSERT_EQ(player.PlayFile(dir_.File("message.wav"), false), kSoundOk);
  std::vector<int> seen;
  while (player.playing()) {
    const int p = player.Progress();
    if (p >= 0) seen.push_back(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(player.Progress(), -1);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LT(seen.front(), 5000);  // the lead the player keeps is 300 ms at most
  EXPECT_EQ(seen.back(), 10000);
}

TEST_F(SoundFilePlayerTest, RefusesWhatItCannotPlay) {
  const std::vector<int16_t> tone = Sine(800, 8000, 400, 8000);
  ASSERT_TRUE(WriteWav(dir_.File("ok.wav"), 8000, tone));
  std::vector<uint8_t> ok = ReadBytes(dir_.File("ok.wav"));
  std::vector<uint8_t> notRiff = ok;
  notRiff[0] = 'X';
  // IMA ADPCM (tag 0x11): a valid file the player does not take.
  std::vector<uint8_t> adpcm = ok;
  adpcm[20] = 0x11;
  std::vector<uint8_t> tiny(ok.begin(), ok.begin() + 100);

  SoundFilePlayer player(*out_);
  EXPECT_EQ(player.PlayFile(dir_.File("missing.wav"), false), kSoundUnreadable);
  EXPECT_EQ(player.PlayMemory(nullptr, 0, false), kSoundBadImage);
  EXPECT_EQ(player.PlayMemory(tiny.data(), tiny.size(), false), kSoundBadImage);
  EXPECT_EQ(player.PlayMemory(notRiff.data(), notRiff.size(), false), kSoundBadImage);
  EXPECT_EQ(player.PlayMemory(adpcm.data(), adpcm.size(), true), kSoundUnsupported);
  EXPECT_FALSE(player.playing());
  EXPECT_EQ(player.startCount(), 0);
}

}  // namespace
