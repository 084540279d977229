/*
 * Keeps one call slot's receive statistics up to date. Each arrival compares its 16-bit sequence
 * with the last one to count lost, duplicated and out-of-order packets, and compares its 16-bit
 * millisecond tick with the last one to get an arrival gap, which updates the gap extremes and the
 * smoothed gap bounds whose distance is the jitter. Three decaying meters (bytes, packets and
 * losses) give the receive rate and a 1 to 5 quality. A meter decays only when MeterAdd is called
 * on it, so both meters used for quality are brought to the same time first.
 */
#include "audio/audio_stats.h"

#include <algorithm>
#include <limits>

#include "platform/tick_clock.h"

namespace {
// Largest value as "no gap yet", so the first real gap always becomes the minimum.
constexpr uint32_t kNoGapYet = std::numeric_limits<uint32_t>::max();
// After this many empty ticks 0.8^n has taken any value to zero.
constexpr int kMaxReplayedTicks = 120;
constexpr uint32_t kMaxGapWeight = 500;
constexpr uint32_t kGoodJitterMs = 60;
// With A bytes per 100 ms the meter settles at about 5A (A + 0.8 × 5A), and 5A × 2 is 10A, the
// bytes per second.
constexpr float kBytesPerSecond = 1.9999999f;

void SetLast(AudioStats& s, uint16_t sequence, uint16_t tick) {
  s.lastSeqTime = static_cast<uint32_t>(sequence) | (static_cast<uint32_t>(tick) << 16);
}

void CatchUp(StatsMeter& meter, uint32_t now) {
  if (meter.nextTick == 0) {
    // Never 0, since 0 marks a meter that has not started.
    meter.nextTick = std::max<uint32_t>(now + kStatsMeterTickMs, 1);
    return;
  }
  // Replays each 100 ms tick missed since the last call: the accumulator counts on the first one,
  // and later ones only decay.
  for (int replayed = 0; TickReached(now, meter.nextTick); ++replayed) {
    if (replayed == kMaxReplayedTicks) {
      meter.value = meter.accumulator = 0;
      meter.nextTick = std::max<uint32_t>(now + kStatsMeterTickMs, 1);
      return;
    }
    // For example, value 10000 with nothing accumulated becomes 8000 after one tick and 6400 after
    // two.
    meter.value = meter.accumulator + static_cast<uint32_t>(0.8 * meter.value);
    meter.accumulator = 0;
    meter.nextTick = std::max<uint32_t>(meter.nextTick + kStatsMeterTickMs, 1);
  }
}

}  // namespace

uint32_t NarrowGapBounds(uint32_t gap, uint32_t& lowBound, uint32_t& highBound) {
  lowBound = std::min(lowBound, gap * 1000);
  const uint64_t weight = std::min(gap, kMaxGapWeight);
  const uint32_t mid = static_cast<uint32_t>((uint64_t{lowBound} + highBound) / 2);
  // 64-bit products: a gap of a minute or more would overflow 32 bits.
  lowBound += static_cast<uint32_t>(uint64_t{mid - lowBound} * weight / 1000);
  highBound -= static_cast<uint32_t>(uint64_t{highBound - mid} * weight / 1000);
  return (highBound - lowBound) / 1000;
}

namespace {

void UpdateJitter(AudioStats& s, uint32_t gap) {
  s.minGap = std::min(s.minGap, gap);
  s.maxJitter = s.maxGap - s.minGap;
  s.jitter = NarrowGapBounds(gap, s.lowBound, s.highBound);
}

void UpdateQuality(AudioStats& s) {
  const uint64_t p = s.packetsMeter.value;
  const uint64_t l = s.lossMeter.value;
  // Both meters count 10000 per packet: losses above a fifth of packets give 1, above a twentieth
  // 2, above a hundredth 3; with some loss below that, quality keeps its previous value.
  if (p < 5 * l) {
    s.quality = 1;
  } else if (p < 20 * l) {
    s.quality = 2;
  } else if (p < 100 * l) {
    s.quality = 3;
  } else if (l == 0) {
    s.quality = s.jitter < kGoodJitterMs ? 5 : 4;
  }
}
}  // namespace

void MeterAdd(StatsMeter& meter, uint32_t amount, uint32_t now) {
  CatchUp(meter, now);
  meter.accumulator += amount;
}

void UpdateAudioStats(AudioStats& s, uint16_t sequence, int datagramLength, uint32_t now) {
  const uint16_t tick = static_cast<uint16_t>(now);
  if (s.received == 0) {
    s = AudioStats{};
    SetLast(s, sequence, tick);
    s.minGap = kNoGapYet;
    s.lowBound = kNoGapYet;
  }
  if (sequence == LastSequence(s)) {
    if (s.received > 0) ++s.duplicated;
  } else {
    // Distance modulo 65536: from 65534 to 1 it is 3, so 65535 and 0 count as lost.
    const uint16_t d = static_cast<uint16_t>(sequence - LastSequence(s));
    if (d < 32768) {
      s.lost += d - 1u;
      MeterAdd(s.lossMeter, (d - 1u) * kMeterUnit, now);
      // A 16-bit difference of ticks, so gaps longer than 65535 ms wrap.
      const uint32_t gap = static_cast<uint16_t>(tick - LastTime(s));
      s.maxGap = std::max(s.maxGap, gap);
      s.highBound = std::max(s.highBound, gap * 1000);
      if (s.received > 0) UpdateJitter(s, gap);
    } else {
      // A sequence behind the last one; it still becomes the last sequence below.
      ++s.outOfOrder;
      MeterAdd(s.lossMeter, kMeterUnit, now);
    }
  }
  MeterAdd(s.bytesMeter, static_cast<uint32_t>(std::max(datagramLength, 0)) + kPacketOverheadBytes, now);
  s.rxRate = static_cast<uint32_t>(static_cast<float>(s.bytesMeter.value) * kBytesPerSecond);
  ++s.received;
  SetLast(s, sequence, tick);
  MeterAdd(s.packetsMeter, kMeterUnit, now);
  // Adding nothing brings the loss meter's decay up to now, so both meters compare at the same
  // tick.
  MeterAdd(s.lossMeter, 0, now);
  UpdateQuality(s);
}

void CountLatePacket(AudioStats& s, uint32_t now) {
  // A late packet was already counted as received; here it also counts as a loss for quality.
  ++s.late;
  MeterAdd(s.lossMeter, kMeterUnit, now);
}
