#pragma once
// The sending side's round-trip estimate and retransmission time: a
// smoothed round trip and its mean deviation, in eighths of a millisecond
// because loopback and LAN paths measure well below one millisecond. The
// time follows the path both ways (a slow moment does not raise it for
// good), never drops below a floor that keeps ordinary jitter from firing
// it, and doubles after each expiry until a new sample arrives.

#include <algorithm>
#include <cstdint>

class RoundTripEstimate {
 public:
  // Before any sample the time is twice `initialMs`, as a fresh stream has
  // always waited.
  RoundTripEstimate(uint32_t initialMs, uint32_t floorMs, uint32_t ceilingMs)
      : initialMs_(initialMs), floorMs_(std::min(floorMs, ceilingMs)), ceilingMs_(ceilingMs) {}

  void Sample(uint32_t ms) {
    if (!measured_ || ms < minimumMs_) minimumMs_ = ms;
    const int64_t sample = static_cast<int64_t>(ms) * 8;
    if (!measured_) {
      smoothed8_ = sample;
      deviation8_ = sample / 2;
      measured_ = true;
    } else {
      const int64_t error = sample > smoothed8_ ? sample - smoothed8_ : smoothed8_ - sample;
      deviation8_ += (error - deviation8_) / 4;
      smoothed8_ += (sample - smoothed8_) / 8;
    }
    backoff_ = 0;
  }

  // The smoothed round trip in whole milliseconds (the initial value until
  // measured).
  uint32_t SmoothedMs() const { return measured_ ? static_cast<uint32_t>((smoothed8_ + 4) / 8) : initialMs_; }

  // The shortest round trip seen: the path without its queues; 0 until
  // measured.
  uint32_t MinimumMs() const { return measured_ ? minimumMs_ : 0; }

  uint32_t TimeoutMs() const {
    int64_t ms = measured_ ? (smoothed8_ + std::max<int64_t>(4 * deviation8_, 8)) / 8 : 2 * int64_t{initialMs_};
    ms = std::clamp<int64_t>(ms, floorMs_, ceilingMs_);
    for (int i = 0; i < backoff_ && ms < ceilingMs_; ++i) ms *= 2;
    return static_cast<uint32_t>(std::min<int64_t>(ms, ceilingMs_));
  }

  // The timer fired: wait longer next time, until the path answers again.
  void BackOff() {
    if (backoff_ < 16) ++backoff_;
  }

 private:
  const uint32_t initialMs_;
  const uint32_t floorMs_;
  const uint32_t ceilingMs_;
  bool measured_ = false;
  int64_t smoothed8_ = 0;
  int64_t deviation8_ = 0;
  int backoff_ = 0;
  uint32_t minimumMs_ = 0;
};
