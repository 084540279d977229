#pragma once
// A small additive synthesiser for the event sounds: notes with a timbre,
// an optional pitch glide and a percussive or held envelope, mixed and
// brought to a common peak level. The same score always renders the same
// samples.

#include <cstdint>
#include <vector>

enum class Timbre {
  kSine,   // pure tone: beeps
  kBell,   // inharmonic partials that die away faster than the fundamental
  kSoft,   // a few low harmonics: rounder than a sine, still gentle
  kReed,   // odd harmonics: a buzzing, telephone-like ring
  kNoise,  // white noise: clicks
};

struct Note {
  int startMs;
  int lengthMs;
  double hz;
  double endHz;     // the pitch glides to this by the note's end; 0: no glide
  double level;     // relative loudness within the sound, 0 to 1
  Timbre timbre;
  double decayMs;   // exponential decay time after the attack; 0: held
};

struct Score {
  std::vector<Note> notes;
  int totalMs;       // at least the end of the last note (silence after it)
  double peak;       // the loudest sample as a fraction of full scale
};

// 16-bit mono samples at sampleRate.
std::vector<int16_t> RenderScore(const Score& score, int sampleRate);
