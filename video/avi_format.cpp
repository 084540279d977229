/*
 * Turns AVI stream headers, and the first fields of bitmap and wave formats, from their stored
 * little-endian bytes into structs, and strh headers back again. It also builds the chunk names of
 * per-stream samples. EncodeStreamHeader and DecodeStreamHeader use the same offsets, so a header
 * written by one is read back field for field by the other.
 */
#include "video/avi_format.h"

namespace {

// The name is two decimal digits of index followed by the two letters: index 3 with 'd' and 'c'
// gives "03dc". Indexes above 99 keep only their last two digits.
FourCc ChunkId(int index, char a, char b) {
  return {static_cast<char>('0' + (index / 10) % 10), static_cast<char>('0' + index % 10), a, b};
}

}  // namespace

void EncodeStreamHeader(const AviStreamHeader& h, uint8_t out[kAviStreamHeaderBytes]) {
  std::memcpy(out, h.type.data(), 4);
  std::memcpy(out + 4, h.handler.data(), 4);
  AviPutLe32(out + 8, h.flags);
  AviPutLe16(out + 12, h.priority);
  AviPutLe16(out + 14, h.language);
  AviPutLe32(out + 16, h.initialFrames);
  AviPutLe32(out + 20, h.scale);
  AviPutLe32(out + 24, h.rate);
  AviPutLe32(out + 28, h.start);
  AviPutLe32(out + 32, h.length);
  AviPutLe32(out + 36, h.suggestedBufferSize);
  // quality is stored as its 32-bit two's-complement pattern, so the default -1 is written as
  // 0xFFFFFFFF.
  AviPutLe32(out + 40, static_cast<uint32_t>(h.quality));
  AviPutLe32(out + 44, h.sampleSize);
  for (int i = 0; i < 4; ++i) AviPutLe16(out + 48 + 2 * i, static_cast<uint16_t>(h.frame[i]));
}

// The first 48 bytes are always read, so body must hold at least kAviStreamHeaderMinBytes.
AviStreamHeader DecodeStreamHeader(const uint8_t* p, uint32_t bytes) {
  AviStreamHeader h;
  std::memcpy(h.type.data(), p, 4);
  std::memcpy(h.handler.data(), p + 4, 4);
  h.flags = AviLe32(p + 8);
  h.priority = AviLe16(p + 12);
  h.language = AviLe16(p + 14);
  h.initialFrames = AviLe32(p + 16);
  h.scale = AviLe32(p + 20);
  h.rate = AviLe32(p + 24);
  h.start = AviLe32(p + 28);
  h.length = AviLe32(p + 32);
  h.suggestedBufferSize = AviLe32(p + 36);
  h.quality = static_cast<int32_t>(AviLe32(p + 40));
  h.sampleSize = AviLe32(p + 44);
  // A 48-byte body has no frame rectangle, so the rectangle keeps its zero default.
  if (bytes >= kAviStreamHeaderBytes) {
    for (int i = 0; i < 4; ++i) h.frame[i] = static_cast<int16_t>(AviLe16(p + 48 + 2 * i));
  }
  return h;
}

AviBitmapInfo DecodeBitmapInfo(const uint8_t p[kBitmapInfoHeaderBytes]) {
  AviBitmapInfo b;
  // Reading starts at offset 4; the first four bytes are not read.
  b.width = static_cast<int32_t>(AviLe32(p + 4));
  b.height = static_cast<int32_t>(AviLe32(p + 8));
  b.planes = AviLe16(p + 12);
  b.bitCount = AviLe16(p + 14);
  std::memcpy(b.compression.data(), p + 16, 4);
  b.imageSize = AviLe32(p + 20);
  return b;
}

AviWaveFormat DecodeWaveFormat(const uint8_t p[kWaveFormatMinBytes]) {
  AviWaveFormat w;
  w.formatTag = AviLe16(p);
  w.channels = AviLe16(p + 2);
  w.sampleRate = AviLe32(p + 4);
  w.bytesPerSecond = AviLe32(p + 8);
  w.blockAlign = AviLe16(p + 12);
  w.bitsPerSample = AviLe16(p + 14);
  return w;
}

FourCc VideoChunkId(int index) { return ChunkId(index, 'd', 'c'); }
FourCc AudioChunkId(int index) { return ChunkId(index, 'w', 'b'); }
