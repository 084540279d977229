/*
 * Renders a score of notes into 16-bit samples. RenderScore sizes a floating-point mix to cover
 * the score, then AddNote adds each note sample by sample. Waveform gives each note's tone and
 * Envelope its gain. Last, the mix is scaled so its loudest sample lands at the score's peak.
 */
#include "assets/sounds/tone_synth.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kAttackMs = 5.0;
// Every note fades out over its last milliseconds: a cut-off sine clicks.
constexpr double kReleaseMs = 12.0;

double Waveform(Timbre timbre, double phase, double seconds, double decaySeconds, uint32_t* noise) {
  switch (timbre) {
    case Timbre::kSine:
      return std::sin(phase);
    case Timbre::kBell: {
      // Overtones at 2.76 and 5.4 times the pitch die faster than the fundamental, with time
      // constants of 0.4 and 0.2 of the decay. A note with no decay uses 0.3 s, giving 120 and 60
      // ms.
      const double fade = decaySeconds > 0 ? decaySeconds : 0.3;
      return std::sin(phase) + 0.4 * std::sin(2.76 * phase) * std::exp(-seconds / (0.4 * fade)) +
             0.2 * std::sin(5.4 * phase) * std::exp(-seconds / (0.2 * fade));
    }
    case Timbre::kSoft:
      return std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);
    case Timbre::kReed:
      return std::sin(phase) + std::sin(3 * phase) / 3 + std::sin(5 * phase) / 5 + std::sin(7 * phase) / 7;
    case Timbre::kNoise:
      *noise = *noise * 1664525u + 1013904223u;
      return static_cast<double>(*noise >> 8) / 8388608.0 - 1.0;
  }
  return 0;
}

double Envelope(double ms, double lengthMs, double decayMs) {
  // The gain rises linearly over 5 ms. With a decay it then falls exponentially from 1: a 40 ms
  // decay gives e^-1, about 0.37, at 45 ms. Over the last 12 ms the gain is scaled linearly to
  // zero, so it halves with 6 ms left.
  double gain = ms < kAttackMs ? ms / kAttackMs : 1.0;
  if (decayMs > 0 && ms >= kAttackMs) gain = std::exp(-(ms - kAttackMs) / decayMs);
  const double left = lengthMs - ms;
  if (left < kReleaseMs) gain *= std::max(0.0, left / kReleaseMs);
  return gain;
}

void AddNote(const Note& note, int sampleRate, std::vector<double>* mix) {
  const int first = static_cast<int>(static_cast<int64_t>(note.startMs) * sampleRate / 1000);
  const int count = static_cast<int>(static_cast<int64_t>(note.lengthMs) * sampleRate / 1000);
  const double endHz = note.endHz > 0 ? note.endHz : note.hz;
  uint32_t noise = 0x4B6F7276u;  // a fixed seed: the same click every build
  double phase = 0;
  // Samples past the end of the mix are dropped, and the frequency moves linearly from hz to endHz
  // over the note.
  for (int n = 0; n < count && first + n < static_cast<int>(mix->size()); ++n) {
    const double seconds = static_cast<double>(n) / sampleRate;
    const double ms = seconds * 1000;
    const double hz = note.hz + (endHz - note.hz) * n / count;
    const double wave = Waveform(note.timbre, phase, seconds, note.decayMs / 1000, &noise);
    (*mix)[first + n] += note.level * Envelope(ms, note.lengthMs, note.decayMs) * wave;
    // Never wrapped: the bell's partials are not whole multiples of the
    // fundamental, so taking whole turns off the phase would make them jump.
    phase += kTwoPi * hz / sampleRate;
  }
}

}  // namespace

std::vector<int16_t> RenderScore(const Score& score, int sampleRate) {
  int totalMs = score.totalMs;
  for (const Note& note : score.notes) totalMs = std::max(totalMs, note.startMs + note.lengthMs);
  std::vector<double> mix(static_cast<size_t>(static_cast<int64_t>(totalMs) * sampleRate / 1000), 0.0);
  for (const Note& note : score.notes) AddNote(note, sampleRate, &mix);

  double loudest = 0;
  for (double sample : mix) loudest = std::max(loudest, std::fabs(sample));
  // A score that renders to all zeros gets scale 0 and stays silent.
  const double scale = loudest > 0 ? score.peak * 32767.0 / loudest : 0;
  std::vector<int16_t> samples(mix.size());
  for (size_t i = 0; i < mix.size(); ++i) {
    // Clamped to ±32767, which keeps the range symmetric.
    const double value = std::clamp(std::round(mix[i] * scale), -32767.0, 32767.0);
    samples[i] = static_cast<int16_t>(value);
  }
  return samples;
}
