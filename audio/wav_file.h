#pragma once
// RIFF WAVE files: a strict header parser shared by files and in-memory
// images, a streaming reader of 16-bit PCM and a writer of 16-bit PCM.
// Everything in the file is little-endian.
//
// The parser walks the chunks inside the RIFF body: exactly one "fmt "
// chunk must come before the "data" chunk; unknown chunks are skipped
// (with their pad byte when odd). A RIFF or data length that runs past the
// end of the file is cut to what is there (a recording that was never
// finished still plays); the data length is then rounded down to whole
// blocks. Anything else that does not add up is refused.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum WavError : int {
  kWavOk = 0,
  kWavIoError = -1,      // cannot open, read or write
  kWavNotRiff = -2,      // no "RIFF" at 0 or shorter than a RIFF header
  kWavNotWave = -3,      // no "WAVE" at 8, or a RIFF length below 4
  kWavBadFormat = -4,    // "fmt " missing before "data", repeated, short or inconsistent
  kWavNoData = -5,       // no "data" chunk
  kWavUnsupported = -6,  // a valid file whose sample format the caller cannot use
};
const char* WavErrorText(int error);

inline constexpr uint16_t kWavFormatPcm = 0x0001;
inline constexpr uint16_t kWavFormatExtensible = 0xFFFE;

struct WavFormat {
  uint16_t formatTag = 0;  // as stored
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraBytes = 0;    // cbSize; 0 for a 16-byte format chunk
  uint16_t effectiveTag = 0;  // the sub-format's tag for WAVE_FORMAT_EXTENSIBLE, else formatTag
};

struct WavLayout {
  WavFormat format;
  uint64_t formatOffset = 0;  // first byte of the "fmt " chunk's body
  uint32_t formatBytes = 0;   // its declared length
  uint64_t dataOffset = 0;    // first byte of the samples
  uint32_t declaredDataBytes = 0;
  uint32_t dataBytes = 0;     // what the file really holds, whole blocks
};

// Parses an in-memory WAV image of `size` bytes.
int ParseWavImage(const uint8_t* image, size_t size, WavLayout* out);
// Parses the file from its start; `file` is left at an unspecified position.
int ParseWavFile(FILE* file, WavLayout* out);

// True for 16-bit linear PCM with one channel.
bool IsPcm16Mono(const WavFormat& format);

// Reads 16-bit PCM samples of one channel from a WAV file, in order.
class WavReader {
 public:
  WavReader() = default;
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // Opens and parses the file. Returns 0 or a WavError. Any PCM layout is
  // opened; ReadSamples needs IsPcm16Mono (kWavUnsupported otherwise).
  int Open(const std::string& path);
  void Close();
  bool isOpen() const { return file_ != nullptr; }
  const WavLayout& layout() const { return layout_; }

  // Copies up to `count` samples; returns how many (0 at the end of the
  // data), or a negative WavError.
  int ReadSamples(int16_t* out, int count);
  // Moves forward by up to `count` samples without reading them; returns how
  // many were skipped.
  int64_t SkipSamples(int64_t count);
  uint64_t samplesLeft() const { return remaining_ / 2; }

 private:
  FILE* file_ = nullptr;
  WavLayout layout_;
  uint64_t remaining_ = 0;  // data bytes not yet read
  uint64_t position_ = 0;   // file offset of the next sample
};

// Writes a 16-bit PCM WAV file. The header's lengths are brought up to date
// about once per second of audio and at Finish, so a file cut short by a
// crash still opens with nearly all its audio.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or truncates) the file and writes the 44-byte header.
  // Returns 0 or kWavIoError.
  int Open(const std::string& path, uint32_t sampleRate, uint16_t channels);
  // Appends samples. Returns 0, or kWavIoError when the file refused them or
  // the 4 GiB limit of the format was reached (the rest is then dropped).
  int Write(const int16_t* samples, size_t count);
  // Appends `count` zero samples.
  int WriteSilence(size_t count);
  // Fixes the header and closes the file. Returns 0 or kWavIoError.
  int Finish();

  bool isOpen() const { return file_ != nullptr; }
  uint32_t dataBytes() const { return dataBytes_; }

 private:
  int PatchHeader();

  FILE* file_ = nullptr;
  uint32_t sampleRate_ = 0;
  uint16_t channels_ = 0;
  uint32_t dataBytes_ = 0;
  uint32_t unpatchedBytes_ = 0;
  bool failed_ = false;
};

// The 44-byte header of a 16-bit PCM file holding dataBytes bytes of samples.
void BuildPcm16WavHeader(uint32_t sampleRate, uint16_t channels, uint32_t dataBytes, uint8_t header[44]);
