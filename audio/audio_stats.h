#pragma once
// The receive statistics of one call slot behind the network quality
// monitor: 23 unsigned 32-bit values, copied as a whole.

#include <cstdint>

// A smoothed rate: amounts collect in the accumulator; every 100 ms the
// value becomes the accumulator plus 0.8 times the previous value.
struct StatsMeter {
  uint32_t value = 0;
  uint32_t accumulator = 0;
  uint32_t nextTick = 0;  // 0 until the first amount
};

struct AudioStats {
  uint32_t received = 0;
  uint32_t lost = 0;
  uint32_t jitter = 0;      // ms
  uint32_t maxJitter = 0;   // largest minus smallest arrival gap, ms
  uint32_t duplicated = 0;
  uint32_t outOfOrder = 0;
  uint32_t rxRate = 0;      // bytes per second
  uint32_t late = 0;        // packets that found the receive ring full
  uint32_t quality = 0;     // 1 (bad) to 5 (good)
  uint32_t minGap = 0;
  uint32_t maxGap = 0;
  uint32_t lowBound = 0;    // smoothed gap bounds, ms × 1000
  uint32_t highBound = 0;
  uint32_t lastSeqTime = 0; // low half: last sequence; high half: its tick (low 16 bits)
  StatsMeter bytesMeter;
  StatsMeter packetsMeter;  // 10000 per packet
  StatsMeter lossMeter;     // 10000 per missing, old or late packet
};
constexpr int kAudioStatsValues = 23;
static_assert(sizeof(AudioStats) == kAudioStatsValues * sizeof(uint32_t));

constexpr uint32_t kStatsMeterTickMs = 100;

// One arrival gap (ms) narrows the smoothed gap bounds (thousandths of a
// ms) towards each other, the more the longer the gap; returns their
// distance, the jitter in ms. Shared by the audio and video statistics.
uint32_t NarrowGapBounds(uint32_t gap, uint32_t& lowBound, uint32_t& highBound);

constexpr uint32_t kPacketOverheadBytes = 28;  // IPv4 and UDP headers
constexpr uint32_t kMeterUnit = 10000;

void MeterAdd(StatsMeter& meter, uint32_t amount, uint32_t now);

inline uint16_t LastSequence(const AudioStats& s) { return static_cast<uint16_t>(s.lastSeqTime); }
inline uint16_t LastTime(const AudioStats& s) { return static_cast<uint16_t>(s.lastSeqTime >> 16); }

// Counts one received packet of datagramLength bytes carrying sequence, at
// millisecond tick now. A record whose received count is 0 starts afresh.
void UpdateAudioStats(AudioStats& stats, uint16_t sequence, int datagramLength, uint32_t now);
// A packet that found the receive ring full.
void CountLatePacket(AudioStats& stats, uint32_t now);
