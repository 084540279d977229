#include "engine/rate_meter.h"

#include "platform/tick_clock.h"

void RateMeter::CatchUp(uint32_t now) {
  if (!started_) {
    started_ = true;
    nextTick_ = now + kTickMs;
    return;
  }
  // After this many empty ticks 0.8^n has taken any 32-bit value to zero, so a
  // long idle spell is not replayed tick by tick.
  constexpr int kMaxReplay = 120;
  int replayed = 0;
  while (TickReached(now, nextTick_)) {
    if (replayed++ == kMaxReplay) {
      value_ = 0;
      accumulator_ = 0;
      nextTick_ = now + kTickMs;
      break;
    }
    value_ = accumulator_ + static_cast<uint32_t>(0.8 * value_);
    accumulator_ = 0;
    nextTick_ += kTickMs;
  }
}

void RateMeter::AddDatagram(uint32_t length, uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  CatchUp(now);
  accumulator_ += length + kHeaderBytes;
}

uint32_t RateMeter::Value(uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  CatchUp(now);
  return value_;
}
