/*
 * Tests DecodeBmp and LoadBmpFile on files built byte by byte in memory. 24-bit images come from
 * Make24, and palette and 32-bit ones from MakePaletted; both are patched with Put16 and Put32 at
 * fixed header offsets. Each test compares decoded pixels with values from the same formula that
 * filled the file, or checks the exact BmpError and that a failure leaves the image empty.
 */
#include "skin/bmp_image.h"

#include <gtest/gtest.h>

#include <climits>

#include "skin/bmp_image_test_util.h"

using bmp_test::Make24;
using bmp_test::Put16;
using bmp_test::Put32;

namespace {

// Each pixel gets a distinct value, so a swapped row, column or channel changes the result; at
// these small sizes no channel wraps.
BmpPixel Gradient(int x, int y) {
  return BmpPixel{static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 20), static_cast<std::uint8_t>(x + y)};
}

// A palette BMP of the given bit count: header 40, `entries` palette
// entries (entry i = (i, 2i, 3i)), pixel bytes as given.
std::vector<std::uint8_t> MakePaletted(int bits, int width, int height, int entries,
                                       const std::vector<std::uint8_t>& rows) {
  // 14-byte file header + 40-byte info header = 54, then 4 bytes per palette entry; the pixel
  // offset points just past the palette.
  const std::size_t pixelsAt = 54 + 4 * static_cast<std::size_t>(entries);
  std::vector<std::uint8_t> b(pixelsAt, 0);
  b[0] = 'B';
  b[1] = 'M';
  // Offsets: 10 pixel offset, 14 header size, 18 width, 22 height, 26 planes, 28 bit count, 46
  // colours used; compression at 30 stays 0.
  Put32(b, 10, static_cast<std::uint32_t>(pixelsAt));
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(width));
  Put32(b, 22, static_cast<std::uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<std::uint32_t>(bits));
  Put32(b, 46, static_cast<std::uint32_t>(entries));
  for (int i = 0; i < entries; ++i) {
    // Stored blue, green, red, so entry i decodes to (i, 2i, 3i).
    b[54 + 4 * i] = static_cast<std::uint8_t>(3 * i);
    b[54 + 4 * i + 1] = static_cast<std::uint8_t>(2 * i);
    b[54 + 4 * i + 2] = static_cast<std::uint8_t>(i);
  }
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

TEST(BmpImage, Decodes24BitBottomUpAndTopDownWithRowPadding) {
  // Width 3 makes 9-byte rows padded to 12.
  for (bool topDown : {false, true}) {
    BmpImage image;
    ASSERT_EQ(DecodeBmp(Make24(3, 4, Gradient, topDown), &image), BMP_OK) << topDown;
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 4);
    ASSERT_EQ(image.rgb.size(), 3u * 4u * 3u);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(image.pixel(x, y), Gradient(x, y)) << x << "," << y;
    }
  }
}

TEST(BmpImage, DecodesPaletteImagesOfOneFourAndEightBits) {
  struct Case {
    int bits;
    int width;
    std::vector<std::uint8_t> row;  // one row, padded to 4 bytes
    std::vector<int> indexes;       // expected palette index per pixel
  };
  // Traced: at 1 bit, 0b10110000 gives 1,0,1,1,0,0,0,0 and the top bits of 0b01000000 give 0,1; at
  // 4 bits, 0x1F gives 1 then 15; at 8 bits each byte is one index.
  const Case cases[] = {
      {1, 10, {0b10110000, 0b01000000, 0, 0}, {1, 0, 1, 1, 0, 0, 0, 0, 0, 1}},
      {4, 5, {0x1F, 0x23, 0x40, 0}, {1, 15, 2, 3, 4}},
      {8, 3, {7, 0, 200, 0}, {7, 0, 200}},
  };
  for (const Case& c : cases) {
    const int entries = 1 << c.bits;
    BmpImage image;
    ASSERT_EQ(DecodeBmp(MakePaletted(c.bits, c.width, 1, entries, c.row), &image), BMP_OK) << c.bits;
    ASSERT_EQ(image.width, c.width);
    for (int x = 0; x < c.width; ++x) {
      const int i = c.indexes[x];
      EXPECT_EQ(image.pixel(x, 0), (BmpPixel{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i),
                                              static_cast<std::uint8_t>(3 * i)}))
          << c.bits << " bits, pixel " << x;
    }
  }
}

TEST(BmpImage, IndexBeyondAShortPaletteReadsBlack) {
  BmpImage image;
  // With two entries, index 1 is (1, 2, 3) and index 9 lies past the palette.
  ASSERT_EQ(DecodeBmp(MakePaletted(8, 2, 1, 2, {1, 9, 0, 0}), &image), BMP_OK);
  EXPECT_EQ(image.pixel(0, 0), (BmpPixel{1, 2, 3}));
  EXPECT_EQ(image.pixel(1, 0), (BmpPixel{0, 0, 0}));
}

TEST(BmpImage, Decodes32BitPlainAndWithBitFields) {
  // Plain: B, G, R, unused.
  std::vector<std::uint8_t> plain = MakePaletted(32, 1, 1, 0, {30, 20, 10, 99});
  BmpImage image;
  ASSERT_EQ(DecodeBmp(plain, &image), BMP_OK);
  EXPECT_EQ(image.pixel(0, 0), (BmpPixel{10, 20, 30}));

  // Bit fields after a 40-byte header: red in the low byte, green 5 bits,
  // blue in the top byte.
  std::vector<std::uint8_t> b = MakePaletted(32, 1, 1, 0, {});
  // Compression 3 at offset 30; the masks go at 54, 58 and 62, and the pixel offset moves to 66.
  Put32(b, 30, 3);
  b.resize(54 + 12);
  Put32(b, 54, 0x000000FF);
  Put32(b, 58, 0x00001F00);
  Put32(b, 62, 0xFF000000);
  Put32(b, 10, 66);
  // Pixel 0x80001F40: red mask 0xFF takes 0x40, green mask 0x1F00 takes 31, scaled to 255, and
  // blue mask 0xFF000000 takes 0x80.
  b.insert(b.end(), {0x40, 0x1F, 0x00, 0x80});
  ASSERT_EQ(DecodeBmp(b, &image), BMP_OK);
  EXPECT_EQ(image.pixel(0, 0), (BmpPixel{0x40, 255, 0x80}));
}

TEST(BmpImage, DecodesTheOldCoreHeader) {
  // Core header: 14 + 12 = 26 bytes, then two 3-byte palette entries, with pixels at 32; width 2
  // at 18, height 1 at 20, planes 1 at 22, bit count 1 at 24.
  std::vector<std::uint8_t> b(26 + 6, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 10, 32);
  Put32(b, 14, 12);
  Put16(b, 18, 2);
  Put16(b, 20, 1);
  Put16(b, 22, 1);
  Put16(b, 24, 1);
  // Two 3-byte palette entries: black and (red 9, green 8, blue 7).
  b[29] = 7;
  b[30] = 8;
  b[31] = 9;
  // Row 0b01000000 gives index 0 then index 1, padded to 4 bytes.
  b.insert(b.end(), {0b01000000, 0, 0, 0});
  BmpImage image;
  ASSERT_EQ(DecodeBmp(b, &image), BMP_OK);
  EXPECT_EQ(image.pixel(0, 0), (BmpPixel{0, 0, 0}));
  EXPECT_EQ(image.pixel(1, 0), (BmpPixel{9, 8, 7}));
}

TEST(BmpImage, RefusesMalformedFiles) {
  const std::vector<std::uint8_t> good = Make24(4, 4, Gradient);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    int expected;
  };
  // Height 8000 passes the dimension check and fails only because its rows do not fit; offset 20
  // lies before the palette start at 54; 0xFFFFFFFC is width -4.
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }, BMP_ERR_TRUNCATED},
      {"signature", [](auto& b) { b[0] = 'X'; }, BMP_ERR_SIGNATURE},
      {"header size 20", [](auto& b) { Put32(b, 14, 20); }, BMP_ERR_HEADER},
      {"header beyond file", [](auto& b) { Put32(b, 14, 124); b.resize(100); }, BMP_ERR_TRUNCATED},
      {"last row cut", [](auto& b) { b.pop_back(); }, BMP_ERR_TRUNCATED},
      {"pixel offset beyond file", [](auto& b) { Put32(b, 10, 0x7FFFFFFF); }, BMP_ERR_HEADER},
      {"pixel offset inside header", [](auto& b) { Put32(b, 10, 20); }, BMP_ERR_HEADER},
      {"width 0", [](auto& b) { Put32(b, 18, 0); }, BMP_ERR_DIMENSIONS},
      {"negative width", [](auto& b) { Put32(b, 18, 0xFFFFFFFC); }, BMP_ERR_DIMENSIONS},
      {"width too large", [](auto& b) { Put32(b, 18, kBmpMaxDimension + 1); }, BMP_ERR_DIMENSIONS},
      {"height INT_MIN", [](auto& b) { Put32(b, 22, 0x80000000u); }, BMP_ERR_DIMENSIONS},
      {"height 0", [](auto& b) { Put32(b, 22, 0); }, BMP_ERR_DIMENSIONS},
      {"huge height", [](auto& b) { Put32(b, 22, 8000); }, BMP_ERR_TRUNCATED},
      {"16 bits", [](auto& b) { Put16(b, 28, 16); }, BMP_ERR_FORMAT},
      {"2 planes", [](auto& b) { Put16(b, 26, 2); }, BMP_ERR_FORMAT},
      {"run-length compressed", [](auto& b) { Put32(b, 30, 1); }, BMP_ERR_FORMAT},
      {"bit fields on 24 bits", [](auto& b) { Put32(b, 30, 3); }, BMP_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> b = good;
    c.spoil(b);
    BmpImage image;
    // A non-zero width shows whether DecodeBmp clears the image even when it fails.
    image.width = 5;
    EXPECT_EQ(DecodeBmp(b, &image), c.expected) << c.what;
    EXPECT_TRUE(image.empty()) << c.what;
    EXPECT_TRUE(image.rgb.empty()) << c.what;
  }
}

TEST(BmpImage, RefusesBadPalettesAndBitFields) {
  BmpImage image;
  // More palette entries than the bit count allows.
  EXPECT_EQ(DecodeBmp(MakePaletted(1, 1, 1, 3, {0, 0, 0, 0}), &image), BMP_ERR_PALETTE);
  // A palette that runs past the pixel offset.
  std::vector<std::uint8_t> b = MakePaletted(8, 1, 1, 4, {0, 0, 0, 0});
  // 200 entries are allowed at 8 bits, but 54 + 800 bytes run past the pixel offset of 70.
  Put32(b, 46, 200);
  EXPECT_EQ(DecodeBmp(b, &image), BMP_ERR_PALETTE);
  // A mask with a gap, and a zero mask.
  for (std::uint32_t mask : {0x0000F0F0u, 0u}) {
    // 0x0000F0F0 has a gap between its runs and 0 has no bits, so both red masks are refused.
    std::vector<std::uint8_t> f = MakePaletted(32, 1, 1, 0, {});
    Put32(f, 30, 3);
    f.resize(66);
    Put32(f, 54, mask);
    Put32(f, 58, 0xFF00);
    Put32(f, 62, 0xFF0000);
    Put32(f, 10, 66);
    f.insert(f.end(), {1, 2, 3, 4});
    EXPECT_EQ(DecodeBmp(f, &image), BMP_ERR_FORMAT) << mask;
  }
}

TEST(BmpImage, MissingFileIsAnError) {
  BmpImage image;
  // A path that cannot be opened yields BMP_ERR_FILE before any decoding.
  EXPECT_EQ(LoadBmpFile("/nonexistent/korvo/none.bmp", &image), BMP_ERR_FILE);
}

}  // namespace
