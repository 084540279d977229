#pragma once
// Keys seen within a time window, each with an optional value: e.g.
// (sender, message id) pairs of short messages already stored, so a repeated
// set-up is answered again but not stored twice. Bounded: when full, the
// oldest key goes first.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class RecentKeys {
 public:
  static constexpr size_t kDefaultCapacity = 10000;

  explicit RecentKeys(uint32_t windowMs, size_t capacity = kDefaultCapacity)
      : windowMs_(windowMs), capacity_(capacity == 0 ? 1 : capacity) {}

  // True when the key was added less than the window ago.
  bool Contains(const std::string& key, uint32_t now) const;
  // The value of a live key; false when there is none.
  bool Find(const std::string& key, uint32_t now, std::string* value) const;
  // Adds the key (or renews its time and value).
  void Add(const std::string& key, uint32_t now, const std::string& value = std::string());
  void Expire(uint32_t now);
  size_t size() const { return added_.size(); }

 private:
  struct Added {
    uint32_t tick;
    uint64_t sequence;
    std::string value;
  };
  bool Live(uint32_t added, uint32_t now) const;

  uint32_t windowMs_;
  size_t capacity_;
  uint64_t nextSequence_ = 0;
  std::map<std::string, Added> added_;
  std::map<uint64_t, std::string> order_;  // oldest first: ticks may wrap, sequences do not
};
