#pragma once
// Integer polyphase rate conversion between 8000, 16000 and 32000 samples
// per second (factor 2 or 4) with symmetric low-pass FIR filters, keeping
// its history across calls so consecutive packets join without a seam.
// One object per direction of a call; it allocates nothing after it is made.

#include <array>
#include <cstdint>

class Resampler {
 public:
  // Input samples filtered per pass: a long packet is converted in passes
  // of this size so that the history buffer is never overrun.
  static constexpr int kPassSamples = 4096;
  static constexpr int kMaxTaps = 255;

  explicit Resampler(int inRate = 8000, int outRate = 16000);

  // Converts n samples at inRate to outRate into out (room for outCapacity
  // samples). Equal rates copy. A change of rates sets the object up anew
  // (history cleared). Upsampling by L yields L × n samples, downsampling
  // n / L. -1 for rates that are not 1, 2 or 4 apart, or too little room.
  int Convert(int inRate, int outRate, const int16_t* in, int n, int16_t* out, int outCapacity);

  // The output count Convert gives for n samples, or -1 for unusable rates.
  static int OutputCount(int inRate, int outRate, int n);

  int factor() const { return factor_; }

 private:
  bool SetUp(int inRate, int outRate);
  void UpPass(const int16_t* in, int n, int16_t* out);
  void DownPass(const int16_t* in, int n, int16_t* out);

  int inRate_ = 0;
  int outRate_ = 0;
  int factor_ = 2;
  bool up_ = true;
  int taps_ = 0;
  const int16_t* table_ = nullptr;
  int history_ = 0;  // samples of history kept at the front of work_
  // Upsampling: each phase's taps, oldest sample's tap first, so every
  // output is one forward dot product the compiler can vectorise.
  static constexpr int kMaxPhaseTaps = (kMaxTaps + 1) / 2;
  std::array<std::array<int16_t, kMaxPhaseTaps>, 4> phaseTaps_{};
  std::array<int, 4> phaseLength_{};
  std::array<int16_t, kMaxTaps + kPassSamples> work_{};
};

// The filter tables: 127 taps for factor 2, 255 for factor 4.
extern const int16_t kResamplerTaps2[127];
extern const int16_t kResamplerTaps4[255];
