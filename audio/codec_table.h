#pragma once
// The codec table: twelve audio codecs known everywhere by their index. The
// index is byte 0 of every audio packet, the codec of the bearer element and a
// bit of the own codec mask, so rows never move.

#include <cstdint>

constexpr int kCodecCount = 12;
// Encode and Decode never code more frames than this in one call.
constexpr int kMaxFramesPerCall = 8;
// The largest frames of the table, for sizing buffers of one call.
constexpr int kMaxCodedBytesPerFrame = 160;
constexpr int kMaxPcmBytesPerFrame = 2560;
constexpr int kMaxCodedBytesPerCall = kMaxFramesPerCall * kMaxCodedBytesPerFrame;
constexpr int kMaxPcmBytesPerCall = kMaxFramesPerCall * kMaxPcmBytesPerFrame;

struct CodecRow {
  const char* name;           // what the user sees
  uint16_t formatTag;         // wave format tag of the coded side; 0 for none
  uint32_t sampleRate;        // of the 16-bit mono PCM side
  int frameMs;
  int pcmBytesPerFrame;
  int codedBytesPerFrame;     // also the block alignment of the wave format
  uint32_t bytesPerSecond;    // average bytes per second of the wave format
  uint16_t bitsPerSample;     // of the wave format
};

// The row of an index, or nullptr for an index outside 0 to 11.
const CodecRow* CodecRowAt(int index);

// The wave format description of a row's coded side (little-endian, as in a
// WAV file's fmt chunk: tag, channels, rate, bytes per second, block
// alignment, bits per sample, extra size, extra bytes).
constexpr int kCodecWaveFormatMaxBytes = 18 + 114;

// Writes the description of codec index into out; returns its length, or -1
// for an index out of range or a buffer that is too small.
int CodecWaveFormatBytes(int index, uint8_t* out, int capacity);
