// The ALSA backend through the real ALSA library, without a sound card: the
// test configuration (audio/testdata/alsa_test.conf) adds a null device, a
// file device and a device the test can unplug.

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "audio/alsa_backend.h"
#include "audio/audio_capture.h"
#include "audio/audio_test_util.h"

namespace {

// The configuration files live in the source tree, so the path starts from the source directory
// given at build time.
const std::string kTestData = std::string(KORVO_SOURCE_DIR) + "/audio/testdata/";
constexpr char kHeadset[] = "Korvo test USB headset";
constexpr char kNullPcm[] = "Korvo test null device";

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class AlsaDeviceTest : public ::testing::Test {
 protected:
  // Every test starts from the base test configuration alone.
  void SetUp() override { UseConfig({"alsa_test.conf"}); }
  // Restores the real device lister and environment. Freeing the cached configuration makes the
  // next open read ALSA's usual files again.
  void TearDown() override {
    SetAudioDeviceListerForTesting(nullptr);
    unsetenv("ALSA_CONFIG_PATH");
    unsetenv("KORVO_ALSA_TEST_DIR");
    unsetenv("KORVO_ALSA_TEST_PLUGIN");
    snd_config_update_free_global();
  }

  // ALSA reads its configuration again at the next open once the cached one
  // is freed.
  void UseConfig(const std::vector<std::string>& files) {
    std::string path;
    // Joins the files with ':' for ALSA_CONFIG_PATH, e.g. {"a.conf", "b.conf"} becomes
    // "<testdata>/a.conf:<testdata>/b.conf". The test directory and plugin go through the
    // environment so the configuration can refer to them.
    for (const std::string& f : files) path += (path.empty() ? "" : ":") + kTestData + f;
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    setenv("KORVO_ALSA_TEST_DIR", dir_.path().c_str(), 1);
    setenv("KORVO_ALSA_TEST_PLUGIN", KORVO_ALSA_UNPLUG_PLUGIN, 1);
    snd_config_update_free_global();
  }

  // Writing this file is how the test unplugs the device; Unplugged reports the same state.
  void Unplug() { std::ofstream(dir_.File("unplugged")) << "gone"; }
  bool Unplugged() const { return std::filesystem::exists(dir_.File("unplugged")); }

  // Lists the test devices as a card would be listed: the headset only
  // while it is plugged in.
  void ListTestDevices() {
    // Replaces the card listing so results do not depend on the machine. The headset entry is
    // marked USB and vanishes once unplugged, while the null device always stays.
    SetAudioDeviceListerForTesting([this](AudioDirection, std::vector<RawAudioDevice>* out) {
      if (!Unplugged()) out->push_back({"korvo_unplug", kHeadset, "", true});
      out->push_back({"korvo_null", kNullPcm, "", false});
    });
  }

  TempDir dir_;
};

// Looks only at the first entry with the address. True when its description matches; false when it
// differs or the address is absent.
bool Listed(const std::vector<RawAudioDevice>& list, const std::string& address, const std::string& description) {
  for (const RawAudioDevice& d : list) {
    if (d.address == address) return d.description == description;
  }
  return false;
}

TEST_F(AlsaDeviceTest, SoundServerDevicesAreListedByNameWhenDefined) {
  for (AudioDirection direction : {AudioDirection::kPlayback, AudioDirection::kCapture}) {
    std::vector<RawAudioDevice> plain;
    AlsaListDevices(direction, &plain);
    EXPECT_FALSE(Listed(plain, "pulse", "PulseAudio Sound Server"));
    // With the base configuration alone there is no card and no sound server, so not even
    // "default" is listed.
    EXPECT_FALSE(Listed(plain, "default", "Default ALSA device")) << "no card and no sound server";

    UseConfig({"alsa_test.conf", "alsa_sound_servers_test.conf"});
    std::vector<RawAudioDevice> servers;
    AlsaListDevices(direction, &servers);
    // At least "default", "pulse" and "pipewire", with "default" first.
    ASSERT_GE(servers.size(), 3u);
    EXPECT_EQ(servers.front().address, "default");
    EXPECT_TRUE(Listed(servers, "pulse", "PulseAudio Sound Server"));
    EXPECT_TRUE(Listed(servers, "pipewire", "PipeWire Sound Server"));
    // Back to the base configuration so the next direction starts without servers.
    UseConfig({"alsa_test.conf"});
  }
}

TEST_F(AlsaDeviceTest, SoundServerDevicesReachTheDeviceTableAndOpen) {
  UseConfig({"alsa_test.conf", "alsa_sound_servers_test.conf"});
  AudioDeviceInfo device;
  ASSERT_GE(FindAudioDevice(AudioDirection::kPlayback, "PulseAudio Sound Server", &device), 0);
  // A device found by its description comes back with its ALSA name as address.
  EXPECT_EQ(device.address, "pulse");
  std::string error;
  auto stream = OpenPlaybackStream(device, AudioStreamParams{}, &error);
  ASSERT_NE(stream, nullptr) << error;
  EXPECT_EQ(stream->Start(), 0);
}

// Call audio, the beeps, and sound files at their own rates.
class AlsaRateTest : public AlsaDeviceTest, public ::testing::WithParamInterface<int> {};

TEST_P(AlsaRateTest, PlaysAndRecordsOnTheNullDevice) {
  AudioStreamParams params;
  params.sampleRate = GetParam();
  // A 10 ms period and a half-second buffer at each rate, e.g. 80 and 4000 samples at 8000
  // samples/s.
  params.periodSamples = GetParam() / 100;
  params.bufferSamples = GetParam() / 2;
  std::string error;
  auto playback = OpenAlsaPlayback("korvo_null", params, &error);
  ASSERT_NE(playback, nullptr) << error;
  ASSERT_EQ(playback->Start(), 0);
  const int space = playback->Space();
  ASSERT_GT(space, 0);
  std::vector<int16_t> tone = Sine(space, 8000, 440, GetParam());
  EXPECT_EQ(playback->Write(tone.data(), space), space);
  EXPECT_GE(playback->Delay(), 0);

  auto capture = OpenAlsaCapture("korvo_null", params, &error);
  ASSERT_NE(capture, nullptr) << error;
  ASSERT_EQ(capture->Start(), 0);
  std::vector<int16_t> block(static_cast<size_t>(params.periodSamples), 1);
  int got = 0;
  // Polls up to 500 times, 10 ms apart, since the non-blocking read returns 0 until a period is
  // ready.
  for (int tries = 0; tries < 500 && got == 0; ++tries, SleepMs(10)) got = capture->Read(block.data(), params.periodSamples);
  // ALSA's null device hands out the frames without writing them.
  EXPECT_GT(got, 0);
  EXPECT_LE(got, params.periodSamples);
}

INSTANTIATE_TEST_SUITE_P(Rates, AlsaRateTest, ::testing::Values(8000, 11025, 16000, 22050, 32000, 44100));

TEST_F(AlsaDeviceTest, FileDeviceKeepsWhatIsPlayedAndRecordsItsFile) {
  // record.raw must exist before the capture opens, so it is written first.
  const std::vector<int16_t> recorded = Sine(3200, 8000, 700, 32000);
  {
    std::ofstream raw(dir_.File("record.raw"), std::ios::binary);
    raw.write(reinterpret_cast<const char*>(recorded.data()), static_cast<std::streamsize>(recorded.size() * 2));
  }
  AudioStreamParams params;
  std::string error;
  {
    auto playback = OpenAlsaPlayback("korvo_file", params, &error);
    ASSERT_NE(playback, nullptr) << error;
    ASSERT_EQ(playback->Start(), 0);
    const std::vector<int16_t> played = Sine(640, 8000, 300, 32000);
    int written = 0;
    // Write may take only part of the block, so the rest is written again until all 640 samples
    // are in.
    for (int tries = 0; tries < 500 && written < 640; ++tries, SleepMs(10)) {
      const int n = playback->Write(played.data() + written, 640 - written);
      ASSERT_GE(n, 0);
      written += n;
    }
    ASSERT_EQ(written, 640);
  }
  // What reached the device is in the file once the device is closed.
  std::ifstream raw(dir_.File("play.raw"), std::ios::binary);
  std::vector<int16_t> kept(640);
  // 640 samples are 1280 bytes of 16-bit data.
  raw.read(reinterpret_cast<char*>(kept.data()), 1280);
  ASSERT_EQ(raw.gcount(), 1280);
  EXPECT_EQ(kept, Sine(640, 8000, 300, 32000));

  auto capture = OpenAlsaCapture("korvo_file", params, &error);
  ASSERT_NE(capture, nullptr) << error;
  ASSERT_EQ(capture->Start(), 0);
  std::vector<int16_t> got;
  std::vector<int16_t> block(320);
  // Blocks of up to 320 samples are gathered until at least 960 samples have come in.
  for (int tries = 0; tries < 500 && got.size() < 960; ++tries, SleepMs(5)) {
    const int n = capture->Read(block.data(), 320);
    ASSERT_GE(n, 0);
    got.insert(got.end(), block.begin(), block.begin() + n);
  }
  ASSERT_GE(got.size(), 960u);
  for (size_t i = 0; i < 960; ++i) ASSERT_EQ(got[i], recorded[i]) << "sample " << i;
}

TEST_F(AlsaDeviceTest, RecordingGoesOnWithTheFallbackWhenTheDeviceIsUnplugged) {
  ListTestDevices();
  AudioCapture capture;
  // The headset is selected by its listed description.
  ASSERT_EQ(capture.SelectByName(kHeadset), 0);
  ASSERT_EQ(capture.Open(32000, 320, 500), 0) << capture.lastError();
  int16_t block[320];
  int blocks = 0;
  for (int tries = 0; tries < 1000 && blocks < 5; ++tries, SleepMs(2)) {
    if (capture.Read(block, 320) > 0) ++blocks;
  }
  ASSERT_EQ(blocks, 5);
  EXPECT_GT(capture.Level(), -1500) << "the headset records a tone";

  Unplug();
  int result = 0;
  // Reads go on until the loss shows as kCaptureNotOpen; reads before then may still return data.
  for (int tries = 0; tries < 1000 && result != kCaptureNotOpen; ++tries, SleepMs(2)) result = capture.Read(block, 320);
  ASSERT_EQ(result, kCaptureNotOpen);
  // The single unplug is counted exactly once.
  EXPECT_EQ(capture.devicesLost(), 1);

  // The media pump opens the capture again, as it does after any failure.
  ASSERT_EQ(capture.Open(32000, 320, 500), 0) << capture.lastError();
  // The listing no longer holds the headset, so the reopened capture delivers blocks from the
  // fallback device.
  blocks = 0;
  for (int tries = 0; tries < 1000 && blocks < 3; ++tries, SleepMs(2)) {
    if (capture.Read(block, 320) > 0) ++blocks;
  }
  EXPECT_EQ(blocks, 3);
  // The configured name is left for the device check to find missing.
  std::string name = kHeadset;
  // -1 reports the configured device as missing, and the name is replaced by the fallback's, the
  // null device.
  EXPECT_EQ(AudioCapture::FindInputOrFallback(&name), -1);
  EXPECT_EQ(name, kNullPcm);
}

TEST_F(AlsaDeviceTest, AnUnpluggedDeviceDoesNotOpenWithoutAnEarlierLoss) {
  ListTestDevices();
  AudioCapture capture;
  ASSERT_EQ(capture.SelectByName(kHeadset), 0);
  Unplug();
  // Without an earlier loss, opening a missing device fails instead of falling back, and says why.
  EXPECT_EQ(capture.Open(32000, 320, 500), -1);
  EXPECT_FALSE(capture.lastError().empty());
}

TEST_F(AlsaDeviceTest, PlaybackReportsAnUnpluggedDevice) {
  std::string error;
  auto playback = OpenAlsaPlayback("korvo_unplug", AudioStreamParams{}, &error);
  ASSERT_NE(playback, nullptr) << error;
  ASSERT_EQ(playback->Start(), 0);
  std::vector<int16_t> silence(320, 0);
  ASSERT_GT(playback->Write(silence.data(), 320), 0);
  Unplug();
  int result = 0;
  // Space or Write may still succeed for a while after the unplug; the loop stops at the first -1.
  for (int tries = 0; tries < 500 && result >= 0; ++tries, SleepMs(2)) {
    result = playback->Space();
    if (result > 0) result = playback->Write(silence.data(), std::min(result, 320));
  }
  EXPECT_EQ(result, -1);
}

}  // namespace
