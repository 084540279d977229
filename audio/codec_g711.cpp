/*
 * Implements G.711 A-law and mu-law sample coding and its frame coder. Decoding goes through two
 * 256-entry tables built at compile time from the decode functions. Encoding computes each code
 * directly. The coder takes 160 samples per frame, one code byte per sample. The maker serves row
 * 10 as A-law and row 11 as mu-law, with one object for both directions.
 */
#include "audio/codec_g711.h"

#include <array>

#include "audio/codec_library.h"

namespace {

constexpr int kSignBit = 0x80;
constexpr int kQuantMask = 0x0F;
constexpr int kSegShift = 4;
constexpr int kSegMask = 0x70;
constexpr int kMuLawBias = 33;   // on the 14-bit value
// 8159 + 33 = 8192, one above the last mu-law segment end 8191.
constexpr int kMuLawClip = 8159;

// Segment of a magnitude: the first whose end it does not pass; 8 when it
// passes them all.
int Segment(int magnitude, int firstEnd) {
  // The end doubles plus one per segment. For A-law this gives 31, 63, 127, and so on. A magnitude
  // of 125 gives segment 2.
  int end = firstEnd;
  for (int seg = 0; seg < 8; ++seg, end = end * 2 + 1) {
    if (magnitude <= end) return seg;
  }
  return 8;
}

constexpr int16_t DecodeALaw(uint8_t code) {
  // XOR with 0x55 undoes the even-bit inversion. Code 0xFA gives quantization 15 and segment 2:
  // (240 + 264) << 1 = 1008.
  const int v = code ^ 0x55;
  int t = (v & kQuantMask) << 4;
  const int seg = (v & kSegMask) >> kSegShift;
  if (seg == 0) {
    t += 8;
  } else {
    t += 0x108;
    t <<= seg - 1;
  }
  // After the XOR, a set sign bit means a positive sample.
  return static_cast<int16_t>((v & kSignBit) ? t : -t);
}

constexpr int16_t DecodeMuLaw(uint8_t code) {
  const int v = static_cast<uint8_t>(~code);
  // For code 0xCE: v = 0x31, (8 + 132) << 3 = 1120, and 1120 - 132 = 988.
  int t = ((v & kQuantMask) << 3) + 4 * kMuLawBias;
  t <<= (v & kSegMask) >> kSegShift;
  return static_cast<int16_t>((v & kSignBit) ? 4 * kMuLawBias - t : t - 4 * kMuLawBias);
}

template <int16_t (*Decode)(uint8_t)>
constexpr std::array<int16_t, 256> MakeTable() {
  std::array<int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = Decode(static_cast<uint8_t>(i));
  return table;
}

constexpr std::array<int16_t, 256> kALawTable = MakeTable<DecodeALaw>();
constexpr std::array<int16_t, 256> kMuLawTable = MakeTable<DecodeMuLaw>();

constexpr int kG711Samples = 160;

class G711Coder final : public FrameCoder {
 public:
  explicit G711Coder(bool aLaw) : aLaw_(aLaw) {}

  int EncodeFrame(const int16_t* pcm, uint8_t* out) override {
    for (int i = 0; i < kG711Samples; ++i) out[i] = aLaw_ ? LinearToALaw(pcm[i]) : LinearToMuLaw(pcm[i]);
    return kG711Samples;
  }

  int DecodeFrame(const uint8_t* data, int16_t* out) override {
    const std::array<int16_t, 256>& table = aLaw_ ? kALawTable : kMuLawTable;
    // Returns bytes written: 2 per sample.
    for (int i = 0; i < kG711Samples; ++i) out[i] = table[data[i]];
    return kG711Samples * 2;
  }

 private:
  bool aLaw_;
};

}  // namespace

uint8_t LinearToALaw(int16_t sample) {
  // Division truncates toward zero, so -1 to -7 become 0 and take the positive mask.
  const int value = sample / 8;
  const int mask = value >= 0 ? 0xD5 : 0x55;
  const int magnitude = value >= 0 ? value : -value;
  const int seg = Segment(magnitude, 0x1F);
  // Only -32768 gets here: magnitude 4096 passes the last end of 4095 and saturates to 0x2A.
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  // Segments 0 and 1 share the step size, so both shift by 1.
  const int quant = (magnitude >> (seg < 2 ? 1 : seg)) & kQuantMask;
  return static_cast<uint8_t>(((seg << kSegShift) | quant) ^ mask);
}

int16_t ALawToLinear(uint8_t code) { return kALawTable[code]; }

uint8_t LinearToMuLaw(int16_t sample) {
  // The arithmetic shift rounds toward minus infinity, so -1 stays negative.
  int value = sample >> 2;
  int mask = 0xFF;
  if (value < 0) {
    value = -value;
    mask = 0x7F;
  }
  if (value > kMuLawClip) value = kMuLawClip;
  value += kMuLawBias;
  const int seg = Segment(value, 0x3F);
  // Only the clipped value 8192 reaches segment 8. It codes as 0x80 for positive samples and 0x00
  // for negative ones.
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  return static_cast<uint8_t>(((seg << kSegShift) | ((value >> (seg + 1)) & kQuantMask)) ^ mask);
}

int16_t MuLawToLinear(uint8_t code) { return kMuLawTable[code]; }

std::unique_ptr<FrameCoder> MakeG711Coder(int index, CoderDirection /*direction*/) {
  // The direction is ignored, since one object both codes and decodes.
  if (index != 10 && index != 11) return nullptr;
  return std::make_unique<G711Coder>(index == 10);
}
