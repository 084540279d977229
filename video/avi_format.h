#pragma once
// The pieces of a RIFF AVI 1.0 file that the writer and the reader share:
// chunk names, the stream header, and little-endian access. Everything in
// the file is little-endian; a chunk is a four-character name, a 32-bit
// length and the body, padded to an even length.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

using FourCc = std::array<char, 4>;

inline constexpr FourCc MakeFourCc(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

inline constexpr FourCc kFourCcVideo = MakeFourCc("vids");
inline constexpr FourCc kFourCcAudio = MakeFourCc("auds");
inline constexpr FourCc kFourCcVp31 = MakeFourCc("VP31");

// Flag of an index entry and of avih.
inline constexpr uint32_t kAviIndexKeyFrame = 0x10;
inline constexpr uint32_t kAviHasIndex = 0x10;

// Sizes of the fixed structures as stored.
inline constexpr uint32_t kAviMainHeaderBytes = 56;
inline constexpr uint32_t kAviStreamHeaderBytes = 56;
inline constexpr uint32_t kAviStreamHeaderMinBytes = 48;  // without the frame rectangle
inline constexpr uint32_t kBitmapInfoHeaderBytes = 40;
inline constexpr uint32_t kWaveFormatMinBytes = 16;

// strh: one stream's header.
struct AviStreamHeader {
  FourCc type{};
  FourCc handler{};
  uint32_t flags = 0;
  uint16_t priority = 0;
  uint16_t language = 0;
  uint32_t initialFrames = 0;
  uint32_t scale = 0;
  uint32_t rate = 0;
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t suggestedBufferSize = 0;
  int32_t quality = -1;
  uint32_t sampleSize = 0;
  int16_t frame[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

// The first fields of a bitmap info header (a video stream's strf).
struct AviBitmapInfo {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  FourCc compression{};
  uint32_t imageSize = 0;
};

// The first fields of a wave format (an audio stream's strf).
struct AviWaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
};

inline uint16_t AviLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t AviLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void AviPutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void AviPutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline bool SameFourCc(const uint8_t* p, const FourCc& id) { return std::memcmp(p, id.data(), 4) == 0; }

// The 56 bytes of a strh body, and back (a body of 48 bytes leaves the
// frame rectangle 0).
void EncodeStreamHeader(const AviStreamHeader& header, uint8_t out[kAviStreamHeaderBytes]);
AviStreamHeader DecodeStreamHeader(const uint8_t* body, uint32_t bytes);
AviBitmapInfo DecodeBitmapInfo(const uint8_t body[kBitmapInfoHeaderBytes]);
AviWaveFormat DecodeWaveFormat(const uint8_t body[kWaveFormatMinBytes]);

// "00dc", "01wb": the chunk name of a sample of stream `index` (0 to 99).
FourCc VideoChunkId(int index);
FourCc AudioChunkId(int index);
