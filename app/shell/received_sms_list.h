#pragma once
// The short messages received in this run that the main window keeps for
// its new-message light and icon: at most 100, the oldest dropped first,
// with the count of those not yet opened. The stores on disk keep them all.

#include <cstddef>
#include <ctime>
#include <deque>
#include <string>

struct ReceivedSms {
  std::string number;
  std::string name;
  std::string text;  // UTF-8, shown as plain text
  std::time_t time = 0;
};

class ReceivedSmsList {
 public:
  static constexpr size_t kCapacity = 100;

  // Adds the newest message; the oldest goes when the list is full.
  void Add(ReceivedSms sms);
  // Oldest first.
  const std::deque<ReceivedSms>& entries() const { return entries_; }
  const ReceivedSms* newest() const { return entries_.empty() ? nullptr : &entries_.back(); }
  // Messages not yet opened, at most kCapacity.
  size_t unread() const { return unread_; }
  void MarkAllRead() { unread_ = 0; }

 private:
  std::deque<ReceivedSms> entries_;
  size_t unread_ = 0;
};
