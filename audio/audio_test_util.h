/*
 * Test helpers: TempDir makes a fresh directory under /tmp and deletes it with everything in it
 * when it goes away. WriteWav and ReadWavSamples pass sample vectors through WavWriter and
 * WavReader, and Sine and Rms make and measure test signals.
 */
#pragma once
// Helpers for the audio device tests: a private temporary folder, WAV files
// built from sample vectors, and tones.

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wav_file.h"

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/korvo-audio-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool WriteWav(const std::string& path, uint32_t rate, const std::vector<int16_t>& samples,
                     uint16_t channels = 1) {
  WavWriter writer;
  // The && chain stops at the first step that fails, so a failed Open skips Write and Finish and
  // gives false.
  return writer.Open(path, rate, channels) == kWavOk && writer.Write(samples.data(), samples.size()) == kWavOk &&
         writer.Finish() == kWavOk;
}

inline std::vector<int16_t> ReadWavSamples(const std::string& path) {
  WavReader reader;
  std::vector<int16_t> out;
  if (reader.Open(path) != kWavOk) return out;
  out.resize(reader.samplesLeft());
  const int got = reader.ReadSamples(out.data(), static_cast<int>(out.size()));
  // A negative count from ReadSamples leaves the vector empty, and a short read trims it to what
  // was read.
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

inline std::vector<int16_t> Sine(int count, double amplitude, double hz, int rate, int offset = 0) {
  std::vector<int16_t> out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Sample i takes the phase of sample i + offset, so Sine(160, a, hz, rate) followed by
    // Sine(160, a, hz, rate, 160) continues one wave without a seam.
    out[static_cast<size_t>(i)] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * (i + offset) / rate));
  }
  return out;
}

inline double Rms(const int16_t* samples, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  // With no samples the sum is never divided and the result is 0; {3, -4} gives sqrt(25 / 2),
  // about 3.54.
  return count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count));
}
