#pragma once
// The receive statistics of one call's video: 27 unsigned 32-bit values,
// copied as a whole for the network quality monitor beside the audio ones.

#include <cstdint>

#include "audio/audio_stats.h"

struct VideoStats {
  uint32_t received = 0;       // packets
  uint32_t lost = 0;           // fragments missing
  uint32_t jitter = 0;         // ms
  uint32_t maxJitter = 0;      // largest minus smallest gap, ms
  uint32_t duplicated = 0;
  uint32_t keyFramesOk = 0;
  uint32_t framesOk = 0;
  uint32_t outOfOrder = 0;     // packets of an older frame or an earlier fragment
  uint32_t framesLost = 0;     // frames with a missing fragment
  uint32_t keyFramesLost = 0;
  uint32_t rxRate = 0;         // bytes per second, 28 header bytes per packet counted
  uint32_t quality = 0;        // 1 (bad) to 5 (good)
  uint32_t minGap = 0;         // between last fragments, ms
  uint32_t maxGap = 0;
  uint32_t lowBound = 0;       // smoothed gap bounds, ms × 1000
  uint32_t highBound = 0;
  uint32_t lastTimeFrameFragment = 0;  // tick (16 bits), frame (8), fragment byte (8) of the last packet
  uint32_t lastLostFrameKey = 0;       // frame last counted lost (8 bits), key flag of the last packet (8)
  StatsMeter bytesMeter;
  StatsMeter packetsMeter;     // 10000 per packet
  StatsMeter lossMeter;        // 10000 per missing or old item
};
constexpr int kVideoStatsValues = 27;
static_assert(sizeof(VideoStats) == kVideoStatsValues * sizeof(uint32_t));

inline uint16_t LastVideoTime(const VideoStats& s) { return static_cast<uint16_t>(s.lastTimeFrameFragment >> 16); }
inline uint8_t LastVideoFrame(const VideoStats& s) { return static_cast<uint8_t>(s.lastTimeFrameFragment >> 8); }
inline uint8_t LastVideoFragment(const VideoStats& s) { return static_cast<uint8_t>(s.lastTimeFrameFragment); }
inline uint8_t LastLostVideoFrame(const VideoStats& s) { return static_cast<uint8_t>(s.lastLostFrameKey >> 8); }
inline uint8_t LastVideoKey(const VideoStats& s) { return static_cast<uint8_t>(s.lastLostFrameKey); }

// Counts one received video packet (at least its 8 header bytes) of
// datagramLength bytes at millisecond tick now. A record whose received
// count is 0 starts afresh.
void UpdateVideoStats(VideoStats& stats, const uint8_t* packet, int datagramLength, uint32_t now);

// Counts a frame that was joined whole (every statistic but these two is
// counted per packet).
void CountCompleteVideoFrame(VideoStats& stats, bool key);
