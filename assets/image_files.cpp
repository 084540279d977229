/*
 * Encodes a QImage as a 24-bit BMP or a one-image 32-bit ICO in memory, sharing little-endian
 * writers and one BITMAPINFOHEADER writer.
 */
#include "assets/image_files.h"

#include <QImage>

namespace {

// Little-endian: low byte first; bits above 16 are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// BITMAPINFOHEADER with no compression and 72 dpi.
void PutInfoHeader(std::vector<uint8_t>& out, int width, int height, int bits, uint32_t imageSize) {
  constexpr uint32_t kPixelsPerMetre = 2835;
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bits));
  Put32(out, 0);
  Put32(out, imageSize);
  Put32(out, kPixelsPerMetre);
  Put32(out, kPixelsPerMetre);
  Put32(out, 0);
  Put32(out, 0);
}

}  // namespace

std::vector<uint8_t> EncodeBmp24(const QImage& source) {
  QImage image = source.convertToFormat(QImage::Format_RGB32);
  int width = image.width();
  int height = image.height();
  // Rows pad to a multiple of 4 bytes: width 5 needs 15 bytes, stored as 16.
  uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  uint32_t imageSize = rowBytes * static_cast<uint32_t>(height);
  std::vector<uint8_t> out;
  out.reserve(54 + imageSize);
  out.push_back('B');
  out.push_back('M');
  // 54 is the 14-byte file header plus the 40-byte info header, so the pixels start right after
  // them.
  Put32(out, 54 + imageSize);
  Put32(out, 0);
  Put32(out, 54);
  PutInfoHeader(out, width, height, 24, imageSize);
  // A positive height means bottom-up rows, so the last image row is written first.
  for (int y = height - 1; y >= 0; --y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<uint8_t>(qBlue(row[x])));
      out.push_back(static_cast<uint8_t>(qGreen(row[x])));
      out.push_back(static_cast<uint8_t>(qRed(row[x])));
    }
    // Pads the row with zero bytes up to rowBytes.
    out.resize(start + rowBytes, 0);
  }
  return out;
}

std::vector<uint8_t> EncodeIco32(const QImage& source) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  int width = image.width();
  int height = image.height();
  // At 4 bytes a pixel, colour rows need no padding.
  uint32_t pixelBytes = static_cast<uint32_t>(width * height * 4);
  // The AND mask has 1 bit per pixel, rows padded to 32 bits: width 16 gives 4 bytes, width 33
  // gives 8.
  uint32_t maskRow = ((static_cast<uint32_t>(width) + 31) / 32) * 4;
  uint32_t maskBytes = maskRow * static_cast<uint32_t>(height);
  uint32_t entryBytes = 40 + pixelBytes + maskBytes;
  std::vector<uint8_t> out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // icon
  Put16(out, 1);  // one image
  // A size of 256 or more is stored as 0.
  out.push_back(static_cast<uint8_t>(width >= 256 ? 0 : width));
  out.push_back(static_cast<uint8_t>(height >= 256 ? 0 : height));
  out.push_back(0);  // no palette
  out.push_back(0);
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits
  Put32(out, entryBytes);
  // The image data starts after the 6-byte header and the single 16-byte directory entry.
  Put32(out, 6 + 16);
  // The stored height counts the colour rows and the mask rows.
  PutInfoHeader(out, width, height * 2, 32, pixelBytes + maskBytes);
  for (int y = height - 1; y >= 0; --y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<uint8_t>(qBlue(row[x])));
      out.push_back(static_cast<uint8_t>(qGreen(row[x])));
      out.push_back(static_cast<uint8_t>(qRed(row[x])));
      out.push_back(static_cast<uint8_t>(qAlpha(row[x])));
    }
  }
  // The mask is all zero bits; transparency is carried by the alpha bytes alone.
  out.resize(out.size() + maskBytes, 0);
  return out;
}
