#pragma once
// Number lookup: asks the server where a subscriber (or a service) is, by
// number or by name, with the names cache in front; and the presence query
// that asks about many subscribers at once.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/endpoint.h"
#include "engine/engine_hooks.h"
#include "engine/names_cache.h"

class tPhone;
struct ParsedMessage;
struct SignalMessage;

enum LookupOutcome : int {
  LOOKUP_FOUND = 0,
  LOOKUP_NOTFOUND = -1,
  LOOKUP_VIASERVER = -2,     // reached through the server: send the set-up there
  LOOKUP_NOANSWER = -3,
  LOOKUP_UNREACHABLE = -4,
};

// What a successful lookup learned besides the endpoint.
struct LookupFound {
  Endpoint endpoint{};
  Endpoint second{};  // IE_PRIVATEEP
  Endpoint third{};   // IE_ALTEP
  std::string name;
  std::string number;
};

// One subscriber of a presence query.
struct QueryEntry {
  uint32_t prefix = 0;  // first three digits, 0 to 999
  uint32_t local = 0;   // the other seven digits
  uint32_t index = 0;   // the caller's own index
  uint32_t result = 0;  // 0 none, 1 or 2 as the server reports
};
struct QueryList {
  uint8_t mode = 0;
  std::vector<QueryEntry> entries;  // sorted by prefix
};

class NumberLookup final : public ParsedMessageHandler {
 public:
  static constexpr int kMaxTarget = 99;
  static constexpr int kRequestsPerRound = 5;
  static constexpr uint32_t kRequestWaitMs = 1000;
  static constexpr uint32_t kRedirectWaitMs = 2000;
  static constexpr int kMaxBatch = 130;

  explicit NumberLookup(tPhone& phone);
  ~NumberLookup() override;

  NamesCache& namesCache() { return cache_; }

  int LookupTarget(const std::string& target, Endpoint* endpoint, uint32_t session, uint8_t bearer,
                   uint8_t viaServer, LookupFound* found = nullptr);
  int RepeatLookup(uint32_t session, uint8_t bearer, uint8_t viaServer);
  // Looks the text up on a thread of its own, to keep names and numbers current.
  void LookupName(const std::string& text);

  // Asks about every entry; mode 1 runs in the caller's thread, any other on
  // a thread of its own. The list must stay alive until EV_QUERYDONE 0 (or a
  // later query cancels this one).
  void QueryPresence(QueryList* list);
  void CancelQuery();
  bool queryRunning() const { return queryRunning_.load(); }
  // True while a query still reads this list. EV_QUERYDONE does not say
  // whose query ended: a window whose list is still being read knows the
  // event was another's, and must not free the list yet.
  bool ReadingList(const QueryList* list) const { return list != nullptr && runningList_.load() == list; }

  // The last name and number pair learned (read on EV_NAMERESOLVED).
  std::pair<std::string, std::string> lastResolved() const;
  // The server's port is unreachable: a waiting lookup ends now.
  void ServerUnreachable() { result_ = kUnreachable; }

  void HandleParsed(const Datagram& datagram, const ParsedMessage& parsed) override;

  // How many values of a batch fit one query message; at most kMaxBatch.
  static int BatchCapacity(const std::string& ownNumber);

 private:
  static constexpr uint8_t kWaiting = 0xFD;
  static constexpr uint8_t kFound = 0;
  static constexpr uint8_t kViaServer = 0xFE;
  static constexpr uint8_t kNotFound = 0xFF;
  static constexpr uint8_t kUnreachable = 0xFC;

  void BuildLookup(SignalMessage* message, bool forceFlag, bool repeat);
  void HandleLookupReply(const Datagram& datagram, const ParsedMessage& parsed);
  void HandleQueryReply(const ParsedMessage& parsed);
  void RunQuery(QueryList* list);
  void BuildQuery(SignalMessage* message);
  void SendQuery(const Endpoint& to);

  tPhone& phone_;
  NamesCache cache_;

  // Lookup state: written by the receive thread, polled by the waiting one.
  std::mutex stateMutex_;
  std::string target_;
  bool targetIsName_ = false;
  std::atomic<uint8_t> result_{kNotFound};
  std::atomic<uint32_t> deadline_{0};
  uint32_t session_ = 0;
  uint8_t bearer_ = 0;
  uint8_t viaServer_ = 0;
  LookupFound found_;
  std::string lastName_, lastNumber_;

  // Presence query.
  std::mutex queryMutex_;  // serialises QueryPresence callers
  std::atomic<bool> queryRunning_{false};
  std::atomic<const QueryList*> runningList_{nullptr};
  std::atomic<bool> queryCancel_{false};
  std::thread queryThread_;
  std::mutex batchMutex_;
  uint32_t queryPrefix_ = 0;
  uint32_t queryBatch_ = 0;
  uint8_t queryMode_ = 0;
  std::vector<uint32_t> batchValues_;
  std::vector<uint32_t> replyValues_;
  std::atomic<bool> replyReceived_{false};

  std::mutex nameThreadsMutex_;
  std::vector<std::thread> nameThreads_;
};
