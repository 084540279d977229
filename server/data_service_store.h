#pragma once
// What the data service keeps for each subscriber, in tables of its own in
// the subscriber database file: voice messages left while the subscriber
// was offline (fetched once, then gone), the answering machine's greeting
// and the copy of the address book (one of each, replaced by each upload).
//
// Every file is capped in size and the voice messages of one subscriber in
// number, so no caller can fill the service's disk.

#include <cstdint>
#include <string>
#include <vector>

#include "server/subscriber_store.h"

struct DataStoreLimits {
  uint32_t maxFileBytes = 16u << 20;  // what a client accepts
  int maxVoiceMessages = 50;          // per subscriber
};

struct StoredVoiceMessage {
  int64_t id = 0;
  uint32_t time = 0;         // seconds since 1970
  std::string callingNumber; // the caller, as the subscriber will see it
  std::string callingName;
  std::vector<uint8_t> wav;  // the recording as a WAV file
};

// The single files a subscriber uploads.
enum class SubscriberFile { kGreeting, kAddressBook };

class DataServiceStore {
 public:
  explicit DataServiceStore(SubscriberStore& database, DataStoreLimits limits = {})
      : database_(database), limits_(limits) {}

  // Leaves a voice message for the subscriber with the number. kStoreOk,
  // kStoreNotFound (no such subscriber), kStoreInvalid (empty, too large,
  // no time, or texts longer than the wire carries), kStoreFull, kStoreError.
  int AddVoiceMessage(const std::string& number, const StoredVoiceMessage& message);
  // The subscriber's voice messages, oldest first; negative on failure.
  int VoiceMessages(const std::string& number, std::vector<StoredVoiceMessage>* out);
  int DeleteVoiceMessage(const std::string& number, int64_t id);

  // Replaces the subscriber's file; kStoreInvalid when it is too large.
  int PutFile(const std::string& number, SubscriberFile kind, const std::vector<uint8_t>& bytes, uint8_t mode = 0);
  // kStoreOk with the bytes, kStoreNotFound when none was uploaded.
  int GetFile(const std::string& number, SubscriberFile kind, std::vector<uint8_t>* bytes);

  const DataStoreLimits& limits() const { return limits_; }

 private:
  sqlite3* Database();

  SubscriberStore& database_;
  DataStoreLimits limits_;
  uint64_t preparedFor_ = 0;
};
