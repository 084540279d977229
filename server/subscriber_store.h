#pragma once
// The service's accounts in one SQLite file. The protocol makes the service
// hold every subscriber's password key and session key, so the file is the
// only place they live: created owner-only (0600, its folder 0700), never
// printed. The password itself is never stored.
//
// Every statement takes its values through bound parameters.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/aes_block.h"

struct sqlite3;

constexpr int kStoreOk = 0;
constexpr int kStoreError = -1;      // SQLite failed, or the store is not open
constexpr int kStoreDuplicate = -2;  // the user name or the number is taken
constexpr int kStoreNotFound = -3;
constexpr int kStoreInvalid = -4;  // a field breaks its limits
constexpr int kStoreFull = -5;     // a bounded table has no room left

// Limits follow what the wire carries: IE_NAME keeps 20 characters, IE_USER
// 15, IE_ALIAS 20, IE_CALLED 30; the logon dialog takes at most 100.
constexpr size_t kMaxUserName = 20;
constexpr size_t kMaxNumber = 15;
constexpr size_t kMaxDisplayName = 20;
constexpr size_t kMaxPassword = 100;
constexpr size_t kMaxForwardNumber = 30;

constexpr const char* kInMemoryStore = ":memory:";

constexpr uint8_t kForwardAsk = 0;
constexpr uint8_t kForwardOff = 1;
constexpr uint8_t kForwardUnconditional = 2;
constexpr uint8_t kForwardOffline = 3;

struct Subscriber {
  int64_t id = 0;
  std::string userName;
  std::string number;  // digits only
  std::string displayName;
  uint8_t passwordKey[kAesBlock] = {};
  bool hasSessionKey = false;
  uint8_t sessionKey[kAesBlock] = {};
  bool blocked = false;
  uint8_t forwardingMode = kForwardOff;
  std::string forwardingNumber;
  uint32_t status = 0;   // last IE_VALUE43
  int64_t lastSeen = 0;  // seconds since 1970, 0 = never
};

// Field checks shared by the store and the command line.
bool ValidUserName(const std::string& name);
bool ValidNumber(const std::string& number);
bool ValidDisplayName(const std::string& name);
bool ValidPassword(const std::string& password);
bool ValidForwardNumber(const std::string& number);

class SubscriberStore {
 public:
  SubscriberStore() = default;
  ~SubscriberStore();
  SubscriberStore(const SubscriberStore&) = delete;
  SubscriberStore& operator=(const SubscriberStore&) = delete;

  // Opens or creates the file (missing folders are created 0700, the file
  // 0600; an existing file is narrowed to 0600) and its table.
  // kInMemoryStore keeps everything in memory (tests, fuzzing).
  int Open(const std::string& path);
  void Close();
  bool isOpen() const { return db_ != nullptr; }
  // The open connection, for stores that keep their tables in the same file.
  sqlite3* database() const { return db_; }
  // Counts successful Open calls, so such stores notice a new connection.
  uint64_t openCount() const { return openCount_; }

  // Keeps only the password key (PasswordKey), not the password.
  int Add(const std::string& userName, const std::string& password, const std::string& number,
          const std::string& displayName);
  int SetBlocked(const std::string& userName, bool blocked);
  int FindByUser(const std::string& userName, Subscriber* out);
  int FindByNumber(const std::string& number, Subscriber* out);
  // Subscribers whose display name equals `name` without regard to ASCII
  // letter case, oldest account first, at most `limit`; returns how many.
  int FindByDisplayName(const std::string& name, size_t limit, std::vector<Subscriber>* out);
  int SetSessionKey(const std::string& number, const uint8_t key[kAesBlock]);
  int SetForwarding(const std::string& number, uint8_t mode, const std::string& forwardTo);
  int SetPresence(const std::string& number, uint32_t status, int64_t lastSeen);
  // Every subscriber, ordered by user name; returns how many.
  int List(std::vector<Subscriber>* out);

 private:
  int CreateTable();
  int FindOne(const char* where, const std::string& key, Subscriber* out);

  sqlite3* db_ = nullptr;
  uint64_t openCount_ = 0;
};
