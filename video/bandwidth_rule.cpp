/*
 * Video gets what the audio leaves of the link, divided among the video calls and by 12, clamped
 * to 500–6000; the frame rate follows from that.
 */
#include "video/bandwidth_rule.h"

#include <algorithm>

namespace {
constexpr int kPacketOverhead = 35;  // 7 header bytes + 28 bytes of IP and UDP
constexpr int kMinDataRate = 500;
constexpr int kMaxDataRate = 6000;
}  // namespace

int64_t AudioBitsPerSecond(const AudioShare& audio) {
  const int64_t pcm = int64_t{audio.pcmBytesPerFrame} * audio.framesPerPacket;
  if (pcm <= 0) return 0;
  return (int64_t{audio.codedBytesPerFrame} * audio.framesPerPacket + kPacketOverhead) * audio.codecRate * 16 / pcm;
}

VideoBudget ApplyBandwidthRule(int maxKbps, const AudioShare& audio, int videoCalls) {
  VideoBudget budget;
  if (videoCalls > 0) {
    // Example: 40 kbit/s, 14550 audio bits, two calls: (40000 − 14550) / 2 / 12 = 1060, giving 5
    // frames per second.
    const int64_t share = (int64_t{maxKbps} * 1000 - AudioBitsPerSecond(audio)) / videoCalls / 12;
    budget.dataRate = static_cast<int>(std::clamp<int64_t>(share, kMinDataRate, kMaxDataRate));
  }
  budget.frameRate = budget.dataRate < 800 ? 2 : budget.dataRate < 3000 ? 5 : 10;
  return budget;
}
