#pragma once
// Where the call log takes "now" from and how it turns a moment into the
// calendar date and clock time written into its files. Tests pass a manual
// clock so that the files they compare against fixtures do not depend on the
// machine's time or time zone.

#include <atomic>
#include <cstdint>

struct CivilTime {
  int year = 0;
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class LogClock {
 public:
  virtual ~LogClock() = default;
  // Seconds since 1970.
  virtual uint32_t Now() const = 0;
  // The local date and time of a moment; false when it cannot be converted.
  virtual bool ToLocal(uint32_t time, CivilTime* out) const = 0;
};

// The system's clock and time zone.
class SystemLogClock final : public LogClock {
 public:
  uint32_t Now() const override;
  bool ToLocal(uint32_t time, CivilTime* out) const override;
  static const SystemLogClock& Instance();
};

// A clock moved by hand whose local time is UTC.
class ManualLogClock final : public LogClock {
 public:
  explicit ManualLogClock(uint32_t start) : now_(start) {}
  uint32_t Now() const override { return now_.load(); }
  bool ToLocal(uint32_t time, CivilTime* out) const override;
  void Set(uint32_t now) { now_.store(now); }
  void Advance(uint32_t seconds) { now_.fetch_add(seconds); }

 private:
  std::atomic<uint32_t> now_;
};
