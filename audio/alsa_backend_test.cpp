// Runs only where a sound card (or sound server) answers on ALSA's
// "default" device; elsewhere every test here is skipped.

#include "audio/alsa_backend.h"

#include <gtest/gtest.h>

#include "audio/audio_capture.h"
#include "audio/audio_output.h"

namespace {

// Descriptions are checked on whatever is listed; only the expectation of a non-empty list needs a
// working default device, hence the late skip.
TEST(AlsaBackend, ListsDevicesWithDescriptions) {
  std::vector<RawAudioDevice> devices;
  AlsaListDevices(AudioDirection::kPlayback, &devices);
  for (const RawAudioDevice& d : devices) {
    EXPECT_FALSE(d.address.empty());
    EXPECT_FALSE(d.description.empty());
  }
  if (!AlsaDefaultDeviceOpens(AudioDirection::kPlayback)) GTEST_SKIP() << "no ALSA playback device";
  EXPECT_FALSE(devices.empty());
}

TEST(AlsaBackend, PlaysThroughTheDefaultDevice) {
  if (!AlsaDefaultDeviceOpens(AudioDirection::kPlayback)) GTEST_SKIP() << "no ALSA playback device";
  AudioDeviceInfo device;
  device.kind = AudioDeviceKind::kAlsa;
  device.address = "default";
  AudioStreamParams params;
  params.bufferSamples = 1280;
  std::string error;
  auto stream = OpenPlaybackStream(device, params, &error);
  ASSERT_NE(stream, nullptr) << error;
  ASSERT_EQ(stream->Start(), 0);
  // The whole free space is written at once; Write may take less, so only a positive count is
  // expected.
  const int space = stream->Space();
  ASSERT_GT(space, 0);
  std::vector<int16_t> silence(static_cast<size_t>(space), 0);
  EXPECT_GT(stream->Write(silence.data(), space), 0);
  EXPECT_GE(stream->Delay(), 0);
}

TEST(AlsaBackend, CapturesFromTheDefaultDevice) {
  if (!AlsaDefaultDeviceOpens(AudioDirection::kCapture)) GTEST_SKIP() << "no ALSA capture device";
  AudioDeviceInfo device;
  device.kind = AudioDeviceKind::kAlsa;
  device.address = "default";
  AudioStreamParams params;
  std::string error;
  auto stream = OpenCaptureStream(device, params, &error);
  ASSERT_NE(stream, nullptr) << error;
  ASSERT_EQ(stream->Start(), 0);
  int16_t block[320];
  // The stream is non-blocking, so 0 samples right after the start is a valid result.
  EXPECT_GE(stream->Read(block, 320), 0);
}

}  // namespace
