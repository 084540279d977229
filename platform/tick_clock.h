#pragma once
// Millisecond tick count: a free-running uint32 that wraps about every 49.7
// days. Deadlines are compared through signed differences so that the wrap
// never matters, as long as two ticks compared are less than 24 days apart.

#include <atomic>
#include <cstdint>

inline int32_t TickDiff(uint32_t later, uint32_t earlier) {
  return static_cast<int32_t>(later - earlier);
}
inline bool TickReached(uint32_t now, uint32_t deadline) { return TickDiff(now, deadline) >= 0; }

// Milliseconds of CLOCK_MONOTONIC, truncated to 32 bits.
uint32_t TickCount();

class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual uint32_t Now() const = 0;
};

class SystemTickClock final : public TickClock {
 public:
  uint32_t Now() const override { return TickCount(); }
  static const SystemTickClock& Instance();
};

// A clock the test moves by hand, so timers and deadlines can be checked
// without waiting for them in real time.
class ManualTickClock final : public TickClock {
 public:
  explicit ManualTickClock(uint32_t start = 1000000) : now_(start) {}
  uint32_t Now() const override { return now_.load(); }
  void Set(uint32_t now) { now_.store(now); }
  void Advance(uint32_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<uint32_t> now_;
};
