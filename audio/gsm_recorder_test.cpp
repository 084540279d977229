/*
 * Records a tone through GsmRecorder and checks the file three ways: its header bytes, a decode
 * with the program's own WAV decoder, and the durations that sox and ffprobe report when they are
 * installed. The other tests cover one recording at a time, a recording stopped before its first
 * full block, and a file that cannot be created.
 */
#include "audio/gsm_recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/audio_test_util.h"
#include "audio/wav_decoder.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before the 24-bit shift so the shift stays in unsigned range.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// What a command prints, trimmed.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Ten seconds of a tone captured in 10 ms blocks at 32000 per second.
void RecordTenSeconds(GsmRecorder& recorder) {
  // 320000 samples at 32000 per second make ten seconds, written as 1000 pieces of 320 samples,
  // which is 10 ms each.
  const std::vector<int16_t> tone = Sine(320000, 12000, 440, 32000);
  for (size_t at = 0; at < tone.size(); at += 320) ASSERT_EQ(recorder.Write(tone.data() + at, 320, 32000), 0);
}

TEST(GsmRecorderTest, TenSecondsMakeTwoHundredFiftyBlocks) {
  TempDir dir;
  const std::string path = dir.File("ten.wav");
  GsmRecorder recorder;
  ASSERT_EQ(recorder.Start(path), 0);
  EXPECT_EQ(recorder.Start(dir.File("other.wav")), -1) << "one recording at a time";
  RecordTenSeconds(recorder);
  recorder.Stop();
  // Ten seconds at 8000 per second is 80000 samples, and at 320 per block that is 250 blocks.
  EXPECT_EQ(recorder.blocks(), 250u);

  const std::vector<uint8_t> file = ReadBytes(path);
  // 48 header bytes plus 250 * 65 = 16250 data bytes.
  ASSERT_EQ(file.size(), 16298u);
  EXPECT_EQ(Le32At(file, 4), 16290u);
  EXPECT_EQ(Le32At(file, 16), 20u);
  EXPECT_EQ(file[20] | (file[21] << 8), 0x31);
  EXPECT_EQ(Le32At(file, 44), 16250u);
  EXPECT_EQ(std::string(file.begin() + 40, file.begin() + 44), "data");
  EXPECT_EQ(WavDurationMs(path), 10000);

  // Our own decoder hears the tone back.
  std::vector<int16_t> samples;
  int rate = 0;
  ASSERT_EQ(DecodeWavToMono(file.data(), file.size(), &samples, &rate), kWavOk);
  EXPECT_EQ(rate, 8000);
  EXPECT_EQ(samples.size(), 80000u);
  // Leaves the first second, 8000 samples, out of the loudness check.
  EXPECT_GT(Rms(samples.data() + 8000, samples.size() - 8000), 5000);
}

TEST(GsmRecorderTest, OtherProgramsReadTheRecordingAtItsLength) {
  if (std::system("command -v sox >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sox or ffprobe is not installed";
  }
  TempDir dir;
  const std::string path = dir.File("ten.wav");
  GsmRecorder recorder;
  ASSERT_EQ(recorder.Start(path), 0);
  RecordTenSeconds(recorder);
  recorder.Stop();
  EXPECT_EQ(Output("sox --i -D " + path + " 2>/dev/null"), "10.000000");
  const std::string probed =
      Output("ffprobe -v error -show_entries stream=codec_name,duration -of csv=p=0 " + path);
  EXPECT_EQ(probed, "gsm_ms,10.000000");
}

TEST(GsmRecorderTest, AStoppedAtOnceRecordingKeepsZeroLengths) {
  TempDir dir;
  const std::string path = dir.File("empty.wav");
  GsmRecorder recorder;
  ASSERT_EQ(recorder.Start(path), 0);
  const std::vector<int16_t> short_(300);
  // 300 samples at 32000 are far fewer than the 320 a block needs at 8000, so no block is written
  // and Stop leaves the header as Start wrote it.
  ASSERT_EQ(recorder.Write(short_.data(), 300, 32000), 0);  // less than one block
  recorder.Stop();
  const std::vector<uint8_t> file = ReadBytes(path);
  ASSERT_EQ(file.size(), 48u);
  EXPECT_EQ(Le32At(file, 4), 0u);
  EXPECT_EQ(Le32At(file, 44), 0u);
  // After Stop, file_ is null again, so Write refuses.
  EXPECT_EQ(recorder.Write(short_.data(), 300, 32000), -1) << "nothing records after Stop";
}

TEST(GsmRecorderTest, AFileThatCannotBeCreatedIsReported) {
  GsmRecorder recorder;
  EXPECT_EQ(recorder.Start("/nonexistent-folder/x.wav"), -1);
  EXPECT_FALSE(recorder.recording());
}

}  // namespace
