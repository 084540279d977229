/*
 * Keeps one 16-byte block per endpoint and account in an ordered map, each with the tick at which
 * it was stored. Issue reuses a live block or draws a new one from the random source, Take hands a
 * block out once and drops it, and Remember and Find store and read any block without drawing.
 * Liveness is judged by Live on every read, and MakeRoom bounds the map before each insert.
 */
#include "server/challenge_table.h"

#include <cstring>

#include "platform/tick_clock.h"

bool ChallengeTable::Live(const Entry& entry, uint32_t now) const {
  // A signed tick difference, so the 32-bit millisecond tick may wrap; a negative age counts as
  // dead, and ages 0 to lifetimeMs_ inclusive count as live.
  const int32_t age = TickDiff(now, entry.issued);
  return age >= 0 && static_cast<uint32_t>(age) <= lifetimeMs_;
}

bool ChallengeTable::Issue(const Endpoint& to, const std::string& account, uint32_t now, const RandomBytes& random,
                           uint8_t challenge[kAesBlock]) {
  const Key key = MakeKey(to, account);
  auto it = entries_.find(key);
  if (it != entries_.end() && Live(it->second, now)) {
    std::memcpy(challenge, it->second.challenge, kAesBlock);
    return true;
  }
  // A stale entry goes before the random draw, so a failed draw leaves no stale entry behind.
  if (it != entries_.end()) entries_.erase(it);
  Entry entry{};
  // An empty random function, or a failed draw, returns false with nothing stored.
  if (!random || !random(entry.challenge, kAesBlock)) return false;
  entry.issued = now;
  // Room is made before inserting; the key is no longer in the map, so emplace always inserts.
  MakeRoom(now);
  entries_.emplace(key, entry);
  std::memcpy(challenge, entry.challenge, kAesBlock);
  return true;
}

bool ChallengeTable::Take(const Endpoint& from, const std::string& account, uint32_t now,
                          uint8_t challenge[kAesBlock]) {
  auto it = entries_.find(MakeKey(from, account));
  if (it == entries_.end()) return false;
  const bool live = Live(it->second, now);
  if (live) std::memcpy(challenge, it->second.challenge, kAesBlock);
  // A stale entry is dropped as well, but only a live one is copied out and reported.
  entries_.erase(it);
  return live;
}

void ChallengeTable::Remember(const Endpoint& to, const std::string& account, uint32_t now,
                              const uint8_t block[kAesBlock]) {
  const Key key = MakeKey(to, account);
  // emplace would not replace an existing key, so the old entry is erased first.
  entries_.erase(key);
  Entry entry{};
  std::memcpy(entry.challenge, block, kAesBlock);
  entry.issued = now;
  MakeRoom(now);
  entries_.emplace(key, entry);
}

bool ChallengeTable::Find(const Endpoint& from, const std::string& account, uint32_t now,
                          uint8_t block[kAesBlock]) const {
  auto it = entries_.find(MakeKey(from, account));
  if (it == entries_.end() || !Live(it->second, now)) return false;
  std::memcpy(block, it->second.challenge, kAesBlock);
  return true;
}

void ChallengeTable::Expire(uint32_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // erase returns the next iterator, which keeps the loop valid.
    it = Live(it->second, now) ? std::next(it) : entries_.erase(it);
  }
}

// When full, stale entries go first, then the oldest live one: a flood of
// forged requests can only push out other recent challenges, which their
// clients simply ask for again.
void ChallengeTable::MakeRoom(uint32_t now) {
  // Below capacity nothing is dropped.
  if (entries_.size() < capacity_) return;
  Expire(now);
  // The constructor keeps capacity_ at least 1, so this ends one below capacity, with room for the
  // insert that follows.
  while (entries_.size() >= capacity_) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      // A linear scan for the smallest issued tick, comparing by tick difference so wrapping is
      // tolerated.
      if (TickDiff(oldest->second.issued, it->second.issued) > 0) oldest = it;
    }
    entries_.erase(oldest);
  }
}
