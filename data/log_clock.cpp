/*
 * Turns moments into CivilTime for the LogClock implementations. The system clock uses the local
 * time zone through localtime_r, the manual clock uses UTC through gmtime_r, and both fill the
 * result through FromTm.
 */
#include "data/log_clock.h"

#include <ctime>

namespace {

bool FromTm(const struct tm* tm, CivilTime* out) {
  if (tm == nullptr) return false;
  // struct tm counts years from 1900 and months from 0.
  out->year = tm->tm_year + 1900;
  out->month = tm->tm_mon + 1;
  out->day = tm->tm_mday;
  out->hour = tm->tm_hour;
  out->minute = tm->tm_min;
  out->second = tm->tm_sec;
  return true;
}

}  // namespace

uint32_t SystemLogClock::Now() const { return static_cast<uint32_t>(std::time(nullptr)); }

bool SystemLogClock::ToLocal(uint32_t time, CivilTime* out) const {
  time_t t = static_cast<time_t>(time);
  struct tm tm {};
  return FromTm(localtime_r(&t, &tm), out);
}

const SystemLogClock& SystemLogClock::Instance() {
  static const SystemLogClock clock;
  return clock;
}

bool ManualLogClock::ToLocal(uint32_t time, CivilTime* out) const {
  time_t t = static_cast<time_t>(time);
  struct tm tm {};
  return FromTm(gmtime_r(&t, &tm), out);
}
