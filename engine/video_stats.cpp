#include "engine/video_stats.h"

#include <algorithm>
#include <limits>

namespace {
constexpr uint32_t kNoGapYet = std::numeric_limits<uint32_t>::max();
constexpr float kBytesPerSecond = 1.9999999f;
constexpr uint8_t kLastFragment = 0x80;
constexpr uint8_t kIndexBits = 0x7F;
// Frame numbers this far behind the last one (modulo 256) are old packets.
constexpr int kOlderFrames = 192;

void SetLast(VideoStats& s, uint16_t tick, uint8_t frame, uint8_t fragment) {
  s.lastTimeFrameFragment = (static_cast<uint32_t>(tick) << 16) | (static_cast<uint32_t>(frame) << 8) | fragment;
}

void SetLastLost(VideoStats& s, uint8_t frame) {
  s.lastLostFrameKey = (static_cast<uint32_t>(frame) << 8) | LastVideoKey(s);
}

void SetLastKey(VideoStats& s, uint8_t key) {
  s.lastLostFrameKey = (static_cast<uint32_t>(LastLostVideoFrame(s)) << 8) | key;
}

void CountOld(VideoStats& s, uint32_t now) {
  ++s.outOfOrder;
  MeterAdd(s.lossMeter, kMeterUnit, now);
}

void CountMissing(VideoStats& s, uint32_t fragments, uint32_t now) {
  s.lost += fragments;
  MeterAdd(s.lossMeter, fragments * kMeterUnit, now);
}

// The same smoothing of arrival gaps as the audio statistics: the bounds
// narrow towards each other, the more the longer the gap; their distance
// is the jitter.
void CountGap(VideoStats& s, uint32_t gap) {
  s.maxGap = std::max(s.maxGap, gap);
  s.highBound = std::max(s.highBound, gap * 1000);
  s.minGap = std::min(s.minGap, gap);
  s.maxJitter = s.maxGap - s.minGap;
  s.jitter = NarrowGapBounds(gap, s.lowBound, s.highBound);
}

void UpdateQuality(VideoStats& s) {
  const uint64_t p = s.packetsMeter.value;
  const uint64_t l = s.lossMeter.value;
  if (p < 5 * l) {
    s.quality = 1;
  } else if (p < 20 * l) {
    s.quality = 2;
  } else if (p >= 100 * l) {
    s.quality = 5;
  } else {
    s.quality = 3;
  }
}

// A packet of the frame being received. False when it is an old one.
bool CountSameFrame(VideoStats& s, uint8_t frame, uint8_t key, uint8_t fragment, uint32_t now) {
  const uint8_t lastFragment = LastVideoFragment(s);
  const int index = fragment & kIndexBits;
  const int expected = (lastFragment + 1) & kIndexBits;
  // An index below the expected one is an earlier fragment, whatever its
  // last-fragment bit says: counting it as a negative loss would wrap.
  if (fragment < lastFragment || index < expected) {
    CountOld(s, now);
    return false;
  }
  if (index == expected) return true;
  CountMissing(s, static_cast<uint32_t>(index - expected), now);
  if (LastLostVideoFrame(s) != frame) {
    ++s.framesLost;
    SetLastLost(s, frame);
    if (key) ++s.keyFramesLost;
  }
  return true;
}

void CountNewFrame(VideoStats& s, uint8_t frame, uint8_t fragment, uint32_t framesAhead, uint32_t now) {
  const int index = fragment & kIndexBits;
  const bool previousEnded = (LastVideoFragment(s) & kLastFragment) != 0;
  if (previousEnded && index == 0) return;
  s.framesLost += framesAhead;
  SetLastLost(s, frame);
  if (LastVideoKey(s)) ++s.keyFramesLost;
  CountMissing(s, static_cast<uint32_t>(index), now);
}
}  // namespace

void UpdateVideoStats(VideoStats& s, const uint8_t* packet, int datagramLength, uint32_t now) {
  const uint16_t tick = static_cast<uint16_t>(now);
  const uint8_t frame = packet[3];
  const uint8_t key = packet[4];
  const uint8_t fragment = packet[5];
  // The first packet only sets where counting starts: whatever fragment it
  // is, nothing before it was ever expected.
  const bool first = s.received == 0;
  if (first) {
    s = VideoStats{};
    s.minGap = kNoGapYet;
    s.lowBound = kNoGapYet;
  } else if (frame == LastVideoFrame(s) && fragment == LastVideoFragment(s)) {
    ++s.duplicated;
  } else {
    const uint32_t ahead = static_cast<uint8_t>(frame - LastVideoFrame(s));
    bool counted = true;
    if (ahead >= kOlderFrames) {
      CountOld(s, now);
      counted = false;
    } else if (ahead == 0) {
      counted = CountSameFrame(s, frame, key, fragment, now);
    } else {
      CountNewFrame(s, frame, fragment, ahead, now);
    }
    if (counted && (fragment & kLastFragment)) CountGap(s, static_cast<uint16_t>(tick - LastVideoTime(s)));
  }
  MeterAdd(s.bytesMeter, static_cast<uint32_t>(std::max(datagramLength, 0)) + kPacketOverheadBytes, now);
  s.rxRate = static_cast<uint32_t>(static_cast<float>(s.bytesMeter.value) * kBytesPerSecond);
  ++s.received;
  SetLast(s, tick, frame, fragment);
  SetLastKey(s, key);
  MeterAdd(s.packetsMeter, kMeterUnit, now);
  MeterAdd(s.lossMeter, 0, now);
  UpdateQuality(s);
}

void CountCompleteVideoFrame(VideoStats& s, bool key) {
  ++s.framesOk;
  if (key) ++s.keyFramesOk;
}
