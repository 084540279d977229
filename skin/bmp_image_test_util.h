/*
 * Builds in-memory 24-bit BMP files for tests. Make24 writes the 54-byte file and info header with
 * the little-endian Put16/Put32 helpers, then fills every pixel from a callback; MakeSolid calls
 * it with a callback that returns one colour.
 */
#pragma once
// Writes small BMP files for tests.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "skin/bmp_image.h"

namespace bmp_test {

// Writes the low 16 bits of v in little-endian order at b[at] and b[at+1]; the vector must already
// hold those bytes.
inline void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// A 24-bit BMP with a 40-byte header; rows bottom-up unless topDown.
inline std::vector<std::uint8_t> Make24(int width, int height, const std::function<BmpPixel(int, int)>& pixel,
                                        bool topDown = false) {
  // Each row is padded to a multiple of 4 bytes: a width of 5 gives (120+31)/32*4 = 16 bytes, one
  // past the 15 the pixels use.
  const std::size_t stride = static_cast<std::size_t>((width * 24 + 31) / 32 * 4);
  std::vector<std::uint8_t> b(54 + stride * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(width));
  // A negative height marks the rows as stored top-down.
  Put32(b, 22, static_cast<std::uint32_t>(topDown ? -height : height));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  for (int y = 0; y < height; ++y) {
    // The callback's y counts from the top, so a bottom-up file stores that row at height-1-y.
    const int fileRow = topDown ? y : height - 1 - y;
    for (int x = 0; x < width; ++x) {
      BmpPixel p = pixel(x, y);
      std::size_t at = 54 + stride * fileRow + 3 * x;
      b[at] = p.blue;
      b[at + 1] = p.green;
      b[at + 2] = p.red;
    }
  }
  return b;
}

// A solid-coloured 24-bit BMP.
inline std::vector<std::uint8_t> MakeSolid(int width, int height, BmpPixel colour) {
  return Make24(width, height, [colour](int, int) { return colour; });
}

}  // namespace bmp_test
