// What a call's video costs: the processor time to compress and decompress
// one QCIF picture of the test pattern, and the bytes per second the
// compressed frames need on the wire against the share the bandwidth rule
// gives video. The budgets are those of three links, each with Speex
// 12.8 kbit/s audio in packets of four frames: 100 kbit/s with one video
// call (6000 B/s, 10 pictures a second), 40 kbit/s shared by two (987 B/s,
// 5 a second) and 24 kbit/s (641 B/s, 2 a second). The compressor restarts
// every 2 s as in a call (restart_ms 2000), so key frames are counted too;
// restart_ms 0 runs it without restarts, to show what the key frames cost.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/codec_table.h"
#include "video/bandwidth_rule.h"
#include "video/test_pattern_camera.h"
#include "video/video_packet.h"
#include "video/vp31_codec.h"

namespace {

constexpr size_t kDatagramBytes = 548;  // the path size before it is measured
constexpr int kIpUdpBytes = 28;

VideoBudget BudgetFor(int maxKbps, int videoCalls) {
  const CodecRow& speex = *CodecRowAt(4);
  AudioShare audio;
  audio.codedBytesPerFrame = speex.codedBytesPerFrame;
  audio.framesPerPacket = 4;
  audio.codecRate = static_cast<int>(speex.sampleRate);
  audio.pcmBytesPerFrame = speex.pcmBytesPerFrame;
  return ApplyBandwidthRule(maxKbps, audio, videoCalls);
}

// Ten seconds of the pattern as a camera paced to `frameRate` gives it.
std::vector<VideoImage> Pictures(int frameRate) {
  std::vector<VideoImage> pictures(static_cast<size_t>(10 * frameRate));
  for (size_t i = 0; i < pictures.size(); ++i) {
    DrawTestPattern(static_cast<uint32_t>(i * kTestPatternFramesPerSecond / frameRate), &pictures[i]);
  }
  return pictures;
}

// Bytes one frame takes on the wire: its packets' headers and IP and UDP.
size_t WireBytes(const std::vector<uint8_t>& frame) {
  size_t bytes = 0;
  for (const auto& packet : FragmentVideoFrame(0, false, 0, frame.data(), frame.size(), kDatagramBytes)) {
    bytes += packet.size() + kIpUdpBytes;
  }
  return bytes;
}

void BM_EncodeAndDecodeOneFrame(benchmark::State& state) {
  const VideoBudget budget = BudgetFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::vector<VideoImage> pictures = Pictures(budget.frameRate);
  const int restartMs = static_cast<int>(state.range(2));
  const size_t restartEvery =
      restartMs > 0 ? static_cast<size_t>(budget.frameRate) * static_cast<size_t>(restartMs) / 1000 : SIZE_MAX;
  Vp31Encoder encoder;
  Vp31Decoder decoder;
  if (decoder.Open(kVp31Fourcc, kQcifWidth, kQcifHeight) != 0) {
    state.SkipWithError("no VP3.1 decoder");
    return;
  }
  std::vector<uint8_t> frame;
  VideoImage decoded;
  size_t n = 0, frameBytes = 0, wireBytes = 0, keyFrames = 0;
  double psnr = 0;
  for (auto _ : state) {
    if (n == 0 || n % restartEvery == 0) encoder.Start(budget.dataRate, budget.frameRate);
    const VideoImage& picture = pictures[n % pictures.size()];
    bool key = false;
    if (encoder.Encode(picture, &frame, &key) != 0 || decoder.Decode(frame.data(), frame.size(), &decoded) != 0) {
      state.SkipWithError("a frame did not code");
      return;
    }
    state.PauseTiming();
    frameBytes += frame.size();
    wireBytes += WireBytes(frame);
    keyFrames += key ? 1 : 0;
    psnr += LumaPsnr(picture, decoded);
    ++n;
    state.ResumeTiming();
  }
  const double seconds = static_cast<double>(n) / budget.frameRate;
  state.counters["budget_B_per_s"] = budget.dataRate;
  state.counters["frames_per_s"] = budget.frameRate;
  state.counters["frame_B_per_s"] = frameBytes / seconds;
  state.counters["wire_B_per_s"] = wireBytes / seconds;
  // Above 1 the frames need more than the rule gave video.
  state.counters["frames_over_budget"] = frameBytes / seconds / budget.dataRate;
  state.counters["key_frames_per_s"] = keyFrames / seconds;
  state.counters["luma_dB"] = psnr / static_cast<double>(n);
}
BENCHMARK(BM_EncodeAndDecodeOneFrame)
    ->ArgNames({"maxkbps", "calls", "restart_ms"})
    ->ArgsProduct({{100}, {1}, {2000, 0}})
    ->ArgsProduct({{40}, {2}, {2000, 0}})
    ->ArgsProduct({{24}, {1}, {2000, 0}})
    ->Unit(benchmark::kMicrosecond);

// The two halves apart, at the largest budget.
void BM_EncodeOneFrame(benchmark::State& state) {
  const std::vector<VideoImage> pictures = Pictures(10);
  Vp31Encoder encoder;
  std::vector<uint8_t> frame;
  size_t n = 0;
  for (auto _ : state) {
    if (n % 20 == 0) encoder.Start(6000, 10);
    bool key = false;
    benchmark::DoNotOptimize(encoder.Encode(pictures[n++ % pictures.size()], &frame, &key));
  }
}
BENCHMARK(BM_EncodeOneFrame)->Unit(benchmark::kMicrosecond);

void BM_DecodeOneFrame(benchmark::State& state) {
  // One compressor run (a key frame, then deltas), decoded over and over.
  const std::vector<VideoImage> pictures = Pictures(10);
  Vp31Encoder encoder;
  encoder.Start(6000, 10);
  std::vector<std::vector<uint8_t>> frames(20);
  for (size_t i = 0; i < frames.size(); ++i) {
    bool key = false;
    encoder.Encode(pictures[i], &frames[i], &key);
  }
  Vp31Decoder decoder;
  if (decoder.Open(kVp31Fourcc, kQcifWidth, kQcifHeight) != 0) {
    state.SkipWithError("no VP3.1 decoder");
    return;
  }
  VideoImage decoded;
  size_t n = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& frame = frames[n++ % frames.size()];
    benchmark::DoNotOptimize(decoder.Decode(frame.data(), frame.size(), &decoded));
  }
}
BENCHMARK(BM_DecodeOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
