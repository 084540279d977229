#pragma once
// A smoothed byte-rate meter for the debug window and quality monitor. Bytes
// collect in an accumulator; every 100 ms tick the value becomes the
// accumulator plus 0.8 times the previous value. Ticks missed while idle are
// replayed when the meter is next touched.

#include <cstdint>
#include <mutex>

class RateMeter {
 public:
  static constexpr uint32_t kTickMs = 100;
  static constexpr uint32_t kHeaderBytes = 28;  // IPv4 + UDP header per datagram

  // Counts one datagram of `length` payload bytes (the header is added).
  void AddDatagram(uint32_t length, uint32_t now);
  // The smoothed value after replaying the ticks up to `now`.
  uint32_t Value(uint32_t now);

 private:
  void CatchUp(uint32_t now);

  std::mutex mutex_;
  uint32_t value_ = 0;
  uint32_t accumulator_ = 0;
  uint32_t nextTick_ = 0;
  bool started_ = false;
};
