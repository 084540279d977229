/*
 * Tests the picture helpers on small hand-built pictures whose expected bytes follow from the
 * conversion equations: fitting to QCIF by cropping and by enlarging, I420 to bottom-up BGR at
 * full and half size, RGB to I420 for a primary colour, and luma PSNR.
 */
#include "video/video_image.h"

#include <gtest/gtest.h>

namespace {

TEST(FitToQcif, CropsTheCentreToQcifShapeAndScales) {
  // 4:3 VGA, left and right edges dark, centre bright: the 11:9 crop keeps
  // only the centre part, so the edges must not show.
  VideoImage vga;
  vga.Resize(640, 480);
  // An 11:9 crop of 480 rows is about 586 columns wide and starts near column 27, so the dark
  // columns below 24 and from 616 on lie outside it.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) vga.Y()[y * 640 + x] = (x < 24 || x >= 616) ? 0 : 200;
  VideoImage qcif;
  FitToQcif(vga, &qcif);
  ASSERT_EQ(kQcifWidth, qcif.width);
  ASSERT_EQ(kQcifHeight, qcif.height);
  EXPECT_EQ(200, qcif.Y()[0]);
  EXPECT_EQ(200, qcif.Y()[kQcifWidth * kQcifHeight - 1]);
}

TEST(FitToQcif, EnlargesASmallPicture) {
  VideoImage small;
  small.Resize(88, 72);
  std::fill(small.data.begin(), small.data.end(), 77);
  VideoImage qcif;
  FitToQcif(small, &qcif);
  ASSERT_EQ(kQcifWidth, qcif.width);
  // 88 x 72 is half of QCIF each way, so every sample is repeated, and the chroma planes, filled
  // with 77 too, stay 77.
  EXPECT_EQ(77, qcif.Y()[kQcifWidth * 50 + 60]);
  EXPECT_EQ(77, qcif.V()[10]);
}

TEST(I420ToBottomUpBgr, GreyAndColourRowsBottomUp) {
  VideoImage picture;
  picture.Resize(4, 4);
  std::fill(picture.data.begin(), picture.data.end(), 128);
  // Top-left luma pixel white.
  picture.Y()[0] = 235;
  std::vector<uint8_t> full;
  I420ToBottomUpBgr(picture, false, &full);
  ASSERT_EQ(4u * 4 * 3, full.size());
  // (235 - 16) * 298 / 256 = 254, grey chroma: stored in the last row.
  EXPECT_EQ(254, full[3 * 4 * 3 + 0]);
  EXPECT_EQ(254, full[3 * 4 * 3 + 2]);
  // (128 - 16) * 298 / 256 = 130 elsewhere.
  EXPECT_EQ(130, full[0]);

  std::vector<uint8_t> half;
  I420ToBottomUpBgr(picture, true, &half);
  ASSERT_EQ(2u * 2 * 3, half.size());
  // (235 + 3 * 128 - 64) * 298 / 1024 = 161.
  EXPECT_EQ(161, half[1 * 2 * 3 + 1]);
}

TEST(RgbToI420, PrimaryColours) {
  const uint8_t red[2 * 2 * 3] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
  VideoImage picture;
  RgbToI420(red, 2, 2, &picture);
  // The studio-range equations give Y = 16 + 0.257 x 255, about 82, U = 128 - 0.148 x 255, about
  // 90, and V = 128 + 0.439 x 255, about 240.
  EXPECT_EQ(82, picture.Y()[0]);
  EXPECT_EQ(90, picture.U()[0]);
  EXPECT_EQ(240, picture.V()[0]);
}

TEST(LumaPsnr, EqualDifferentAndMismatched) {
  VideoImage a, b, c;
  a.Resize(16, 16);
  b.Resize(16, 16);
  c.Resize(8, 8);
  EXPECT_EQ(99, LumaPsnr(a, b));
  std::fill(b.data.begin(), b.data.begin() + 256, 1);
  // The first 256 bytes are the whole 16 x 16 luma plane, each off by one: the mean squared error
  // is 1 and 10 log10(255 squared) is about 48.13.
  EXPECT_NEAR(48.13, LumaPsnr(a, b), 0.01);
  EXPECT_EQ(-1, LumaPsnr(a, c));
}

}  // namespace
