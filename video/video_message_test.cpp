#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "audio/audio_devices.h"
#include "audio/audio_output.h"
#include "audio/audio_test_util.h"
#include "audio/codec_coder.h"
#include "audio/codec_table.h"
#include "audio/wav_file.h"
#include "video/avi_check.h"
#include "video/avi_reader.h"
#include "video/avi_test_util.h"
#include "video/video_message_player.h"
#include "video/video_message_recorder.h"

namespace {

constexpr int kCaptureRate = 32000;
constexpr int kBlock = 320;  // 10 ms

// Feeds `seconds` of a 440 Hz tone in 10 ms blocks and a frame every
// `frameEveryMs`, as the capture threads would.
void Record(VideoMessageRecorder& recorder, int seconds, int frameEveryMs) {
  std::vector<int16_t> block(kBlock);
  int sample = 0;
  int frame = 0;
  for (int ms = 0; ms < seconds * 1000; ms += 10) {
    for (int16_t& s : block) s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * sample++ / kCaptureRate));
    recorder.AddAudio(block.data(), kBlock);
    if (ms >= frame * frameEveryMs) {
      const auto f = TestFrame(frame);
      recorder.AddVideoFrame(f.data(), f.size(), frame % 10 == 0);
      ++frame;
    }
  }
}

TEST(VideoMessageAudio, CodecOfTheSettingAsStored) {
  struct Case {
    int setting, stored;
  };
  // GSM in standard framing and G.729 (no wave format) become MS-GSM.
  for (const Case& c : {Case{0, 0}, Case{8, 0}, Case{9, 0}, Case{10, 10}, Case{3, 3}, Case{-1, 0}, Case{12, 0}}) {
    EXPECT_EQ(VideoMessageAudioCodec(c.setting), c.stored) << c.setting;
  }
}

class VideoMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAudioDeviceListerForTesting([](AudioDirection, std::vector<RawAudioDevice>*) {}); }
  void TearDown() override { SetAudioDeviceListerForTesting(nullptr); }
  std::string Message() const { return dir_.File("message.avi"); }
  TempDir dir_;
};

TEST_F(VideoMessageTest, RecordingWithCodec8StoresMsGsmBlocksAndFixesTheFrameRate) {
  VideoMessageRecorder recorder;
  ASSERT_EQ(recorder.Start(Message(), 8, kCaptureRate), 0);
  EXPECT_EQ(recorder.Start(Message(), 8, kCaptureRate), -1);  // one at a time
  Record(recorder, 4, 125);                                    // 8 frames per second
  EXPECT_EQ(recorder.recordedMs(), 4000);
  ASSERT_EQ(recorder.Stop(), 0);
  EXPECT_EQ(recorder.Stop(), -1);
  recorder.AddVideoFrame(TestFrame(0).data(), TestFrame(0).size(), true);  // after the end: dropped

  AviReader reader;
  ASSERT_EQ(reader.Open(Message()), kAviReadOk);
  const AviStream& audio = reader.stream(1);
  EXPECT_EQ(audio.wave.formatTag, 0x0031);
  EXPECT_EQ(audio.wave.blockAlign, 65);
  EXPECT_EQ(reader.sampleCount(1), 100u);  // 4 s of 40 ms blocks
  EXPECT_EQ(reader.sampleCount(0), 32u);
  EXPECT_EQ(reader.stream(0).header.scale, 125000u);
  EXPECT_EQ(reader.stream(0).header.rate, 1000000u);
  EXPECT_EQ(CheckVideoMessage(reader), 4000);

  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // An independent decoder takes the audio without a complaint.
  EXPECT_EQ(CommandOutput("ffmpeg -v error -i '" + Message() + "' -map 0:a -f null - 2>&1"), "");
  EXPECT_EQ(ProbeStream(Message(), "a:0")["codec_name"], "gsm_ms");
}

// The audio stream's format chunk of the file at path (the second "strf").
std::string AudioFormatChunk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const size_t video = bytes.find("strf");
  const size_t audio = video == std::string::npos ? video : bytes.find("strf", video + 4);
  if (audio == std::string::npos || audio + 8 > bytes.size()) return {};
  const uint32_t length = AviLe32(reinterpret_cast<const uint8_t*>(bytes.data() + audio + 4));
  return bytes.substr(audio + 8, length);
}

// Speex messages store the codec's wave format as it is, 114 extra bytes
// starting with the 16-bit value 1 before the Speex stream header: what the
// players of other clients open their decoder with. ffmpeg's own Speex
// decoder wants the stream header first and refuses these files (and with
// it ffprobe, which cannot be told another decoder); its libspeex decoder
// reads the stream header's fields from the rate and decodes every block.
TEST_F(VideoMessageTest, SpeexRecordingsKeepTheCodecsFormatAndDecodeInLibspeex) {
  for (int codec = 3; codec <= 7; ++codec) {
    if (!CodecUsable(codec)) continue;
    const CodecRow& row = *CodecRowAt(codec);
    const std::string path = dir_.File("speex" + std::to_string(codec) + ".avi");
    VideoMessageRecorder recorder;
    ASSERT_EQ(recorder.Start(path, codec, kCaptureRate), 0) << codec;
    Record(recorder, 2, 100);
    ASSERT_EQ(recorder.Stop(), 0) << codec;

    uint8_t format[kCodecWaveFormatMaxBytes];
    const int formatBytes = CodecWaveFormatBytes(codec, format, sizeof format);
    EXPECT_EQ(AudioFormatChunk(path), std::string(reinterpret_cast<const char*>(format), formatBytes)) << codec;
    AviReader reader;
    ASSERT_EQ(reader.Open(path), kAviReadOk) << codec;
    EXPECT_EQ(reader.stream(1).wave.formatTag, 0xA109) << codec;
    const size_t blocks = static_cast<size_t>(2000 / row.frameMs);
    EXPECT_EQ(reader.sampleCount(1), blocks) << codec;
    EXPECT_EQ(CheckVideoMessage(reader), 2000) << codec;

    if (!HaveTool("ffmpeg")) continue;
    const std::string pcm = CommandOutput("ffmpeg -v error -c:a libspeex -i '" + path +
                                          "' -map 0:a -f s16le -ac 1 - 2>/dev/null");
    const size_t expected = blocks * static_cast<size_t>(row.pcmBytesPerFrame);
    EXPECT_NEAR(static_cast<double>(pcm.size()), static_cast<double>(expected), row.pcmBytesPerFrame) << codec;
    EXPECT_EQ(CommandOutput("ffmpeg -v error -c:a libspeex -i '" + path + "' -map 0:a -f null - 2>&1"), "") << codec;
  }
}

TEST_F(VideoMessageTest, StartFailsCleanlyWhereNoFileCanBeMade) {
  VideoMessageRecorder recorder;
  EXPECT_EQ(recorder.Start(dir_.File("no/such/folder/m.avi"), 0, kCaptureRate), -1);
  EXPECT_FALSE(recorder.recording());
  EXPECT_EQ(recorder.Stop(), -1);
}

// The player shows every frame once, in order, when the audio heard has
// reached its time, and plays the whole sound.
TEST_F(VideoMessageTest, PlaybackIsClockedByItsAudio) {
  {
    VideoMessageRecorder recorder;
    ASSERT_EQ(recorder.Start(Message(), 0, kCaptureRate), 0);
    Record(recorder, 2, 100);
    ASSERT_EQ(recorder.Stop(), 0);
  }
  AudioOutputOptions options;
  options.label = "videomsg";
  AudioOutput output(options);
  ASSERT_EQ(output.SelectByName("file:" + dir_.File("out.wav")), 0);
  VideoMessagePlayer player(output);
  std::mutex lock;
  std::vector<std::pair<uint32_t, int64_t>> shown;  // frame, audio heard then
  std::vector<bool> keys;
  ASSERT_EQ(player.Play(Message(),
                        [&](const std::vector<uint8_t>& frame, bool key, uint32_t number) {
                          std::lock_guard<std::mutex> hold(lock);
                          EXPECT_EQ(frame, TestFrame(static_cast<int>(number)));
                          shown.emplace_back(number, player.heardMs());
                          keys.push_back(key);
                        }),
            0);
  EXPECT_EQ(player.Pause(-1), 1);
  EXPECT_EQ(player.Pause(0), 0);
  for (int i = 0; i < 3000 && player.playing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(player.playing());
  player.Stop();
  EXPECT_EQ(player.Progress(), -1);
  EXPECT_EQ(player.Pause(1), -1);

  std::lock_guard<std::mutex> hold(lock);
  ASSERT_EQ(shown.size(), 20u);
  for (uint32_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].first, i);
    EXPECT_GE(shown[i].second, static_cast<int64_t>(i) * 100) << "frame " << i << " shown before its time";
    EXPECT_EQ(keys[i], i % 10 == 0);
  }
  WavReader heard;
  ASSERT_EQ(heard.Open(dir_.File("out-videomsg.wav")), 0);
  EXPECT_EQ(heard.layout().format.sampleRate, 8000u);
  EXPECT_GE(heard.samplesLeft(), 16000u);  // all 2 s of the message
}

TEST_F(VideoMessageTest, OnlyVideoMessagesArePlayed) {
  AudioOutput output;
  VideoMessagePlayer player(output);
  EXPECT_EQ(player.Play(dir_.File("missing.avi"), nullptr), -1);
  AviWriter writer;
  AviVideoStream large;
  large.width = 352;
  large.height = 288;
  ASSERT_EQ(writer.Create(Message(), large, GsmAudioStream()), 0);
  ASSERT_EQ(writer.Close(), 0);
  EXPECT_EQ(player.Play(Message(), nullptr), -1);
  EXPECT_FALSE(player.playing());
}

}  // namespace
