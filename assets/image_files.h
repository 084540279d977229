#pragma once
// Byte-exact writers for the picture files a skin package holds. The output
// depends on nothing but the pixels, so the same drawing always gives the
// same package.

#include <cstdint>
#include <vector>

class QImage;

// A 24-bit bottom-up BMP with a 40-byte info header. Pixels are taken as
// opaque RGB; alpha is ignored.
std::vector<uint8_t> EncodeBmp24(const QImage& image);

// An icon file with one 32-bit image (alpha kept, an all-opaque AND mask).
// The image should be square and at most 256 pixels.
std::vector<uint8_t> EncodeIco32(const QImage& image);
