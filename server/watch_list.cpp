/*
 * Stores watcher sets per watched number; each distinct valid pair counts once against capacity,
 * and WatchersOf returns them in std::set order.
 */
#include "server/watch_list.h"

#include "server/subscriber_store.h"

int WatchList::Watch(const std::string& watcherNumber, const std::string& watchedNumber) {
  if (!ValidNumber(watcherNumber) || !ValidNumber(watchedNumber) || watcherNumber == watchedNumber) return -1;
  auto it = watchers_.find(watchedNumber);
  // A known pair returns 0 before the capacity check, so it still succeeds when the list is full.
  if (it != watchers_.end() && it->second.count(watcherNumber) != 0) return 0;
  if (count_ >= capacity_) return -1;
  watchers_[watchedNumber].insert(watcherNumber);
  ++count_;
  return 0;
}

std::vector<std::string> WatchList::WatchersOf(const std::string& watchedNumber) const {
  auto it = watchers_.find(watchedNumber);
  if (it == watchers_.end()) return {};
  return std::vector<std::string>(it->second.begin(), it->second.end());
}
