/*
 * Turns a WAV image into mono 16-bit samples and a rate. DecodeWavToMono parses the layout and
 * then takes one of three paths. Linear PCM and A-law or mu-law with one byte per channel are
 * folded frame by frame, averaging the channels. Other formats are matched by CodecOfWavFormat to
 * a row of the codec table and decoded block by block. Each path caps the sample count at
 * kWavDecodeMaxSamples and reports what it cannot take as kWavUnsupported, while WavDurationMs
 * only parses a file's header to compute its length.
 */
#include "audio/wav_decoder.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/codec_coder.h"
#include "audio/codec_g711.h"
#include "audio/codec_table.h"

namespace {

// Format tags as compared with WavFormat::effectiveTag.
constexpr uint16_t kTagALaw = 0x0006;
constexpr uint16_t kTagMuLaw = 0x0007;
constexpr uint16_t kTagMsGsm = 0x0031;
constexpr uint16_t kTagSpeex = 0xA109;
// Row indices in the codec table; rows 3 to 7 are those SpeexCodecOf searches.
constexpr int kCodecMsGsm = 0;
constexpr int kFirstSpeexCodec = 3;
constexpr int kLastSpeexCodec = 7;
constexpr int kCodecALaw = 10;
constexpr int kCodecMuLaw = 11;

// Where the Speex stream header sits in the format chunk: after the 18
// bytes of the plain format and a 16-bit count in front of the header.
constexpr size_t kSpeexHeaderAt = 20;
constexpr size_t kSpeexHeaderBytes = 80;
// Offsets of the Speex header's rate and mode fields, both read as 32-bit little-endian.
constexpr size_t kSpeexRateAt = kSpeexHeaderAt + 36;
constexpr size_t kSpeexModeAt = kSpeexHeaderAt + 40;
// Only its 8 characters are compared, not the terminator.
constexpr char kSpeexMagic[] = "Speex   ";

// The bytes 40 1F 00 00 (hex) give 8000.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

int SpeexCodecOf(const WavFormat& format, const uint8_t* chunk, size_t bytes) {
  // The chunk must reach past the whole 80-byte header, so it needs at least 100 bytes.
  if (chunk == nullptr || bytes < kSpeexHeaderAt + kSpeexHeaderBytes) return -1;
  if (std::memcmp(chunk + kSpeexHeaderAt, kSpeexMagic, 8) != 0) return -1;
  const uint32_t rate = Le32(chunk + kSpeexRateAt);
  const uint32_t mode = Le32(chunk + kSpeexModeAt);
  // Speex modes: 0 narrow band (8000), 1 wide band (16000), 2 ultra-wide (32000).
  static constexpr uint32_t kModeRates[3] = {8000, 16000, 32000};
  // mode is checked before it indexes kModeRates, and the header's rate, the mode's rate and the
  // WAV's rate must all agree.
  if (mode > 2 || kModeRates[mode] != rate || format.sampleRate != rate) return -1;
  // The first row with this rate and a coded frame as long as the WAV's block is chosen; -1 when
  // none fits.
  for (int codec = kFirstSpeexCodec; codec <= kLastSpeexCodec; ++codec) {
    const CodecRow* row = CodecRowAt(codec);
    if (row->sampleRate == rate && row->codedBytesPerFrame == format.blockAlign) return codec;
  }
  return -1;
}

// Linear PCM of one to four bytes per sample, little-endian, signed except
// for 8 bits; every frame's channels are averaged into one sample.
void FoldPcm(const uint8_t* data, size_t frames, const WavFormat& f, std::vector<int16_t>* out) {
  // Bytes per sample: 24-bit stereo has blockAlign 6, so width is 3, and bytes 1 and 2 of each
  // sample are used.
  const int width = f.blockAlign / f.channels;
  out->resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* frame = data + i * f.blockAlign;
    int64_t sum = 0;
    for (int c = 0; c < f.channels; ++c) {
      const uint8_t* s = frame + c * width;
      // The top two bytes carry what a 16-bit sample can hold.
      int32_t v;
      if (width == 1) {
        // 8-bit samples are unsigned around 128, so 0 becomes -32768 and 255 becomes 32512.
        v = (static_cast<int32_t>(s[0]) - 128) * 256;
      } else {
        v = static_cast<int16_t>(s[width - 2] | (s[width - 1] << 8));
      }
      sum += v;
    }
    (*out)[i] = static_cast<int16_t>(sum / f.channels);
  }
}

// The caller admits only a blockAlign equal to the channel count, so each frame is one code per
// channel.
void FoldG711(const uint8_t* data, size_t frames, const WavFormat& f, bool aLaw, std::vector<int16_t>* out) {
  out->resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    int32_t sum = 0;
    for (int c = 0; c < f.channels; ++c) {
      const uint8_t code = data[i * f.blockAlign + c];
      sum += aLaw ? ALawToLinear(code) : MuLawToLinear(code);
    }
    (*out)[i] = static_cast<int16_t>(sum / f.channels);
  }
}

// Whole blocks of a codec of the table, one block per table frame.
int DecodeBlocks(int codec, const uint8_t* data, size_t bytes, std::vector<int16_t>* out) {
  const CodecRow* row = CodecRowAt(codec);
  CodecContext context;
  if (OpenDecoder(codec, context) == nullptr) return kWavUnsupported;
  // A partial block at the end is dropped.
  const size_t blocks = bytes / static_cast<size_t>(row->codedBytesPerFrame);
  const size_t perBlock = static_cast<size_t>(row->pcmBytesPerFrame / 2);
  // Compares by division, so blocks * perBlock cannot overflow before the limit is checked.
  if (blocks > kWavDecodeMaxSamples / perBlock) return kWavUnsupported;
  out->resize(blocks * perBlock);
  for (size_t b = 0; b < blocks; ++b) {
    DecodeFrame(context, data + b * row->codedBytesPerFrame, out->data() + b * perBlock);
  }
  return kWavOk;
}

}  // namespace

int CodecOfWavFormat(const WavFormat& format, const uint8_t* formatChunk, size_t formatBytes) {
  // Only mono streams reach the table codecs.
  if (format.channels != 1) return -1;
  switch (format.effectiveTag) {
    case kTagMsGsm: {
      const CodecRow* gsm = CodecRowAt(kCodecMsGsm);
      return format.sampleRate == gsm->sampleRate && format.blockAlign == gsm->codedBytesPerFrame ? kCodecMsGsm : -1;
    }
    case kTagSpeex: return SpeexCodecOf(format, formatChunk, formatBytes);
    case kTagALaw:
    case kTagMuLaw: {
      // One byte per sample, in frames of the table's length or alone.
      const int codec = format.effectiveTag == kTagALaw ? kCodecALaw : kCodecMuLaw;
      const CodecRow* row = CodecRowAt(codec);
      const bool aligned = format.blockAlign == 1 || format.blockAlign == row->codedBytesPerFrame;
      return format.sampleRate == row->sampleRate && aligned ? codec : -1;
    }
    default: return -1;
  }
}

int DecodeWavToMono(const uint8_t* image, size_t size, std::vector<int16_t>* samples, int* rate) {
  WavLayout layout;
  const int parsed = ParseWavImage(image, size, &layout);
  if (parsed != kWavOk) return parsed;
  const WavFormat& f = layout.format;
  const uint8_t* data = image + layout.dataOffset;
  // For example, 1000 data bytes with blockAlign 4 make 250 frames.
  const size_t frames = layout.dataBytes / f.blockAlign;
  if (f.effectiveTag == kWavFormatPcm) {
    if (frames > kWavDecodeMaxSamples) return kWavUnsupported;
    FoldPcm(data, frames, f, samples);
  } else if ((f.effectiveTag == kTagALaw || f.effectiveTag == kTagMuLaw) && f.blockAlign == f.channels) {
    if (frames > kWavDecodeMaxSamples) return kWavUnsupported;
    FoldG711(data, frames, f, f.effectiveTag == kTagALaw, samples);
  } else {
    const int codec = CodecOfWavFormat(f, image + layout.formatOffset, layout.formatBytes);
    if (codec < 0) return kWavUnsupported;
    const int rc = DecodeBlocks(codec, data, layout.dataBytes, samples);
    if (rc != kWavOk) return rc;
  }
  *rate = static_cast<int>(f.sampleRate);
  return kWavOk;
}

int64_t WavDurationMs(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return -1;
  WavLayout layout;
  // The parser refuses a zero byte rate, so the division below is safe.
  if (ParseWavFile(file.get(), &layout) != kWavOk || layout.format.bytesPerSecond == 0) return -1;
  // 16000 data bytes at 8000 bytes per second give 2000 ms.
  return static_cast<int64_t>(layout.dataBytes) * 1000 / layout.format.bytesPerSecond;
}
