// Decodes arbitrary bytes as a BMP file and checks the decoded form.
#include <cstddef>
#include <cstdint>

#include "skin/bmp_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BmpImage image;
  const int rc = DecodeBmp({data, size}, &image);
  if (rc != BMP_OK) {
    if (!image.empty() || !image.rgb.empty()) __builtin_trap();
    return 0;
  }
  if (image.width < 1 || image.height < 1 || image.width > kBmpMaxDimension || image.height > kBmpMaxDimension)
    __builtin_trap();
  if (image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) __builtin_trap();
  // Touch the corners so the sanitizer sees any short buffer.
  volatile std::uint8_t sink = image.pixel(image.width - 1, image.height - 1).red;
  sink = image.pixel(0, 0).blue;
  (void)sink;
  return 0;
}
