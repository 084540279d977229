#pragma once
// The voice recorder's file: MS-GSM 6.10 at 8000 samples per second in a
// RIFF WAVE file with a 48-byte header (a 20-byte format chunk, tag 0x31,
// 65-byte blocks of 40 ms). Microphone audio comes in at the capture rate
// and is brought down to 8000 on the way in.
//
// The two lengths in the header are written when recording stops; a file
// stopped before its first block keeps both at zero, which is how such a
// recording has always looked to the players that read it.

#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/codec_coder.h"
#include "audio/resampler.h"

inline constexpr int kGsmRecorderHeaderBytes = 48;
inline constexpr int kGsmBlockBytes = 65;
inline constexpr int kGsmBlockSamples = 320;  // 40 ms at 8000 per second
inline constexpr int kGsmRecorderRate = 8000;

class GsmRecorder {
 public:
  GsmRecorder() = default;
  ~GsmRecorder();
  GsmRecorder(const GsmRecorder&) = delete;
  GsmRecorder& operator=(const GsmRecorder&) = delete;

  // Creates (or truncates) the file and writes the header. 0, or -1 when a
  // recording runs or the file cannot be created.
  int Start(const std::string& path);
  // Appends samples at `rate` (8000, 16000 or 32000); every 320 samples at
  // 8000 become one block. 0, or -1 when nothing records or writing failed.
  int Write(const int16_t* samples, int count, int rate);
  // Writes the lengths (when a block was written) and closes the file. What
  // is short of a whole block is dropped.
  void Stop();

  bool recording() const { return file_ != nullptr; }
  uint32_t blocks() const { return blocks_; }

 private:
  int WriteBlock();

  FILE* file_ = nullptr;
  CodecContext encoder_;
  Resampler resampler_;
  int16_t pending_[kGsmBlockSamples] = {};
  int pendingCount_ = 0;
  uint32_t blocks_ = 0;
  bool failed_ = false;
};

// The 48-byte header of a recording of `blocks` blocks.
void BuildGsmRecorderHeader(uint32_t blocks, uint8_t header[kGsmRecorderHeaderBytes]);
