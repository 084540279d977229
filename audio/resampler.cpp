#include "audio/resampler.h"

#include <algorithm>
#include <cstring>

// Windowed-sinc low-pass filters (cutoff 0.49 of the lower rate's band,
// Kaiser window of half-width 64 low-rate samples, beta 9.2), scaled so the
// centre tap is 32767. The factor-4 table is the same curve sampled twice as
// densely: its every second tap is the factor-2 table. The taps nearest the
// centre are fixed values every client shares; the rest complete the curve.

const int16_t kResamplerTaps2[127] = {
    0, 1, 0, -1, 1, 3, -1, -5, 1, 8, -1, -12,
    0, 17, 1, -24, -3, 34, 6, -45, -12, 59, 20, -76,
    -31, 97, 47, -120, -68, 147, 95, -176, -131, 209, 176, -245,
    -232, 283, 303, -323, -389, 364, 496, -405, -627, 446, 789, -487,
    -993, 525, 1254, -560, -1600, 591, 2083, -618, -2817, 640, 4095, -656,
    -6997, 666, 21253, 32767, 21253, 666, -6997, -656, 4095, 640, -2817, -618,
    2083, 591, -1600, -560, 1254, 525, -993, -487, 789, 446, -627, -405,
    496, 364, -389, -323, 303, 283, -232, -245, 176, 209, -131, -176,
    95, 147, -68, -120, 47, 97, -31, -76, 20, 59, -12, -45,
    6, 34, -3, -24, 1, 17, 0, -12, -1, 8, 1, -5,
    -1, 3, 1, -1, 0, 1, 0,
};

const int16_t kResamplerTaps4[255] = {
    0, 0, 1, 1, 0, 0, -1, -1, -1, 1, 2, 3,
    2, -1, -4, -5, -3, 1, 6, 8, 5, -1, -8, -12,
    -9, 0, 11, 17, 13, 1, -15, -24, -20, -3, 20, 34,
    29, 6, -25, -45, -41, -12, 30, 59, 57, 20, -35, -76,
    -77, -31, 40, 97, 102, 47, -44, -120, -133, -68, 46, 147,
    171, 95, -46, -176, -216, -131, 42, 209, 270, 176, -33, -245,
    -333, -232, 17, 283, 407, 303, 7, -323, -494, -389, -43, 364,
    595, 496, 93, -405, -712, -627, -161, 446, 850, 789, 254, -487,
    -1014, -993, -379, 525, 1213, 1254, 551, -560, -1465, -1600, -793, 591,
    1799, 2083, 1149, -618, -2279, -2817, -1719, 640, 3066, 4095, 2780, -656,
    -4685, -6997, -5493, 666, 10471, 21253, 29619, 32767, 29619, 21253, 10471, 666,
    -5493, -6997, -4685, -656, 2780, 4095, 3066, 640, -1719, -2817, -2279, -618,
    1149, 2083, 1799, 591, -793, -1600, -1465, -560, 551, 1254, 1213, 525,
    -379, -993, -1014, -487, 254, 789, 850, 446, -161, -627, -712, -405,
    93, 496, 595, 364, -43, -389, -494, -323, 7, 303, 407, 283,
    17, -232, -333, -245, -33, 176, 270, 209, 42, -131, -216, -176,
    -46, 95, 171, 147, 46, -68, -133, -120, -44, 47, 102, 97,
    40, -31, -77, -76, -35, 20, 57, 59, 30, -12, -41, -45,
    -25, 6, 29, 34, 20, -3, -20, -24, -15, 1, 13, 17,
    11, 0, -9, -12, -8, -1, 5, 8, 6, 1, -3, -5,
    -4, -1, 2, 3, 2, 1, -1, -1, -1, 0, 0, 1,
    1, 0, 0,
};

namespace {
constexpr int kProductShift = 512;  // each tap × sample product is divided by this
constexpr int kUpDivisor = 66;
constexpr int kDownDivisorPerFactor = 65;

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// The factor between two rates when it is 2 or 4, 1 for equal rates, else 0.
// Sum of taps[k] × x[k] / 512, each product truncated on its own as the
// filters are defined. Kept simple so that it vectorises.
int32_t TruncatedDot(const int16_t* taps, const int16_t* x, int n) {
  int32_t sum = 0;
  for (int k = 0; k < n; ++k) sum += taps[k] * x[k] / kProductShift;
  return sum;
}

int FactorOf(int inRate, int outRate) {
  if (inRate <= 0 || outRate <= 0) return 0;
  if (inRate == outRate) return 1;
  const int high = std::max(inRate, outRate);
  const int low = std::min(inRate, outRate);
  if (high % low != 0) return 0;
  const int factor = high / low;
  return factor == 2 || factor == 4 ? factor : 0;
}
}  // namespace

Resampler::Resampler(int inRate, int outRate) { SetUp(inRate, outRate); }

int Resampler::OutputCount(int inRate, int outRate, int n) {
  const int factor = FactorOf(inRate, outRate);
  if (factor == 0 || n < 0) return -1;
  if (factor == 1) return n;
  return outRate > inRate ? n * factor : n / factor;
}

bool Resampler::SetUp(int inRate, int outRate) {
  const int factor = FactorOf(inRate, outRate);
  if (factor < 2) return false;
  inRate_ = inRate;
  outRate_ = outRate;
  factor_ = factor;
  up_ = outRate > inRate;
  table_ = factor == 2 ? kResamplerTaps2 : kResamplerTaps4;
  taps_ = factor == 2 ? 127 : 255;
  history_ = up_ ? (factor_ + taps_ - 1) / factor_ : taps_ - 1;
  for (int phase = 0; phase < factor_; ++phase) {
    const int length = (taps_ - phase + factor_ - 1) / factor_;
    phaseLength_[static_cast<size_t>(phase)] = length;
    for (int k = 0; k < length; ++k) {
      phaseTaps_[static_cast<size_t>(phase)][static_cast<size_t>(length - 1 - k)] = table_[phase + k * factor_];
    }
  }
  std::fill(work_.begin(), work_.end(), int16_t{0});
  return true;
}

int Resampler::Convert(int inRate, int outRate, const int16_t* in, int n, int16_t* out, int outCapacity) {
  const int count = OutputCount(inRate, outRate, n);
  if (count < 0 || count > outCapacity || (n > 0 && (in == nullptr || out == nullptr))) return -1;
  if (inRate == outRate) {
    if (n > 0) std::memmove(out, in, static_cast<size_t>(n) * sizeof(int16_t));
    return n;
  }
  if (inRate != inRate_ || outRate != outRate_) SetUp(inRate, outRate);
  // Passes of a multiple of the factor keep the downsampling phase exactly
  // where one long pass would have it.
  int produced = 0;
  for (int done = 0; done < n; done += kPassSamples) {
    const int pass = std::min(kPassSamples, n - done);
    if (up_) {
      UpPass(in + done, pass, out + produced);
      produced += pass * factor_;
    } else {
      DownPass(in + done, pass, out + produced);
      produced += pass / factor_;
    }
  }
  return produced;
}

void Resampler::UpPass(const int16_t* in, int n, int16_t* out) {
  int16_t* x = work_.data();
  std::memcpy(x + history_, in, static_cast<size_t>(n) * sizeof(int16_t));
  const int outputs = n * factor_;
  for (int j = 0; j < outputs; ++j) {
    const int phase = j % factor_;
    const int length = phaseLength_[static_cast<size_t>(phase)];
    const int oldest = j / factor_ + history_ - (length - 1);
    out[j] = Clamp16(TruncatedDot(phaseTaps_[static_cast<size_t>(phase)].data(), x + oldest, length) / kUpDivisor);
  }
  std::memmove(x, x + n, static_cast<size_t>(history_) * sizeof(int16_t));
}

void Resampler::DownPass(const int16_t* in, int n, int16_t* out) {
  int16_t* x = work_.data();
  std::memcpy(x + history_, in, static_cast<size_t>(n) * sizeof(int16_t));
  const int outputs = n / factor_;
  const int divisor = kDownDivisorPerFactor * factor_;
  for (int j = 0; j < outputs; ++j) {
    const int newest = factor_ * j + taps_ - 1;
    // The filters are symmetric, so tap k may as well meet the k-th oldest
    // sample: one forward dot product.
    out[j] = Clamp16(TruncatedDot(table_, x + newest - (taps_ - 1), taps_) / divisor);
  }
  std::memmove(x, x + n, static_cast<size_t>(history_) * sizeof(int16_t));
}
