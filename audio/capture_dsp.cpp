/*
 * Processes microphone blocks of 16-bit samples: a biquad high-pass and an echo gate, both keeping
 * their memory across blocks in state structs the caller holds, plus a saturating boost and a peak
 * meter.
 */
#include "audio/capture_dsp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kB0 = 0.99955581038761;
constexpr double kB1 = -1.99911162077522;
constexpr double kB2 = 0.99955581038761;
constexpr double kA1 = -1.9991114234708;
constexpr double kA2 = 0.99911181807964;

int16_t ClampToSample(double value) { return static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0)); }

}  // namespace

void HighPassFilter(HighPassState* s, const int16_t* in, int16_t* out, int count) {
  for (int i = 0; i < count; ++i) {
    // Each input is read before out[i] is written, so in and out may be the same buffer.
    const int x = in[i];
    const double y = kB0 * x + kB1 * s->in[0] + kB2 * s->in[1] - kA1 * s->out[0] - kA2 * s->out[1];
    s->in[1] = s->in[0];
    s->in[0] = x;
    s->out[1] = s->out[0];
    s->out[0] = y;
    out[i] = ClampToSample(y);  // the conversion truncates toward zero
  }
}

void BoostBy3(int16_t* samples, int count) {
  // The product is an int, so 12000 × 3 = 36000 reaches the clamp and becomes 32767.
  for (int i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(std::clamp(samples[i] * 3, -32768, 32767));
}

void ApplyEchoGate(EchoGateState* s, int gateThresholdDb, int gateMode, int16_t* samples, int count) {
  if (count <= 0) return;
  const double target = std::pow(10.0, gateThresholdDb / 20.0) * 32767.0;
  // A rising threshold moves ten times faster per sample than a falling one.
  const double k = target > s->gateLevel ? 0.005 : 0.0005;
  // (1 − k)^count applies count one-pole steps at once: k = 0.005 over 160 samples gives p ≈ 0.45,
  // so the level covers about 55% of the way to target.
  const double p = std::pow(1.0 - k, count);
  const float newLevel = static_cast<float>((1.0 - p) * target + p * s->gateLevel);
  const int t0 = static_cast<int>(s->gateLevel);
  const int t1 = static_cast<int>(newLevel);
  s->gateLevel = newLevel;

  float envelope = s->envelope;
  for (int i = 0; i < count; ++i) {
    // Straight-line ramp from t0 towards t1 over the block: t0 = 1000, t1 = 2000 and count = 4
    // give 1000, 1250, 1500, 1750.
    const int threshold = t0 * (count - i) / count + t1 * i / count;
    const float x = samples[i];
    float y = x;
    if (gateMode == kGateModeHandsfree) {
      // Handsfree gates at four times the threshold with a squared gain: an envelope at half of
      // that gives a gain of 0.25. A threshold of 0 never divides, since the envelope is never
      // negative.
      if (4.0f * threshold > envelope) {
        const float ratio = envelope / (4.0f * threshold);
        y = x * ratio * ratio;
      }
    } else if (threshold > envelope) {
      y = x * (envelope / threshold);
    }
    // Updated after the gain, so sample i is gated by the envelope of earlier samples.
    envelope = envelope * 0.9995f + std::fabs(x) * 0.005f;
    samples[i] = static_cast<int16_t>(std::clamp(y, -32768.0f, 32767.0f));
  }
  s->envelope = envelope;
}

int BlockLevelCdb(const int16_t* samples, int count) {
  int64_t peak = 1;
  for (int i = 0; i < count; ++i) peak = std::max<int64_t>(peak, int64_t{samples[i]} * samples[i]);
  return static_cast<int>(1000.0 * std::log10(static_cast<double>(peak) / 1073741824.0));
}
