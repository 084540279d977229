/*
 * Tests the resampler: the symmetry of its filter tables and the taps they share, its output
 * counts and refusals, the gain it gives tones in and out of band when fed in 10 ms pieces,
 * agreement between one long packet and many short ones, and the clearing of history on a change
 * of rates.
 */
#include "audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/audio_test_util.h"

namespace {

// Each table must mirror around its middle, peak at 32767 there and start with 0.
template <size_t N>
void ExpectSymmetricLowPass(const int16_t (&taps)[N]) {
  for (size_t i = 0; i < N; ++i) EXPECT_EQ(taps[i], taps[N - 1 - i]) << i;
  EXPECT_EQ(taps[N / 2], 32767);
  EXPECT_EQ(taps[0], 0);
}

TEST(ResamplerTaps, SymmetricWithTheFixedCentreTaps) {
  ExpectSymmetricLowPass(kResamplerTaps2);
  ExpectSymmetricLowPass(kResamplerTaps4);
  const int c2 = 63;
  EXPECT_EQ(kResamplerTaps2[c2 + 1], 21253);
  EXPECT_EQ(kResamplerTaps2[c2 + 2], 666);
  EXPECT_EQ(kResamplerTaps2[c2 + 3], -6997);
  const int c4 = 127;
  const int16_t between[] = {29619, 10471, -5493};
  // Indices 128, 130 and 132 lie one, three and five places past the factor-4 centre, between the
  // taps shared with the factor-2 table.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kResamplerTaps4[c4 + 2 * i + 1], between[i]) << i;
  // Index 2i+1 of the factor-4 table must hold tap i of the factor-2 table.
  for (int i = 0; i < 127; ++i) EXPECT_EQ(kResamplerTaps4[2 * i + 1], kResamplerTaps2[i]) << i;
}

TEST(Resampler, CountsCopiesAndRefusals) {
  Resampler r;
  // Every input sample is 5, so a copy can be checked at any index, and the 322 samples leave room
  // for the truncating case, where 322 / 4 gives 80.
  std::vector<int16_t> in(322, 5), out(1280);
  EXPECT_EQ(r.Convert(16000, 16000, in.data(), 320, out.data(), 1280), 320);
  EXPECT_EQ(out[319], 5);
  EXPECT_EQ(r.Convert(8000, 32000, in.data(), 320, out.data(), 1280), 1280);
  EXPECT_EQ(r.Convert(8000, 16000, in.data(), 320, out.data(), 1280), 640);
  EXPECT_EQ(r.Convert(32000, 8000, in.data(), 322, out.data(), 1280), 80) << "n / L, truncated";
  EXPECT_EQ(r.Convert(8000, 32000, in.data(), 320, out.data(), 1279), -1) << "no room";
  // 24000 / 8000 is 3 and 64000 / 8000 is 8, neither of them 2 nor 4; a rate of 0 is refused
  // outright.
  EXPECT_EQ(r.Convert(8000, 24000, in.data(), 320, out.data(), 1280), -1);
  EXPECT_EQ(r.Convert(8000, 64000, in.data(), 32, out.data(), 1280), -1);
  EXPECT_EQ(r.Convert(0, 8000, in.data(), 32, out.data(), 1280), -1);
}

// Amplitude of a tone of hz in the samples, by projection on sine and cosine.
double ToneAmplitude(const std::vector<int16_t>& s, size_t from, double hz, int rate) {
  // For a pure tone of amplitude A, each sum approaches A·n/2 over whole cycles, so 2·hypot/n
  // returns A.
  double re = 0, im = 0;
  const size_t n = s.size() - from;
  for (size_t i = from; i < s.size(); ++i) {
    re += s[i] * std::cos(2 * M_PI * hz * static_cast<double>(i) / rate);
    im += s[i] * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(n);
}

struct ToneCase {
  int inRate;
  int outRate;
  double hz;
  double minGain;
  double maxGain;
};

class ResamplerTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ResamplerTone, PassesSpeechBandAndStopsWhatWouldAlias) {
  const ToneCase c = GetParam();
  Resampler r;
  const int blocks = 40;
  const int inBlock = c.inRate / 100;  // 10 ms pieces, as the stream feeds it
  const std::vector<int16_t> in = Sine(blocks * inBlock, 10000, c.hz, c.inRate);
  std::vector<int16_t> out;
  std::vector<int16_t> piece(static_cast<size_t>(inBlock) * 4);
  for (int b = 0; b < blocks; ++b) {
    const int got = r.Convert(c.inRate, c.outRate, in.data() + b * inBlock, inBlock, piece.data(),
                              static_cast<int>(piece.size()));
    ASSERT_EQ(got, Resampler::OutputCount(c.inRate, c.outRate, inBlock));
    out.insert(out.end(), piece.begin(), piece.begin() + got);
  }
  // Skip the filter's start-up; measure the rest.
  const double gain = ToneAmplitude(out, out.size() / 4, c.hz, c.outRate) / 10000;
  // The gain is measured against the 10000 passed to Sine, over all but the first quarter of the
  // output: for 8000 to 32000, that is the last 9600 of 12800 samples.
  EXPECT_GE(gain, c.minGain) << c.hz;
  EXPECT_LE(gain, c.maxGain) << c.hz;
}

// A 7000 Hz tone sampled at 8000 per second has the same samples as a 1000 Hz tone, so the last
// case feeds 1 kHz and measures its 7 kHz image.
INSTANTIATE_TEST_SUITE_P(
    Tones, ResamplerTone,
    ::testing::Values(ToneCase{8000, 32000, 1000, 0.95, 1.05}, ToneCase{8000, 16000, 1000, 0.95, 1.05},
                      ToneCase{16000, 32000, 3000, 0.95, 1.05}, ToneCase{32000, 8000, 1000, 0.95, 1.05},
                      ToneCase{32000, 16000, 5000, 0.95, 1.05},
                      // Above the lower rate's half: must not fold back into the band.
                      ToneCase{32000, 8000, 6000, 0, 0.02}, ToneCase{32000, 16000, 11000, 0, 0.02},
                      // Images of an upsampled 1 kHz tone (at 7 kHz and 9 kHz) are removed.
                      ToneCase{8000, 32000, 7000, 0, 0.02}));

TEST(Resampler, LongPacketInOnePassEqualsShortPieces) {
  // 40960 samples is more than one pass and far more than any fixed history
  // buffer; both ways must agree sample for sample.
  const std::vector<int16_t> in = Sine(40960, 12000, 700, 32000);
  Resampler whole, pieces;
  std::vector<int16_t> a(10240), b;
  // One call runs ten passes of 4096 samples; the other side is 128 calls of 320 samples, each
  // giving 80.
  ASSERT_EQ(whole.Convert(32000, 8000, in.data(), 40960, a.data(), 10240), 10240);
  std::vector<int16_t> piece(80);
  for (int at = 0; at < 40960; at += 320) {
    ASSERT_EQ(pieces.Convert(32000, 8000, in.data() + at, 320, piece.data(), 80), 80);
    b.insert(b.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(a, b);

  std::vector<int16_t> up(40960 * 4);
  Resampler upWhole;
  EXPECT_EQ(upWhole.Convert(8000, 32000, in.data(), 40960, up.data(), static_cast<int>(up.size())), 40960 * 4);
}

TEST(Resampler, ChangeOfRatesClearsHistory) {
  const std::vector<int16_t> loud = Sine(640, 20000, 500, 16000);
  const std::vector<int16_t> quiet(320, 0);
  Resampler used, fresh;
  std::vector<int16_t> out(1280), expected(1280);
  used.Convert(16000, 32000, loud.data(), 640, out.data(), 1280);
  // Switching the input from 16000 to 8000 sets the object up anew, so the loud history must not
  // leak into the output: it must match a fresh object and be all zeros.
  ASSERT_EQ(used.Convert(8000, 32000, quiet.data(), 320, out.data(), 1280), 1280);
  fresh.Convert(8000, 32000, quiet.data(), 320, expected.data(), 1280);
  EXPECT_EQ(out, expected);
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

}  // namespace
