/*
 * Remembers keys for a time window in two maps: added_ holds each key's tick, sequence and value,
 * and order_ maps sequences to keys, oldest first. Add drops any earlier entry of the key, expires
 * old entries and evicts the oldest until there is room. Lookups only check liveness and leave
 * entries in place.
 */
#include "server/recent_keys.h"

#include "platform/tick_clock.h"

bool RecentKeys::Live(uint32_t added, uint32_t now) const {
  // An age that reads negative is treated as not live, as is an age of exactly the window: with a
  // window of 1000, added at 0xFFFFFF00, it is live at +999 and gone at +1000.
  const int32_t age = TickDiff(now, added);
  return age >= 0 && static_cast<uint32_t>(age) < windowMs_;
}

bool RecentKeys::Contains(const std::string& key, uint32_t now) const {
  auto it = added_.find(key);
  return it != added_.end() && Live(it->second.tick, now);
}

bool RecentKeys::Find(const std::string& key, uint32_t now, std::string* value) const {
  auto it = added_.find(key);
  if (it == added_.end() || !Live(it->second.tick, now)) return false;
  *value = it->second.value;
  return true;
}

void RecentKeys::Add(const std::string& key, uint32_t now, const std::string& value) {
  auto it = added_.find(key);
  if (it != added_.end()) {
    // Removing the old sequence makes a renewed key the newest, so it is evicted last.
    order_.erase(it->second.sequence);
    added_.erase(it);
  }
  // Expired entries go before the capacity loop, so they make room before any live key is evicted.
  Expire(now);
  while (added_.size() >= capacity_) {
    added_.erase(order_.begin()->second);
    order_.erase(order_.begin());
  }
  const uint64_t sequence = nextSequence_++;
  added_.emplace(key, Added{now, sequence, value});
  order_.emplace(sequence, key);
}

void RecentKeys::Expire(uint32_t now) {
  while (!order_.empty()) {
    auto oldest = added_.find(order_.begin()->second);
    // The walk stops at the first live entry in sequence order.
    if (Live(oldest->second.tick, now)) return;
    added_.erase(oldest);
    order_.erase(order_.begin());
  }
}
