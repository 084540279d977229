#pragma once
// Short messages the service holds: those for subscribers that were offline
// (delivered when they register) and those for telephone numbers through the
// gateway (kept in an outbox; nothing sends them on yet). Both tables live in
// the subscriber database file, whose connection the SubscriberStore owns.
//
// Outside parties fill these tables, so both are bounded: per recipient and
// in total. Every statement takes its values through bound parameters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/subscriber_store.h"

struct sqlite3;

enum class MessageBox { kSubscribers, kGateway };

struct StoredMessage {
  int64_t id = 0;
  std::string fromNumber;
  std::string fromName;
  std::string toNumber;
  uint32_t msgid = 0;
  std::string text;
  uint16_t codePage = 0;  // 0: none
  uint32_t missedTime = 0;
  uint8_t missedCount = 0;  // 0: not a missed-call notice
  uint8_t missedBearer = 0;
  int64_t created = 0;  // seconds since 1970
};

struct MessageLimits {
  size_t perRecipient = 100;
  size_t total = 100000;
};

class MessageStore {
 public:
  explicit MessageStore(SubscriberStore& database, MessageLimits limits = {})
      : database_(database), limits_(limits) {}

  // Stores the message and sets its id. kStoreFull when the recipient or the
  // box has no room left, kStoreInvalid for fields beyond what the wire
  // carries, kStoreError when the database failed.
  int Add(MessageBox box, StoredMessage* message);
  // The oldest message for `toNumber` whose id is above `afterId`;
  // kStoreOk, kStoreNotFound or kStoreError.
  int NextFor(const std::string& toNumber, int64_t afterId, StoredMessage* out);
  // kStoreOk, kStoreNotFound or kStoreError.
  int Remove(int64_t id);
  // How many messages wait in the box (for one recipient when `toNumber` is
  // not empty); negative when the database failed.
  int Count(MessageBox box, const std::string& toNumber = std::string());
  // Every message of the box, oldest first; returns how many.
  int List(MessageBox box, std::vector<StoredMessage>* out);

 private:
  // The connection with both tables created; null when the store is closed.
  sqlite3* Database();

  SubscriberStore& database_;
  MessageLimits limits_;
  uint64_t preparedFor_ = 0;  // the SubscriberStore::openCount() the tables were made for
};
