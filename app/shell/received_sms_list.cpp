/*
 * Appends the message, dropping the oldest when full; unread counts up to kCapacity.
 */
#include "app/shell/received_sms_list.h"

#include <utility>

void ReceivedSmsList::Add(ReceivedSms sms) {
  if (entries_.size() == kCapacity) entries_.pop_front();
  entries_.push_back(std::move(sms));
  if (unread_ < kCapacity) ++unread_;
}
