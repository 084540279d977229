/*
 * Tests the frame-rate correction in two ways. A table of recorded lengths is checked against the
 * expected scale. A written message is corrected on disk and read back with AviReader, and a
 * non-AVI file and a missing path are also tried.
 */
#include "video/avi_frame_rate.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/test_folder_test_util.h"
#include "video/avi_reader.h"
#include "video/avi_test_util.h"

namespace {

TEST(AviFrameRate, ScaleFollowsTheAudioClock) {
  struct Case {
    const char* name;
    RecordedLength length;
    uint32_t scale;
  };
  const Case cases[] = {
      // 250 GSM blocks of 40 ms = 10 s.
      {"80 frames in 10 s play at 8 per second", {250, 640, 8000, 80}, 125000},
      {"100 frames in 10 s keep the nominal rate", {250, 640, 8000, 100}, 0},
      {"5 % slow is still nominal", {250, 640, 8000, 96}, 0},
      {"5 % fast is still nominal", {250, 640, 8000, 105}, 0},
      {"just outside 5 % is corrected", {250, 640, 8000, 106}, 94339},
      {"no frames keep the nominal rate", {250, 640, 8000, 0}, 0},
      // Without audio there is no clock to correct by; a scale of 0 would
      // leave a file no player can time.
      {"no audio keeps the nominal rate", {0, 640, 8000, 80}, 0},
      {"a very long frame keeps only 24 bits", {1000000, 640, 8000, 1}, static_cast<uint32_t>(40000000000ull & 0xFFFFFF)},
  };
  // The case name is printed on failure, so a wrong row can be told apart from the others.
  for (const Case& c : cases) EXPECT_EQ(CorrectedVideoScale(c.length), c.scale) << c.name;
}

TEST(AviFrameRate, RewritesOnlyAVp31FirstStream) {
  const std::string folder = MakeTestFolder("avi-rate");
  const std::string message = folder + "/m.avi";
  // The arguments are 80 video frames and 250 audio blocks, matching the 10 s length passed to
  // CorrectFrameRate below.
  ASSERT_EQ(WriteTestMessage(message, 80, 250), 0);
  ASSERT_EQ(CorrectFrameRate(message, {250, 640, 8000, 80}), 0);
  AviReader reader;
  ASSERT_EQ(reader.Open(message), kAviReadOk);
  EXPECT_EQ(reader.stream(0).header.scale, 125000u);
  EXPECT_EQ(reader.stream(0).header.rate, 1000000u);
  // Only the header is patched, so the frame count read back stays at 80.
  EXPECT_EQ(reader.sampleCount(0), 80u);

  // Any other file keeps its bytes.
  const std::string other = folder + "/other.bin";
  const std::string text(300, 'z');
  { std::ofstream(other, std::ios::binary) << text; }
  // The file holds 300 bytes, so the 256-byte read succeeds, but the type check fails and the
  // result is 0.
  EXPECT_EQ(CorrectFrameRate(other, {250, 640, 8000, 80}), 0);
  std::ifstream in(other, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);

  // A scale of 125000 is due, so the open is attempted and its failure gives -1.
  EXPECT_EQ(CorrectFrameRate(folder + "/missing.avi", {250, 640, 8000, 80}), -1);
}

}  // namespace
