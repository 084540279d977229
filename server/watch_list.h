#pragma once
// Who asked about whom: when a subscriber comes online, the subscribers
// that asked about it are told. Lookups and queries add to it; it lives in
// memory only and is bounded.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

class WatchList {
 public:
  static constexpr size_t kDefaultCapacity = 100000;

  explicit WatchList(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // 0 (also when the pair is already known), -1 when a number is not a
  // subscriber number, both are the same, or the list is full.
  int Watch(const std::string& watcherNumber, const std::string& watchedNumber);
  std::vector<std::string> WatchersOf(const std::string& watchedNumber) const;
  size_t size() const { return count_; }

 private:
  size_t capacity_;
  size_t count_ = 0;
  std::map<std::string, std::set<std::string>> watchers_;
};
