// What each usable codec costs the processor: one iteration codes and
// decodes one second of audio (a tone with a little noise) in packets of
// four frames, the bare library work of one call direction each way.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/codec_coder.h"

namespace {

std::vector<int16_t> OneSecond(uint32_t rate) {
  std::mt19937 random(1);
  std::uniform_int_distribution<int> noise(-300, 300);
  std::vector<int16_t> out(rate);
  for (uint32_t i = 0; i < rate; ++i) out[i] = static_cast<int16_t>(6000 * std::sin(2 * 3.14159265 * 440 * i / rate) + noise(random));
  return out;
}

void BM_CodecSecond(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  if (!CodecUsable(index)) {
    state.SkipWithError("codec not usable");
    return;
  }
  const CodecRow& row = *CodecRowAt(index);
  const std::vector<int16_t> pcm = OneSecond(row.sampleRate);
  const int packetSamples = 4 * row.pcmBytesPerFrame / 2;
  CodecContext encoder, decoder;
  uint8_t coded[kMaxCodedBytesPerCall];
  static int16_t decoded[kMaxPcmBytesPerCall / 2];
  for (auto _ : state) {
    for (size_t at = 0; at + packetSamples <= pcm.size(); at += packetSamples) {
      const int n = Encode(encoder, index, pcm.data() + at, packetSamples * 2, coded, sizeof coded);
      benchmark::DoNotOptimize(Decode(decoder, index, coded, n, decoded, sizeof decoded));
    }
  }
  state.SetLabel(row.name);
  // Seconds of audio per second of processor time: the real-time factor.
  state.counters["audio_s_per_cpu_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CodecSecond)->Arg(0)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Arg(7)->Arg(8)->Arg(10)->Arg(11)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
