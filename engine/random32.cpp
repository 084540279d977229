/*
 * Builds 32-bit values from three 15-bit linear congruential draws, seeded on first use from the
 * tick clock and mixed with the current tick.
 */
#include "engine/random32.h"

#include "platform/tick_clock.h"

uint32_t Random32::Draw15() {
  state_ = state_ * 214013u + 2531011u;
  return (state_ >> 16) & 0x7FFFu;
}

uint32_t Random32::Next() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!seeded_) {
    state_ = clock_.Now();
    seeded_ = true;
  }
  for (;;) {
    const uint32_t a = Draw15();
    const uint32_t b = Draw15();
    const uint32_t c = Draw15();
    // c << 30 keeps only c's low two bits.
    const uint32_t value = (a | (b << 15) | (c << 30)) ^ clock_.Now();
    if (value != 0) return value;
  }
}
