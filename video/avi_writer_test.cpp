/*
 * Writes messages with WriteTestMessage and checks them from several sides: read back sample by
 * sample with AviReader, at raw byte offsets, through ffprobe when it is installed, and after
 * CorrectFrameRate rewrites the video rate. Each test writes message.avi in the folder
 * MakeTestFolder("avi") gives its fixture.
 */
#include "video/avi_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/test_folder_test_util.h"
#include "video/avi_check.h"
#include "video/avi_frame_rate.h"
#include "video/avi_reader.h"
#include "video/avi_test_util.h"

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AviWriterTest : public ::testing::Test {
 protected:
  std::string folder_ = MakeTestFolder("avi");
  std::string path_ = folder_ + "/message.avi";
};

TEST_F(AviWriterTest, WhatIsWrittenReadsBackSampleBySample) {
  // 25 frames and 63 blocks interleave by time; the key frames are 0, 10 and 20.
  ASSERT_EQ(WriteTestMessage(path_, 25, 63), 0);
  AviReader reader;
  ASSERT_EQ(reader.Open(path_), kAviReadOk);
  EXPECT_TRUE(reader.indexUsed());
  ASSERT_EQ(reader.streamCount(), 2);
  const AviStream& video = reader.stream(0);
  EXPECT_EQ(video.header.type, kFourCcVideo);
  EXPECT_EQ(video.header.handler, kFourCcVp31);
  EXPECT_EQ(video.header.scale, 1u);
  EXPECT_EQ(video.header.rate, 10u);
  // A length of 25 shows Close patched the video strh, which held 0 until then.
  EXPECT_EQ(video.header.length, 25u);
  EXPECT_EQ(video.header.quality, -1);
  EXPECT_EQ(video.bitmap.width, 176);
  EXPECT_EQ(video.bitmap.height, 144);
  EXPECT_EQ(video.bitmap.planes, 1);
  EXPECT_EQ(video.bitmap.compression, kFourCcVp31);
  const AviStream& audio = reader.stream(1);
  EXPECT_EQ(audio.header.type, kFourCcAudio);
  EXPECT_EQ(audio.header.scale, 320u);
  EXPECT_EQ(audio.header.rate, 8000u);
  EXPECT_EQ(audio.header.sampleSize, 65u);
  EXPECT_EQ(audio.header.length, 63u);
  EXPECT_EQ(audio.header.suggestedBufferSize, 10000u);
  EXPECT_EQ(audio.wave.formatTag, 0x0031);
  EXPECT_EQ(audio.wave.channels, 1);
  EXPECT_EQ(audio.wave.blockAlign, 65);
  EXPECT_EQ(audio.format.size(), 20u);

  ASSERT_EQ(reader.sampleCount(0), 25u);
  ASSERT_EQ(reader.sampleCount(1), 63u);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(reader.ReadSample(0, i, &bytes), static_cast<int>(TestFrame(i).size())) << i;
    EXPECT_EQ(bytes, TestFrame(i)) << i;
    EXPECT_EQ(reader.sample(0, i)->keyFrame, i % 10 == 0) << i;
    // The last key frame at or before i is i rounded down to a multiple of ten, e.g. 17 gives 10.
    EXPECT_EQ(reader.KeyFrameAtOrBefore(0, i), static_cast<size_t>(i / 10 * 10)) << i;
  }
  for (int i = 0; i < 63; ++i) {
    ASSERT_EQ(reader.ReadSample(1, i, &bytes), 65);
    EXPECT_EQ(bytes, TestBlock(i));
  }
  // 2500 equals 25 frames of 100 ms at 10 frames per second.
  EXPECT_EQ(CheckVideoMessage(reader), 2500);
}

TEST_F(AviWriterTest, HeadersSitAtTheOffsetsTheFrameRateFixUpUses) {
  ASSERT_EQ(WriteTestMessage(path_, 3, 3), 0);
  const auto bytes = FileBytes(path_);
  ASSERT_GE(bytes.size(), 256u);
  EXPECT_EQ(std::string(bytes.begin() + kFirstStreamTypeOffset, bytes.begin() + kFirstStreamTypeOffset + 8),
            "vidsVP31");
  EXPECT_EQ(AviLe32(bytes.data() + kFirstStreamScaleOffset), 1u);
  EXPECT_EQ(AviLe32(bytes.data() + kFirstStreamRateOffset), 10u);
  // A RIFF length equal to the file size less its 8-byte header shows the patch came after the
  // index was appended.
  EXPECT_EQ(AviLe32(bytes.data() + 4), bytes.size() - 8);  // RIFF length
}

TEST_F(AviWriterTest, CreateReplacesAnOldFileAndRefusesAnUnusableAudioFormat) {
  { std::ofstream(path_) << std::string(5000, 'x'); }
  AviWriter writer;
  AviAudioStream noFormat = GsmAudioStream();
  // Ten bytes are fewer than the 16 a wave format needs, so Create refuses before touching the
  // file.
  noFormat.waveFormat.resize(10);
  EXPECT_EQ(writer.Create(path_, AviVideoStream{}, noFormat), kAviWriteBadFormat);
  EXPECT_FALSE(writer.isOpen());
  ASSERT_EQ(writer.Create(path_, AviVideoStream{}, GsmAudioStream()), 0);
  EXPECT_EQ(writer.Close(), 0);
  EXPECT_LT(std::filesystem::file_size(path_), 5000u);
  // After Close, AppendChunk returns kAviWriteNotOpen before looking at the data, so the null
  // pointer is never read.
  EXPECT_EQ(writer.AddVideoFrame(nullptr, 0, true), kAviWriteNotOpen);
}

TEST_F(AviWriterTest, CreateInAMissingFolderFailsAndLeavesNothingOpen) {
  AviWriter writer;
  // fopen fails in a folder that does not exist, and Create returns kAviWriteIoError with nothing
  // open.
  EXPECT_EQ(writer.Create(folder_ + "/no/such/folder.avi", AviVideoStream{}, GsmAudioStream()), kAviWriteIoError);
  EXPECT_FALSE(writer.isOpen());
}

// An independent reader sees a VP31 video stream and MS-GSM audio.
TEST_F(AviWriterTest, FfprobeReadsTheStreams) {
  if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  // 30 frames at 10 per second and 75 blocks of 320 samples at 8000 per second both last 3 s.
  ASSERT_EQ(WriteTestMessage(path_, 30, 75), 0);
  auto video = ProbeStream(path_, "v:0");
  EXPECT_EQ(video["codec_name"], "vp3");
  EXPECT_EQ(video["codec_tag_string"], "VP31");
  EXPECT_EQ(video["width"], "176");
  EXPECT_EQ(video["height"], "144");
  EXPECT_EQ(video["r_frame_rate"], "10/1");
  EXPECT_EQ(video["nb_frames"], "30");
  auto audio = ProbeStream(path_, "a:0");
  EXPECT_EQ(audio["codec_name"], "gsm_ms");
  EXPECT_EQ(audio["sample_rate"], "8000");
  EXPECT_EQ(audio["channels"], "1");
}

// 80 frames in 10 s of audio: each frame lasts 125 ms, 8 frames per second.
TEST_F(AviWriterTest, FfprobeSeesTheCorrectedFrameRate) {
  if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  ASSERT_EQ(WriteTestMessage(path_, 80, 250), 0);
  ASSERT_EQ(CorrectFrameRate(path_, {250, 640, 8000, 80}), 0);
  AviReader reader;
  ASSERT_EQ(reader.Open(path_), kAviReadOk);
  // 125000 / 1000000 s is 125 ms a frame, which ffprobe reports below as 8/1.
  EXPECT_EQ(reader.stream(0).header.scale, 125000u);
  EXPECT_EQ(reader.stream(0).header.rate, 1000000u);
  // 10000 equals 80 frames of 125 ms, the same as 250 blocks of 320 samples at 8000 per second.
  EXPECT_EQ(CheckVideoMessage(reader), 10000);
  EXPECT_EQ(ProbeStream(path_, "v:0")["r_frame_rate"], "8/1");
}

}  // namespace
