#pragma once
// The per-block work on microphone audio: a high-pass filter that removes
// the DC offset and rumble of cheap microphones, the input boost, the echo
// gate that quietens the microphone while the far end is louder, and the
// block's peak level. Each runs in one pass over the block without
// allocating.

#include <cstdint>

// Second-order Butterworth high-pass with its corner at a ten-thousandth of
// the sampling rate. Its memory runs across blocks.
struct HighPassState {
  int in[2] = {0, 0};          // x[n-1], x[n-2]
  double out[2] = {0.0, 0.0};  // y[n-1], y[n-2], before clamping
};
void HighPassFilter(HighPassState* state, const int16_t* in, int16_t* out, int count);

// Multiplies every sample by 3, saturating to the 16-bit range.
void BoostBy3(int16_t* samples, int count);

inline constexpr int kGateModeHandset = 0;
inline constexpr int kGateModeHandsfree = 1;

struct EchoGateState {
  float envelope = 0.0f;   // running magnitude of the microphone signal
  float gateLevel = 0.0f;  // smoothed threshold as a linear amplitude
};
// Attenuates samples whose running magnitude is below the threshold, which
// moves smoothly towards gateThresholdDb (dB of full scale) over the block.
void ApplyEchoGate(EchoGateState* state, int gateThresholdDb, int gateMode, int16_t* samples, int count);

// 1000 × log10(m / 2^30) truncated, m the largest squared sample (at least
// 1): hundredths of a dB of full scale; -9030 for a silent block.
int BlockLevelCdb(const int16_t* samples, int count);
