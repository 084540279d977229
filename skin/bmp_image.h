#pragma once
// A strict reader for the BMP files of a skin. Skin packages are outside
// input, so every header field is checked before it is used and the result
// is always the same simple form: 24-bit pixels, rows top to bottom, no row
// padding. Drawing code never sees a malformed or unusual image.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct BmpPixel {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const BmpPixel&) const = default;
};

struct BmpImage {
  int width = 0;
  int height = 0;
  // width * height * 3 bytes, red, green, blue per pixel, the top row first.
  std::vector<std::uint8_t> rgb;

  bool empty() const { return width <= 0 || height <= 0; }
  int bytesPerLine() const { return width * 3; }
  const std::uint8_t* row(int y) const { return rgb.data() + static_cast<std::size_t>(y) * bytesPerLine(); }
  // The pixel at column x of row y (0,0 is the top left); x and y must lie
  // inside the image.
  BmpPixel pixel(int x, int y) const {
    const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 3;
    return BmpPixel{p[0], p[1], p[2]};
  }
};

// Largest width and height accepted.
inline constexpr int kBmpMaxDimension = 8192;
// Largest BMP file read from disk.
inline constexpr std::size_t kBmpMaxFileBytes = 256u << 20;

enum BmpError : int {
  BMP_OK = 0,
  BMP_ERR_TRUNCATED = -1,     // shorter than its headers or its pixel rows
  BMP_ERR_SIGNATURE = -2,     // does not begin with "BM"
  BMP_ERR_HEADER = -3,        // unknown or inconsistent header size or offset
  BMP_ERR_DIMENSIONS = -4,    // zero, negative beyond top-down, or too large
  BMP_ERR_FORMAT = -5,        // bit count, planes or compression not supported
  BMP_ERR_PALETTE = -6,       // palette too large or outside the file
  BMP_ERR_FILE = -7,          // the file cannot be read or is too large
};

// Decodes a whole BMP file (with its 14-byte file header). Supported: bit
// counts 1, 4, 8 (palette), 24, and 32 (uncompressed or with bit fields);
// rows bottom-up or top-down. Palette indexes beyond the palette read as
// black. Returns BMP_OK with *image filled, or a BmpError with *image empty.
int DecodeBmp(std::span<const std::uint8_t> file, BmpImage* image);

// Reads and decodes a BMP file from disk.
int LoadBmpFile(const std::string& path, BmpImage* image);
