#pragma once
// The engine's own random source: session identifiers and set-up sessions
// are drawn from it. Not for secrets.

#include <cstdint>
#include <mutex>

class TickClock;

class Random32 {
 public:
  explicit Random32(const TickClock& clock) : clock_(clock) {}
  // Never returns 0.
  uint32_t Next();

 private:
  uint32_t Draw15();

  const TickClock& clock_;
  std::mutex mutex_;
  uint32_t state_ = 0;
  bool seeded_ = false;
};
