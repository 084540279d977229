// The engine's voice recorder: the microphone into an MS-GSM file while no
// call runs, read back by the program's own decoder and by sox and ffprobe.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "audio/audio_capture.h"
#include "audio/audio_test_util.h"
#include "audio/gsm_recorder.h"
#include "audio/wav_decoder.h"
#include "engine/audio_bridge.h"
#include "engine/text_services_test_util.h"

namespace {

using text_test::TextClient;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian 32-bit value. The top byte is widened first, so shifting it by 24 stays
// unsigned.
uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Runs a shell command and parses the first line of its output as a number. It returns -1 when the
// pipe cannot open or nothing is printed.
double Probe(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[128] = {};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  pclose(pipe);
  return read ? std::atof(buffer) : -1;
}

TEST(VoiceRecordingTest, RecordsTheMicrophoneWithoutACall) {
  TempDir dir;
  ASSERT_TRUE(WriteWav(dir.File("voice.wav"), 32000, Sine(32000 * 10, 12000, 440, 32000)));
  TextClient alice{"1000001"};
  // The capture device named "file:" plus a path reads that WAV in place of a microphone, so the
  // recording holds known audio.
  ASSERT_EQ(alice.phone.capture().SelectByName("file:" + dir.File("voice.wav")), 0);
  alice.Open();
  AudioBridge& audio = alice.phone.audio();
  const std::string path = dir.File("greeting.wav");
  ASSERT_EQ(audio.StartVoiceRecording(path), 0);
  EXPECT_TRUE(audio.voiceRecording());
  EXPECT_EQ(audio.StartVoiceRecording(dir.File("second.wav")), -1) << "one recording at a time";
  SleepMs(2000);
  audio.StopVoiceRecording();
  EXPECT_FALSE(audio.voiceRecording());
  audio.StopVoiceRecording();  // nothing records: nothing happens

  const std::vector<uint8_t> file = ReadBytes(path);
  ASSERT_GT(file.size(), static_cast<size_t>(kGsmRecorderHeaderBytes));
  const size_t blocks = (file.size() - kGsmRecorderHeaderBytes) / kGsmBlockBytes;
  // A trailing partial block would make blocks round down, and this size would then differ.
  EXPECT_EQ(file.size(), kGsmRecorderHeaderBytes + blocks * kGsmBlockBytes) << "whole blocks only";
  // The RIFF size at offset 4 covers everything after its own 8 bytes. Offset 44 holds the data
  // length, which is the bytes after the recorder's header.
  EXPECT_EQ(Le32At(file, 4), file.size() - 8);
  EXPECT_EQ(Le32At(file, 44), file.size() - kGsmRecorderHeaderBytes);
  // Two seconds are 50 blocks; the capture starts with the pump's wake-up
  // and a loaded machine may lag, so the bounds are wide.
  EXPECT_GE(blocks, 25u);
  EXPECT_LE(blocks, 60u);
  const int64_t ms = WavDurationMs(path);
  // Each block is 40 ms: 50 blocks make the two seconds.
  EXPECT_EQ(ms, static_cast<int64_t>(blocks) * 40);

  std::vector<int16_t> samples;
  int rate = 0;
  ASSERT_EQ(DecodeWavToMono(file.data(), file.size(), &samples, &rate), kWavOk);
  EXPECT_EQ(rate, 8000);
  EXPECT_EQ(samples.size(), blocks * kGsmBlockSamples);

  // The external readers run only when both ffprobe and sox are found. Single quotes keep the path
  // one shell word, and the 50 ms tolerance allows for their rounding.
  if (std::system("command -v ffprobe >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") == 0) {
    const std::string quoted = "'" + path + "'";
    EXPECT_NEAR(Probe("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted) * 1000,
                static_cast<double>(ms), 50);
    EXPECT_NEAR(Probe("sox --i -D " + quoted + " 2>/dev/null") * 1000, static_cast<double>(ms), 50);
  }
}

}  // namespace
