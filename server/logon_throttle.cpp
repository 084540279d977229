/*
 * Turns logon failures into waits, counted per key in bounded tables. FailureTable keeps for each
 * key a count, the tick of its last failure, the tick it opens again and how many requests were
 * held since then. Stale keys read as unknown. LogonThrottle keeps one table keyed by address and
 * one keyed by account; Failed feeds both, and the two checks read them.
 */
#include "server/logon_throttle.h"

#include <algorithm>

#include "platform/tick_clock.h"

// ---- FailureTable ----------------------------------------------------------

FailureTable::FailureTable(const ThrottlePolicy& policy) : policy_(policy) {
  // A zero capacity would keep MakeRoom's loop erasing from an empty map, so one key is the least
  // kept.
  if (policy_.capacity == 0) policy_.capacity = 1;
  // A key must not be forgotten while it still waits.
  policy_.forgetMs = std::max(policy_.forgetMs, policy_.maxDelayMs);
  policy_.firstDelayMs = std::min(policy_.firstDelayMs, policy_.maxDelayMs);
}

bool FailureTable::Stale(const Entry& entry, uint32_t now) const {
  const int32_t age = TickDiff(now, entry.lastFailure);
  // A negative age (last failure after now) counts as stale. An age of exactly forgetMs does not:
  // with 60000, a key still counts at +60000 and is forgotten at +60001.
  return age < 0 || static_cast<uint32_t>(age) > policy_.forgetMs;
}

uint32_t FailureTable::DelayAfter(uint32_t failures) const {
  if (failures <= policy_.freeFailures) return 0;
  uint64_t delay = policy_.firstDelayMs;
  // With 3 free failures, a 1000 ms first delay and a 60000 cap: failure 4 gives 1000 and failure
  // 5 gives 2000. Failure 10 would give 64000 and is cut to 60000. The loop stops at the cap.
  for (uint32_t beyond = failures - policy_.freeFailures; beyond > 1 && delay < policy_.maxDelayMs; --beyond) {
    delay *= 2;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(delay, policy_.maxDelayMs));
}

uint32_t FailureTable::WaitLeft(const std::string& key, uint32_t now) const {
  auto it = entries_.find(key);
  if (it == entries_.end() || Stale(it->second, now)) return 0;
  const int32_t left = TickDiff(it->second.openAt, now);
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

uint32_t FailureTable::Failures(const std::string& key, uint32_t now) const {
  auto it = entries_.find(key);
  return it == entries_.end() || Stale(it->second, now) ? 0 : it->second.failures;
}

uint32_t FailureTable::Fail(const std::string& key, uint32_t now) {
  auto it = entries_.find(key);
  // A forgotten key restarts at one failure instead of adding to its old count.
  if (it != entries_.end() && Stale(it->second, now)) {
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    // Room is made before the insert, so the table never grows past capacity.
    MakeRoom(now);
    it = entries_.emplace(key, Entry{}).first;
  }
  Entry& entry = it->second;
  if (entry.failures < UINT32_MAX) ++entry.failures;
  entry.lastFailure = now;
  // Clearing held makes the next Hold report the first request of this new wait.
  entry.held = 0;
  const uint32_t delay = DelayAfter(entry.failures);
  entry.openAt = now + delay;
  return delay;
}

bool FailureTable::Hold(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  // True only when held was 0 before this call; an unknown key gets no entry.
  return it->second.held++ == 0;
}

void FailureTable::Expire(uint32_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = Stale(it->second, now) ? entries_.erase(it) : std::next(it);
  }
}

// When full, forgotten keys go first, then the one whose last failure is
// oldest: the keys that are waiting now are the ones worth keeping.
void FailureTable::MakeRoom(uint32_t now) {
  if (entries_.size() < policy_.capacity) return;
  Expire(now);
  while (entries_.size() >= policy_.capacity) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      // Moves to an entry whose last failure lies before the current pick, judged by tick
      // difference rather than raw value.
      if (TickDiff(oldest->second.lastFailure, it->second.lastFailure) > 0) oldest = it;
    }
    entries_.erase(oldest);
  }
}

// ---- LogonThrottle ---------------------------------------------------------

std::string LogonThrottle::SourceKey(uint32_t address) { return std::to_string(address); }

ThrottleCheck LogonThrottle::Held(FailureTable& table, const std::string& key, uint32_t wait, uint32_t now) {
  ThrottleCheck check;
  check.go = false;
  check.waitMs = wait;
  check.failures = table.Failures(key, now);
  check.firstHeld = table.Hold(key);
  return check;
}

ThrottleCheck LogonThrottle::CheckSource(uint32_t address, uint32_t now) {
  const std::string key = SourceKey(address);
  const uint32_t wait = sources_.WaitLeft(key, now);
  return wait == 0 ? ThrottleCheck{} : Held(sources_, key, wait, now);
}

ThrottleCheck LogonThrottle::CheckAccount(uint32_t address, const std::string& account, uint32_t now) {
  // Only an address with unforgotten failures of its own meets the account's delay; one with none
  // passes whatever the account's count.
  if (sources_.Failures(SourceKey(address), now) == 0) return ThrottleCheck{};
  const uint32_t wait = accounts_.WaitLeft(account, now);
  return wait == 0 ? ThrottleCheck{} : Held(accounts_, account, wait, now);
}

void LogonThrottle::Failed(uint32_t address, const std::string& account, uint32_t now) {
  sources_.Fail(SourceKey(address), now);
  // An empty account is an unknown name, so it counts against the source alone.
  if (!account.empty()) accounts_.Fail(account, now);
}

void LogonThrottle::Expire(uint32_t now) {
  sources_.Expire(now);
  accounts_.Expire(now);
}
