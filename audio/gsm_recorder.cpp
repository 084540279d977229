/*
 * Writes an MS-GSM recording. Start opens the coder and the file and writes a header with zero
 * lengths. Write resamples to 8000 and gathers 320-sample blocks, which WriteBlock encodes and
 * appends. Stop rewrites the header with the real lengths and closes everything. A failed block
 * latches failed_, and Write refuses from then on until a new Start.
 */
#include "audio/gsm_recorder.h"

#include <algorithm>
#include <cstring>

#include "audio/codec_table.h"

namespace {

constexpr int kCodecMsGsm = 0;
constexpr int kFormatBytes = 20;  // the 18-byte format and the 2 extra bytes

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void BuildGsmRecorderHeader(uint32_t blocks, uint8_t header[kGsmRecorderHeaderBytes]) {
  const uint32_t data = blocks * kGsmBlockBytes;
  std::memcpy(header, "RIFF", 4);
  // The RIFF size counts everything after its own first 8 bytes: 250 blocks give 16250 data bytes
  // and 16250 + 48 - 8 = 16290.
  PutLe32(header + 4, blocks == 0 ? 0 : data + kGsmRecorderHeaderBytes - 8);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLe32(header + 16, kFormatBytes);
  // The capacity is exactly the 20 bytes row 0 produces, which fill the chunk from offset 20 up to
  // "data" at 40.
  CodecWaveFormatBytes(kCodecMsGsm, header + 20, kFormatBytes);
  std::memcpy(header + 40, "data", 4);
  PutLe32(header + 44, data);
}

GsmRecorder::~GsmRecorder() { Stop(); }

int GsmRecorder::Start(const std::string& path) {
  if (file_ != nullptr) return -1;
  // The coder is opened before the file, so a coder failure creates no file.
  if (OpenEncoder(kCodecMsGsm, encoder_) == nullptr) return -1;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -1;
  uint8_t header[kGsmRecorderHeaderBytes];
  BuildGsmRecorderHeader(0, header);
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
    std::fclose(file);
    return -1;
  }
  file_ = file;
  pendingCount_ = 0;
  blocks_ = 0;
  failed_ = false;
  return 0;
}

int GsmRecorder::Write(const int16_t* samples, int count, int rate) {
  if (file_ == nullptr || failed_) return -1;
  int16_t converted[Resampler::kPassSamples];
  while (count > 0) {
    // Passes the resampler can take whole, and whose output fits here.
    const int n = std::min(count, Resampler::kPassSamples);
    const int got = resampler_.Convert(rate, kGsmRecorderRate, samples, n, converted, Resampler::kPassSamples);
    if (got < 0) return -1;
    for (int i = 0; i < got; ++i) {
      pending_[pendingCount_++] = converted[i];
      if (pendingCount_ == kGsmBlockSamples && WriteBlock() != 0) return -1;
    }
    samples += n;
    count -= n;
  }
  return 0;
}

int GsmRecorder::WriteBlock() {
  // The count is reset before encoding, so the next sample starts a new block whatever the
  // outcome.
  pendingCount_ = 0;
  uint8_t block[kGsmBlockBytes];
  if (EncodeFrame(encoder_, pending_, block) != kGsmBlockBytes ||
      std::fwrite(block, 1, sizeof block, file_) != sizeof block) {
    failed_ = true;
    return -1;
  }
  ++blocks_;
  return 0;
}

void GsmRecorder::Stop() {
  if (file_ == nullptr) return;
  if (blocks_ > 0) {
    uint8_t header[kGsmRecorderHeaderBytes];
    BuildGsmRecorderHeader(blocks_, header);
    // The real lengths replace the zeros only after at least one block; samples short of a block
    // are not written.
    if (std::fseek(file_, 0, SEEK_SET) == 0) std::fwrite(header, 1, sizeof header, file_);
  }
  std::fclose(file_);
  file_ = nullptr;
  CloseCoder(encoder_);
}
