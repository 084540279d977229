/*
 * Decodes an in-memory BMP file into the packed RGB form of BmpImage, refusing any field it cannot
 * check. DecodeBmp reads the headers (ReadHeader), limits size, bit count and compression
 * (CheckFormat), builds the bit-field channels, checks the pixel offset and reads the palette. It
 * then verifies that every padded row lies inside the file before DecodeRow converts each row. The
 * image is built in a local and moved into *image only at the end, so any error return leaves the
 * cleared image. LoadBmpFile reads a whole file up to kBmpMaxFileBytes and hands it to DecodeBmp.
 */
#include "skin/bmp_image.h"

#include <bit>
#include <fstream>
#include <limits>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitFields = 3;

// Little-endian reads; callers must first check that the bytes at `at` lie inside the span.
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Width and height are signed: 0xFFFFFFFC reads as -4.
std::int32_t I32(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::int32_t>(U32(b, at)); }

// One colour channel of a bit-field pixel: the mask must be one run of set
// bits; the channel is scaled to 0..255.
struct Channel {
  int shift = 0;
  std::uint64_t max = 0;
  // Example: mask 0x1F00 gives shift 8 and run 0x1F; 0x1F & 0x20 is 0, so it is accepted. Mask
  // 0xF0F0 gives run 0xF0F; 0xF0F & 0xF10 is 0xF00, so it is refused. A zero mask is refused
  // before countr_zero.
  bool Set(std::uint32_t mask) {
    if (mask == 0) return false;
    shift = std::countr_zero(mask);
    std::uint32_t run = mask >> shift;
    if ((run & (run + 1)) != 0) return false;  // not contiguous
    max = run;
    return true;
  }
  std::uint8_t Of(std::uint32_t value) const {
    // max is 64-bit, so the product with 255 cannot overflow even for a full 32-bit mask. Example:
    // mask 0x1F00 on 0x80001F40 takes 31, and 31 * 255 / 31 = 255.
    return static_cast<std::uint8_t>(((value >> shift) & max) * 255 / max);
  }
};

struct Header {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows top-down
  int bitCount = 0;
  std::uint32_t compression = kCompressionNone;
  std::uint32_t colorsUsed = 0;
  std::uint32_t masks[3] = {0, 0, 0};
  std::size_t paletteAt = 0;
  int paletteEntrySize = 4;
};

int ReadHeader(std::span<const std::uint8_t> file, Header* h) {
  // The 14-byte file header and the 4-byte header size must be present before offset 14 is read;
  // this also covers the pixel offset that DecodeBmp reads at 10.
  if (file.size() < kFileHeaderSize + 4) return BMP_ERR_TRUNCATED;
  if (file[0] != 'B' || file[1] != 'M') return BMP_ERR_SIGNATURE;
  h->headerSize = U32(file, kFileHeaderSize);
  const std::uint32_t size = h->headerSize;
  if (size != kCoreHeaderSize && size != kInfoHeaderSize && size != 52 && size != 56 && size != 108 && size != 124)
    return BMP_ERR_HEADER;
  if (file.size() < kFileHeaderSize + size) return BMP_ERR_TRUNCATED;
  const std::size_t at = kFileHeaderSize;
  int planes = 0;
  // The core header has 16-bit unsigned width and height, so it is never top-down, and it uses
  // 3-byte palette entries.
  if (size == kCoreHeaderSize) {
    h->width = U16(file, at + 4);
    h->height = U16(file, at + 6);
    planes = U16(file, at + 8);
    h->bitCount = U16(file, at + 10);
    h->paletteEntrySize = 3;
    h->paletteAt = at + size;
  } else {
    h->width = I32(file, at + 4);
    h->height = I32(file, at + 8);
    planes = U16(file, at + 12);
    h->bitCount = U16(file, at + 14);
    h->compression = U32(file, at + 16);
    h->colorsUsed = U32(file, at + 32);
    h->paletteAt = at + size;
    if (h->compression == kCompressionBitFields) {
      std::size_t masksAt = at + kInfoHeaderSize;
      // Headers of 52 bytes or more hold the masks in their bytes 40 to 51, already covered by the
      // size check; only a 40-byte header has them after it.
      if (size == kInfoHeaderSize) {
        // The masks follow a plain info header.
        if (file.size() < masksAt + 12) return BMP_ERR_TRUNCATED;
        h->paletteAt += 12;
      }
      for (int i = 0; i < 3; ++i) h->masks[i] = U32(file, masksAt + 4 * i);
    }
  }
  if (planes != 1) return BMP_ERR_FORMAT;
  return BMP_OK;
}

int CheckFormat(const Header& h) {
  // Height comes from I32 into an int64, so 0x80000000 is just a large negative value that fails
  // this range test, and negating it later cannot overflow.
  if (h.width <= 0 || h.height == 0 || h.width > kBmpMaxDimension || h.height > kBmpMaxDimension ||
      h.height < -kBmpMaxDimension)
    return BMP_ERR_DIMENSIONS;
  switch (h.bitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
      // Bit fields are accepted only at 32 bits, the only bit count that DecodeRow reads through
      // the channels.
      return h.compression == kCompressionNone ? BMP_OK : BMP_ERR_FORMAT;
    case 32:
      return h.compression == kCompressionNone || h.compression == kCompressionBitFields ? BMP_OK : BMP_ERR_FORMAT;
    default:
      return BMP_ERR_FORMAT;
  }
}

int ReadPalette(std::span<const std::uint8_t> file, const Header& h, std::size_t pixelsAt,
                std::vector<BmpPixel>* palette) {
  if (h.bitCount > 8) return BMP_OK;
  const std::uint32_t maxEntries = 1u << h.bitCount;
  // colorsUsed 0 means the full palette: 2, 16 or 256 entries for 1, 4 or 8 bits.
  std::uint32_t entries = h.colorsUsed == 0 ? maxEntries : h.colorsUsed;
  if (entries > maxEntries) return BMP_ERR_PALETTE;
  const std::size_t end = h.paletteAt + static_cast<std::size_t>(entries) * h.paletteEntrySize;
  if (end > pixelsAt || end > file.size()) return BMP_ERR_PALETTE;
  palette->resize(entries);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Entries are stored blue, green, red (plus a reserved byte when they are 4 bytes long), so
    // the bytes are swapped into BmpPixel order.
    std::size_t at = h.paletteAt + static_cast<std::size_t>(i) * h.paletteEntrySize;
    (*palette)[i] = BmpPixel{file[at + 2], file[at + 1], file[at]};
  }
  return BMP_OK;
}

void DecodeRow(const std::uint8_t* src, const Header& h, const std::vector<BmpPixel>& palette,
               const Channel* channels, std::uint8_t* dst) {
  const int width = static_cast<int>(h.width);
  for (int x = 0; x < width; ++x) {
    BmpPixel p;
    if (h.bitCount <= 8) {
      // Packed pixels start at the high bits of each byte. Example, 4 bits: x = 0 uses shift 4 and
      // x = 1 shift 0, both in byte 0.
      const int perByte = 8 / h.bitCount;
      const int shift = 8 - h.bitCount * (x % perByte + 1);
      const unsigned index = (src[x / perByte] >> shift) & ((1u << h.bitCount) - 1);
      // An index past a short palette leaves p at its default, black.
      if (index < palette.size()) p = palette[index];
    } else if (h.bitCount == 24) {
      const std::uint8_t* s = src + 3 * x;
      p = BmpPixel{s[2], s[1], s[0]};
    } else if (h.compression == kCompressionBitFields) {
      std::uint32_t v = static_cast<std::uint32_t>(src[4 * x]) | (static_cast<std::uint32_t>(src[4 * x + 1]) << 8) |
                        (static_cast<std::uint32_t>(src[4 * x + 2]) << 16) |
                        (static_cast<std::uint32_t>(src[4 * x + 3]) << 24);
      p = BmpPixel{channels[0].Of(v), channels[1].Of(v), channels[2].Of(v)};
    } else {
      // Plain 32-bit pixels are blue, green, red and one ignored byte.
      const std::uint8_t* s = src + 4 * x;
      p = BmpPixel{s[2], s[1], s[0]};
    }
    dst[3 * x] = p.red;
    dst[3 * x + 1] = p.green;
    dst[3 * x + 2] = p.blue;
  }
}

}  // namespace

int DecodeBmp(std::span<const std::uint8_t> file, BmpImage* image) {
  *image = BmpImage{};
  Header h;
  if (int rc = ReadHeader(file, &h); rc != BMP_OK) return rc;
  if (int rc = CheckFormat(h); rc != BMP_OK) return rc;
  Channel channels[3];
  if (h.compression == kCompressionBitFields) {
    for (int i = 0; i < 3; ++i) {
      if (!channels[i].Set(h.masks[i])) return BMP_ERR_FORMAT;
    }
  }
  // The pixel offset may not point before the palette start or past the end of the file.
  const std::size_t pixelsAt = U32(file, 10);
  if (pixelsAt < h.paletteAt || pixelsAt > file.size()) return BMP_ERR_HEADER;
  std::vector<BmpPixel> palette;
  if (int rc = ReadPalette(file, h, pixelsAt, &palette); rc != BMP_OK) return rc;

  const bool topDown = h.height < 0;
  const std::int64_t rows = topDown ? -h.height : h.height;
  // Rows are padded to a multiple of 4 bytes. Example: width 3 at 24 bits is 72 bits, and (72 +
  // 31) / 32 * 4 = 12 bytes, 9 for pixels and 3 for padding.
  const std::size_t stride = static_cast<std::size_t>((h.width * h.bitCount + 31) / 32 * 4);
  // pixelsAt <= file.size() was checked, so the subtraction cannot wrap; stride is at most 32768
  // and rows at most 8192, so the product fits.
  if (file.size() - pixelsAt < stride * static_cast<std::size_t>(rows)) return BMP_ERR_TRUNCATED;

  BmpImage out;
  out.width = static_cast<int>(h.width);
  out.height = static_cast<int>(rows);
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int i = 0; i < out.height; ++i) {
    // Bottom-up files store the last image row first: file row i becomes output row height - 1 -
    // i.
    const int y = topDown ? i : out.height - 1 - i;
    DecodeRow(file.data() + pixelsAt + stride * i, h, palette, channels,
              out.rgb.data() + static_cast<std::size_t>(y) * out.bytesPerLine());
  }
  *image = std::move(out);
  return BMP_OK;
}

int LoadBmpFile(const std::string& path, BmpImage* image) {
  *image = BmpImage{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return BMP_ERR_FILE;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // The size is checked before the buffer is allocated; an empty file still reaches DecodeBmp,
  // which returns BMP_ERR_TRUNCATED.
  if (size < 0 || static_cast<std::uint64_t>(size) > kBmpMaxFileBytes) return BMP_ERR_FILE;
  in.seekg(0, std::ios::beg);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return BMP_ERR_FILE;
  return DecodeBmp(bytes, image);
}
