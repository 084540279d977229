#include "video/call_picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/test_folder_test_util.h"

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 3 x 2 pixels, each of its own colour: the row padding and the row order
// both show.
std::vector<uint8_t> SmallPicture() {
  return {10, 20, 30, 40, 50, 60, 70, 80, 90,  // top row
          11, 21, 31, 41, 51, 61, 71, 81, 91};
}

}  // namespace

TEST(CallPicture, OwnPictureTakesHalfOfTheChosenQuarter) {
  struct Case {
    const char* name;
    int width, height;
    PipQuarter quarter;
    PictureRect expected;
  } cases[] = {
      {"top left", 352, 288, PipQuarter::kTopLeft, {0, 0, 176, 144}},
      {"top right", 352, 288, PipQuarter::kTopRight, {176, 0, 176, 144}},
      {"bottom left", 352, 288, PipQuarter::kBottomLeft, {0, 144, 176, 144}},
      {"bottom right", 352, 288, PipQuarter::kBottomRight, {176, 144, 176, 144}},
      {"odd sizes leave the extra pixel to the peer", 265, 217, PipQuarter::kBottomRight, {133, 109, 132, 108}},
      {"empty area", 0, 0, PipQuarter::kBottomRight, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(PipPlace(c.width, c.height, c.quarter), c.expected) << c.name;
}

TEST(CallPicture, QuarterUnderAPoint) {
  struct Case {
    int x, y;
    PipQuarter expected;
  } cases[] = {
      {0, 0, PipQuarter::kTopLeft},       {131, 107, PipQuarter::kTopLeft},  {132, 0, PipQuarter::kTopRight},
      {0, 108, PipQuarter::kBottomLeft},  {263, 215, PipQuarter::kBottomRight},
      {-5, 500, PipQuarter::kBottomLeft},  // outside: the nearest quarter
  };
  for (const Case& c : cases) EXPECT_EQ(QuarterAt(264, 216, c.x, c.y), c.expected) << c.x << "," << c.y;
  // Every quarter's own place is found again by a point inside it.
  for (PipQuarter q : {PipQuarter::kTopLeft, PipQuarter::kTopRight, PipQuarter::kBottomLeft, PipQuarter::kBottomRight}) {
    const PictureRect place = PipPlace(264, 216, q);
    EXPECT_EQ(QuarterAt(264, 216, place.x + place.width / 2, place.y + place.height / 2), q);
  }
}

TEST(CallPicture, BmpHasHeaderPaddingAndBottomUpBgrRows) {
  const std::vector<uint8_t> rgb = SmallPicture();
  const std::vector<uint8_t> bmp = EncodeBmp24(rgb.data(), 3, 2);
  // Rows of 9 bytes padded to 12.
  ASSERT_EQ(bmp.size(), 54u + 24u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Le32(bmp, 2), bmp.size());
  EXPECT_EQ(Le32(bmp, 10), 54u);
  EXPECT_EQ(Le32(bmp, 14), 40u);
  EXPECT_EQ(Le32(bmp, 18), 3u);
  EXPECT_EQ(Le32(bmp, 22), 2u);
  EXPECT_EQ(bmp[28], 24);
  // The file's first row is the picture's bottom row, blue first.
  const std::vector<uint8_t> firstRow(bmp.begin() + 54, bmp.begin() + 66);
  EXPECT_EQ(firstRow, (std::vector<uint8_t>{31, 21, 11, 61, 51, 41, 91, 81, 71, 0, 0, 0}));
  const std::vector<uint8_t> secondRow(bmp.begin() + 66, bmp.begin() + 75);
  EXPECT_EQ(secondRow, (std::vector<uint8_t>{30, 20, 10, 60, 50, 40, 90, 80, 70}));
  EXPECT_TRUE(EncodeBmp24(rgb.data(), 0, 2).empty());
}

TEST(CallPicture, RgbOfAGreyPictureIsGrey) {
  VideoImage grey;
  grey.Resize(4, 2);
  std::fill(grey.data.begin(), grey.data.begin() + 8, 126);
  std::fill(grey.data.begin() + 8, grey.data.end(), 128);
  std::vector<uint8_t> rgb;
  I420ToRgb(grey, &rgb);
  ASSERT_EQ(rgb.size(), 4u * 2 * 3);
  for (uint8_t b : rgb) EXPECT_NEAR(b, 128, 2);
}

TEST(CallPicture, SnapshotNeverReplacesAFileAndStaysInItsFolder) {
  const std::string folder = MakeTestFolder("snapshots") + "/Snapshots";  // made by the write
  const LocalStamp when{2026, 12, 16, 9, 5, 7};
  const std::vector<uint8_t> rgb = SmallPicture();

  const std::string first = WriteSnapshot(folder, when, "271-555-0002", rgb, 3, 2);
  EXPECT_EQ(first, folder + "/2026-12-16 _ 09-05-07 _ 271-555-0002.bmp");
  EXPECT_EQ(ReadFile(first), EncodeBmp24(rgb.data(), 3, 2));

  // A file of the same name stays as it was; the snapshot takes the next name.
  const std::string second = WriteSnapshot(folder, when, "271-555-0002", rgb, 3, 2);
  EXPECT_EQ(second, folder + "/2026-12-16 _ 09-05-07 _ 271-555-0002 (2).bmp");
  EXPECT_EQ(ReadFile(first), EncodeBmp24(rgb.data(), 3, 2));

  // A link planted under the next name is not followed.
  const std::string outside = folder + "/../outside.bmp";
  std::filesystem::create_symlink(outside, folder + "/2026-12-16 _ 09-05-07 _ 271-555-0002 (3).bmp");
  const std::string third = WriteSnapshot(folder, when, "271-555-0002", rgb, 3, 2);
  EXPECT_EQ(third, folder + "/2026-12-16 _ 09-05-07 _ 271-555-0002 (4).bmp");
  EXPECT_FALSE(std::filesystem::exists(outside));

  // A peer's name cannot lead out of the folder.
  const std::string hostile = WriteSnapshot(folder, when, "../../etc/passwd", rgb, 3, 2);
  ASSERT_FALSE(hostile.empty());
  EXPECT_EQ(std::filesystem::path(hostile).parent_path(), std::filesystem::path(folder));

  // No picture, no file.
  EXPECT_EQ(WriteSnapshot(folder, when, "x", {}, 3, 2), "");
  EXPECT_EQ(WriteSnapshot(folder, when, "x", rgb, 0, 0), "");
}
