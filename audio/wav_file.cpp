/*
 * Parses RIFF WAVE headers with one chunk walker that reads through a small random-access
 * interface, either from a memory image or from an open FILE. On top of it sit a sequential reader
 * of 16-bit mono PCM and a writer of 16-bit PCM. ParseWav checks the 12-byte RIFF head and walks
 * chunks up to the smaller of the RIFF end and the source size. It validates the single "fmt "
 * chunk and stops at the first "data" chunk, recording its offset and its length in whole blocks.
 * WavReader parses, seeks to the data and counts the bytes left. WavWriter writes a header first,
 * rewrites it with the current lengths as audio accumulates and on Finish, then seeks back to the
 * end to append.
 */
#include "audio/wav_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kMaxChannels = 16;
constexpr uint32_t kMaxSampleRate = 1000000;
// The RIFF length is 36 + dataBytes, so capping data here keeps that sum within 32 bits.
constexpr uint32_t kMaxDataBytes = 0xFFFFFFFFu - 36u;  // RIFF length must still fit

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Random access to the bytes being parsed: a memory image or a file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Copies exactly n bytes at offset; false when they are not all there.
  virtual bool ReadAt(uint64_t offset, void* out, size_t n) = 0;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* out, size_t n) override {
    // Checking offset against size first lets n be compared with size − offset, which cannot wrap
    // as offset + n could.
    if (offset > size_ || n > size_ - offset) return false;
    std::memcpy(out, data_ + offset, n);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

class FileSource final : public ByteSource {
 public:
  // The size comes from seeking to the end. If fseek or ftell fails, or the file is empty, size_
  // stays 0 and every read of one or more bytes fails.
  explicit FileSource(FILE* file) : file_(file) {
    if (std::fseek(file_, 0, SEEK_END) == 0) {
      const long end = std::ftell(file_);
      if (end > 0) size_ = static_cast<uint64_t>(end);
    }
  }
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* out, size_t n) override {
    if (offset > size_ || n > size_ - offset) return false;
    // Each read seeks first, because the parser asks for offsets in any order and the constructor
    // left the stream at the end.
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, file_) == n;
  }

 private:
  FILE* file_;
  uint64_t size_ = 0;
};

// Reads at most 40 bytes, enough for the extensible layout up to the sub-format tag. When the
// chunk is shorter, the rest of raw stays zero. Bytes past 40 are reached by callers through
// formatOffset and formatBytes.
int ParseFormatChunk(ByteSource& source, uint64_t body, uint32_t length, WavFormat* format) {
  if (length < 16) return kWavBadFormat;
  uint8_t raw[40] = {};
  const size_t wanted = std::min<size_t>(length, sizeof raw);
  if (!source.ReadAt(body, raw, wanted)) return kWavBadFormat;
  WavFormat f;
  f.formatTag = Le16(raw);
  f.channels = Le16(raw + 2);
  f.sampleRate = Le32(raw + 4);
  f.bytesPerSecond = Le32(raw + 8);
  f.blockAlign = Le16(raw + 12);
  f.bitsPerSample = Le16(raw + 14);
  if (length >= 18) {
    f.extraBytes = Le16(raw + 16);
    // The extra bytes must fit in the declared chunk: an 18-byte chunk claiming 200 extra needs
    // 218 and is refused.
    if (18u + f.extraBytes > length) return kWavBadFormat;
  }
  f.effectiveTag = f.formatTag;
  if (f.formatTag == kWavFormatExtensible) {
    // The sub-format GUID starts 8 bytes into the extension; its first two
    // bytes are the ordinary format tag.
    if (f.extraBytes < 22 || length < 40) return kWavBadFormat;
    f.effectiveTag = Le16(raw + 24);
  }
  if (f.channels == 0 || f.channels > kMaxChannels) return kWavBadFormat;
  if (f.sampleRate == 0 || f.sampleRate > kMaxSampleRate) return kWavBadFormat;
  if (f.blockAlign == 0 || f.bytesPerSecond == 0) return kWavBadFormat;
  // Only linear PCM is checked against its own arithmetic here; other tags pass with the general
  // checks, and their codecs judge their numbers.
  if (f.effectiveTag == kWavFormatPcm) {
    const uint32_t bits = f.bitsPerSample;
    if (bits == 0 || bits > 32 || bits % 8 != 0) return kWavBadFormat;
    // For example, 2 channels of 16 bits need a block of 4; a block of 2 is refused.
    if (f.blockAlign != f.channels * bits / 8) return kWavBadFormat;
  }
  *format = f;
  return kWavOk;
}

int ParseWav(ByteSource& source, WavLayout* out) {
  uint8_t head[12];
  if (!source.ReadAt(0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0) return kWavNotRiff;
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return kWavNotWave;
  const uint32_t riffLength = Le32(head + 4);
  if (riffLength < 4) return kWavNotWave;
  // A RIFF length longer than the source is cut to what is there, so an unfinished recording still
  // parses.
  const uint64_t end = std::min<uint64_t>(8ull + riffLength, source.size());

  WavLayout layout;
  bool haveFormat = false;
  uint64_t pos = 12;
  // A chunk needs all 8 header bytes inside the end to be looked at; trailing scraps end the walk.
  while (pos + 8 <= end) {
    uint8_t chunk[8];
    if (!source.ReadAt(pos, chunk, sizeof chunk)) break;
    const uint32_t length = Le32(chunk + 4);
    const uint64_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // A second "fmt " or one whose body runs past the end is refused; sums are in 64 bits, so a
      // huge length cannot wrap.
      if (haveFormat || body + length > end) return kWavBadFormat;
      const int rc = ParseFormatChunk(source, body, length, &layout.format);
      if (rc != kWavOk) return rc;
      layout.formatOffset = body;
      layout.formatBytes = length;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // "data" before any "fmt " is refused, since its block size would be unknown.
      if (!haveFormat) return kWavBadFormat;
      // The declared length is cut to the bytes present, then rounded down to whole blocks. For
      // example, 400 bytes with 65-byte blocks keep 390. blockAlign is never 0 here, and present ≤
      // length keeps the cast in range.
      const uint64_t present = std::min<uint64_t>(length, end - body);
      const uint32_t block = layout.format.blockAlign;
      layout.dataOffset = body;
      layout.declaredDataBytes = length;
      layout.dataBytes = static_cast<uint32_t>(present - present % block);
      *out = layout;
      return kWavOk;
    }
    // The next chunk starts after the body and, for an odd length, one pad byte. With 64-bit
    // positions a 4 GB length pushes pos past end, which ends the loop.
    pos = body + length + (length & 1u);
  }
  // Without "data", the code is kWavNoData if a format was seen, otherwise kWavBadFormat because
  // "fmt " is missing.
  return haveFormat ? kWavNoData : kWavBadFormat;
}

}  // namespace

const char* WavErrorText(int error) {
  switch (error) {
    case kWavOk: return "no error";
    case kWavIoError: return "the file cannot be opened, read or written";
    case kWavNotRiff: return "not a RIFF file";
    case kWavNotWave: return "not a WAVE file";
    case kWavBadFormat: return "the format chunk is missing or invalid";
    case kWavNoData: return "the file has no data chunk";
    case kWavUnsupported: return "the sample format is not supported here";
    default: return "unknown error";
  }
}

int ParseWavImage(const uint8_t* image, size_t size, WavLayout* out) {
  // A null image reads as not RIFF rather than being dereferenced.
  if (image == nullptr) return kWavNotRiff;
  MemorySource source(image, size);
  return ParseWav(source, out);
}

int ParseWavFile(FILE* file, WavLayout* out) {
  if (file == nullptr) return kWavIoError;
  FileSource source(file);
  return ParseWav(source, out);
}

bool IsPcm16Mono(const WavFormat& format) {
  return format.effectiveTag == kWavFormatPcm && format.channels == 1 && format.bitsPerSample == 16;
}

// ---- WavReader ----

WavReader::~WavReader() { Close(); }

void WavReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  // Clearing remaining_ makes samplesLeft report 0 once closed.
  remaining_ = 0;
}

int WavReader::Open(const std::string& path) {
  // Any file already open is closed first, so a failed Open leaves the reader closed.
  Close();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return kWavIoError;
  WavLayout layout;
  const int rc = ParseWavFile(file, &layout);
  // A parse success whose seek to the data fails is reported as an I/O error, and the file is
  // closed either way.
  if (rc != kWavOk || std::fseek(file, static_cast<long>(layout.dataOffset), SEEK_SET) != 0) {
    std::fclose(file);
    return rc != kWavOk ? rc : kWavIoError;
  }
  file_ = file;
  layout_ = layout;
  remaining_ = layout.dataBytes;
  position_ = layout.dataOffset;
  return kWavOk;
}

int WavReader::ReadSamples(int16_t* out, int count) {
  if (file_ == nullptr) return kWavIoError;
  // Other layouts open, so their header can be inspected, but their samples are not read.
  if (!IsPcm16Mono(layout_.format)) return kWavUnsupported;
  if (count <= 0) return 0;
  // Reads stop at whole samples left in the data, so an odd trailing byte and any chunks after the
  // data are never returned.
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), remaining_ / 2));
  const size_t got = std::fread(out, 2, wanted, file_);
  if constexpr (std::endian::native == std::endian::big) {
    // fread stored the file's little-endian bytes as they are; Le16 reassembles each sample in
    // place for a big-endian host.
    for (size_t i = 0; i < got; ++i) out[i] = static_cast<int16_t>(Le16(reinterpret_cast<const uint8_t*>(out + i)));
  }
  remaining_ -= got * 2;
  position_ += got * 2;
  if (got < wanted) remaining_ = 0;  // the file shrank under us: treat as the end
  return static_cast<int>(got);
}

// Seeks to the tracked position plus whole-sample bytes, never past the data's end. A failed seek
// ends the data for this reader.
int64_t WavReader::SkipSamples(int64_t count) {
  if (file_ == nullptr || count <= 0) return 0;
  const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(count) * 2, remaining_ - remaining_ % 2);
  if (std::fseek(file_, static_cast<long>(position_ + bytes), SEEK_SET) != 0) {
    remaining_ = 0;
    return 0;
  }
  position_ += bytes;
  remaining_ -= bytes;
  return static_cast<int64_t>(bytes / 2);
}

// ---- WavWriter ----

void BuildPcm16WavHeader(uint32_t sampleRate, uint16_t channels, uint32_t dataBytes, uint8_t header[44]) {
  // Standard 44-byte layout: RIFF header, a 16-byte "fmt " chunk and the "data" header. The byte
  // rate is rate × block, e.g. 8000 mono gives 16000.
  const uint16_t blockAlign = static_cast<uint16_t>(channels * 2);
  std::memcpy(header, "RIFF", 4);
  // The RIFF length counts everything after its first 8 bytes: "WAVE", the 24-byte format chunk
  // and the 8-byte data header make 36.
  PutLe32(header + 4, 36u + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLe32(header + 16, 16);
  PutLe16(header + 20, kWavFormatPcm);
  PutLe16(header + 22, channels);
  PutLe32(header + 24, sampleRate);
  PutLe32(header + 28, sampleRate * blockAlign);
  PutLe16(header + 32, blockAlign);
  PutLe16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  PutLe32(header + 40, dataBytes);
}

WavWriter::~WavWriter() { Finish(); }

int WavWriter::Open(const std::string& path, uint32_t sampleRate, uint16_t channels) {
  // Finish closes and patches any previous file first.
  Finish();
  if (sampleRate == 0 || sampleRate > kMaxSampleRate || channels == 0 || channels > kMaxChannels) return kWavIoError;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return kWavIoError;
  uint8_t header[44];
  // Until the first patch, the header's lengths say there is no data.
  BuildPcm16WavHeader(sampleRate, channels, 0, header);
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
    std::fclose(file);
    return kWavIoError;
  }
  file_ = file;
  sampleRate_ = sampleRate;
  channels_ = channels;
  dataBytes_ = 0;
  unpatchedBytes_ = 0;
  failed_ = false;
  return kWavOk;
}

int WavWriter::Write(const int16_t* samples, size_t count) {
  if (file_ == nullptr || failed_) return kWavIoError;
  // room keeps dataBytes_ within kMaxDataBytes; samples past it are dropped and count as a
  // failure.
  const size_t room = (kMaxDataBytes - dataBytes_) / 2;
  const size_t n = std::min(count, room);
  size_t written = 0;
  // A little-endian host writes the samples directly; otherwise they are converted through a
  // 256-sample buffer, stopping at the first short write.
  if constexpr (std::endian::native == std::endian::little) {
    written = std::fwrite(samples, 2, n, file_);
  } else {
    uint8_t chunk[512];
    while (written < n) {
      const size_t part = std::min(n - written, sizeof chunk / 2);
      for (size_t i = 0; i < part; ++i) PutLe16(chunk + 2 * i, static_cast<uint16_t>(samples[written + i]));
      if (std::fwrite(chunk, 2, part, file_) != part) break;
      written += part;
    }
  }
  dataBytes_ += static_cast<uint32_t>(written * 2);
  unpatchedBytes_ += static_cast<uint32_t>(written * 2);
  // Any shortfall sets failed_, and every later Write refuses until the writer is reopened.
  if (written < count) failed_ = true;
  // The header is rewritten after about one second of audio, e.g. 16000 bytes for 8000 mono; a
  // failed rewrite also counts as failure.
  if (unpatchedBytes_ >= sampleRate_ * 2u * channels_ && PatchHeader() != kWavOk) failed_ = true;
  return failed_ ? kWavIoError : kWavOk;
}

int WavWriter::WriteSilence(size_t count) {
  // Silence goes through Write in 256-sample pieces, so it gets the same limits, failure tracking
  // and header patches.
  static const int16_t kZeros[256] = {};
  while (count > 0) {
    const size_t part = std::min(count, sizeof kZeros / sizeof kZeros[0]);
    if (Write(kZeros, part) != kWavOk) return kWavIoError;
    count -= part;
  }
  return kWavOk;
}

// Rewrites the whole header with the current data length, then seeks back to the end so the next
// Write appends. The counter is cleared before the I/O, so a failing patch is retried only after
// another second.
int WavWriter::PatchHeader() {
  uint8_t header[44];
  BuildPcm16WavHeader(sampleRate_, channels_, dataBytes_, header);
  unpatchedBytes_ = 0;
  if (std::fseek(file_, 0, SEEK_SET) != 0) return kWavIoError;
  const bool ok = std::fwrite(header, 1, sizeof header, file_) == sizeof header;
  if (std::fseek(file_, 0, SEEK_END) != 0 || !ok) return kWavIoError;
  return kWavOk;
}

int WavWriter::Finish() {
  if (file_ == nullptr) return kWavOk;
  // The header is patched even after an earlier failure, so the samples that did land are
  // described. failed_ still makes the result an error.
  int rc = PatchHeader();
  if (std::fclose(file_) != 0) rc = kWavIoError;
  // The handle is dropped even when fclose fails, so a second Finish, or the destructor, does
  // nothing.
  file_ = nullptr;
  if (failed_) rc = kWavIoError;
  return rc;
}
