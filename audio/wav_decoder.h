#pragma once
// Turns a WAV image of any format the program plays into mono 16-bit PCM:
// linear PCM of 8 to 32 bits and any channel count (channels are averaged),
// G.711 A-law and mu-law (tags 6 and 7), MS-GSM 6.10 (tag 0x31) and Speex
// (tag 0xA109, described by the Speex stream header in the format's extra
// bytes). Greetings, voice messages and recordings come in these.
//
// The image is outside input: the header parser bounds every chunk by the
// image, and a format whose numbers do not fit its codec is refused rather
// than guessed at.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/wav_file.h"

// The most samples one image may decode to (an hour at 32000 per second),
// so a small coded file cannot claim unbounded memory.
inline constexpr size_t kWavDecodeMaxSamples = 3600u * 32000u;

// Decodes the image. kWavOk with *samples and *rate set, or a WavError
// (kWavUnsupported for a valid file of a format not listed above).
int DecodeWavToMono(const uint8_t* image, size_t size, std::vector<int16_t>* samples, int* rate);

// The codec table row whose coded frames the format carries (0 for MS-GSM,
// 3 to 7 for Speex, 10 and 11 for G.711), or -1. `formatChunk` is the body
// of the "fmt " chunk, `formatBytes` long.
int CodecOfWavFormat(const WavFormat& format, const uint8_t* formatChunk, size_t formatBytes);

// Length of the file's sound in milliseconds (data length x 1000 / average
// bytes per second), or -1 when it does not open or is not a WAV file.
int64_t WavDurationMs(const std::string& path);
