#pragma once
// The service's side of the server session: first logon, registration with
// challenges, presence, sign-off, the forwarding setting and presence pings;
// number lookups and presence queries (service_lookup.cpp); set-ups relayed
// to subscribers that are offline or to the gateway (service_relay.cpp); and
// the delivery of stored short messages (service_delivery.cpp).
// It knows no sockets: the owner hands in each datagram with its sender and
// the current tick, calls Tick() a few times a second, and the service sends
// through a callback. Not thread-safe; one owner thread (or lock) at a time.
//
// A subscriber is honoured only from the endpoint (and session) that passed
// its last challenge. Keys, passwords, authentication blocks and the texts of
// short messages never reach the log.

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "engine/endpoint.h"
#include "engine/messages.h"
#include "server/challenge_table.h"
#include "server/logon_throttle.h"
#include "server/lookup_target.h"
#include "server/message_store.h"
#include "server/recent_keys.h"
#include "server/secure_random.h"
#include "server/subscriber_store.h"
#include "server/watch_list.h"

// Causes of refused logons and registrations.
constexpr uint8_t kCauseDisplaced = 9;
constexpr uint8_t kCauseChallenge = 10;
constexpr uint8_t kCauseRejected = 11;
constexpr uint8_t kCauseUnknownNumber = 13;
constexpr uint8_t kCauseStorageExceeded = 14;
constexpr uint8_t kCauseRedirect = 17;
constexpr uint8_t kCauseServerError = 18;
constexpr uint8_t kCauseBlocked = 19;
constexpr uint8_t kCauseNotOnline = 22;
// A forwarding request the service did not carry out: the client's page
// keeps what it showed.
constexpr uint8_t kCauseForwardingRefused = 10;

constexpr uint8_t kResultRefused = 0;
constexpr uint8_t kResultAccepted = 1;

// The one bearer the service carries itself: short messages.
constexpr uint8_t kBearerShortMessage = 3;

// IE_U32LIST of a presence query answer: the top byte of each value.
constexpr uint32_t kPresenceOnline = 0;
constexpr uint32_t kPresenceOnlineWithStatus = 1;
constexpr uint32_t kPresenceOffline = 0xFF;
// Entries one query may ask about (the client's batches hold 130).
constexpr uint32_t kMaxQueryEntries = 130;
// A forwarding chain is followed this far and no further.
constexpr int kMaxForwardingHops = 5;

// Timing of relayed short messages.
constexpr uint32_t kDeliveryRepeatMs = 2000;      // a stored message is sent again until its receipt
constexpr uint32_t kDeliveryGiveUpMs = 600000;    // then left for the next registration
constexpr uint32_t kRepeatedMessageMs = 600000;   // a repeat of (sender, id) is not stored again
constexpr uint32_t kClientRepeatWindowMs = 11000; // the client takes an equal id within 10 s as a repeat
constexpr uint32_t kGatewayLookupMs = 120000;     // a set-up follows its lookup within this
constexpr uint32_t kTickExpireMs = 1000;

// IE_VALUE43 values that keep a subscriber hidden from others.
constexpr uint32_t kStatusShowOffline = 1;
constexpr uint32_t kStatusBeOffline = 2;

struct ServiceOptions {
  uint32_t expiryMs = 60000;  // registrations older than this are offline
  uint32_t challengeLifetimeMs = 30000;
  uint32_t newestVersion = 0;  // IE_VERSION of accept replies
  std::string servers;         // IE_SERVERS of accept replies; empty: none
  bool redirect = false;       // refuse every logon, registration, lookup and query with cause 17
  Endpoint redirectTo{};       // ... naming this instance in IE_PUBLICEP
  // Where clients send set-ups for telephone numbers ("+"); unset: the
  // endpoint the owner reports with SetOwnEndpoint.
  Endpoint publicEndpoint{};
  // Where the directory listens (TCP); a lookup of "ksearch" answers with
  // it. Unset: the directory is not offered.
  Endpoint directoryEndpoint{};
  // Where the data service listens (TCP); a lookup of its service name
  // answers with it. Unset: the data service is not offered.
  Endpoint dataServiceEndpoint{};
  MessageLimits messageLimits;
  // First-logon guessing: delays by source address and by account.
  ThrottlePolicy sourceThrottle{};
  ThrottlePolicy accountThrottle = AccountThrottleDefaults();
};

enum class ServiceLogLevel { kInfo, kDebug };

// Test switches: a hook may make the service lose a request, lose its
// replies to the sender, or refuse it with a cause. Never set by default.
enum class FaultAction { kNone, kIgnoreRequest, kDropReplies, kRefuse };
struct Fault {
  FaultAction action = FaultAction::kNone;
  uint8_t cause = 0;  // for kRefuse
};

struct ServiceHooks {
  std::function<void(const Endpoint& to, const uint8_t* data, uint32_t length)> send;
  std::function<void(ServiceLogLevel level, const std::string& line)> log;  // optional
  RandomBytes random = SystemRandomBytes;
  std::function<int64_t()> wallClock = [] { return static_cast<int64_t>(std::time(nullptr)); };
  std::function<Fault(uint8_t type, const Endpoint& from)> fault;  // optional, tests only
  // Where the data service or the directory is; optional. Without it (or
  // when it returns false) lookups of those names find nothing.
  std::function<bool(const std::string& serviceName, Endpoint* where)> serviceEndpoint;
};

// What the service knows of one subscriber's current registration.
struct Registration {
  Endpoint seen{};            // the sender as the service saw it
  Endpoint reportedPublic{};  // IE_PUBLICEP the client reported (its local endpoint)
  Endpoint reportedAlt{};     // IE_ALTEP the client reported
  uint32_t session = 0;
  uint32_t status = 0;  // IE_VALUE43
  uint32_t clientVersion = 0;
  uint32_t lastRegister = 0;  // tick of the last accepted MSG_REGISTER
  bool online = false;
};

class RegistrationService {
 public:
  RegistrationService(SubscriberStore& store, ServiceOptions options, ServiceHooks hooks);

  // One received datagram (any bytes; copied before parsing).
  void HandleDatagram(const uint8_t* data, size_t length, const Endpoint& from, uint32_t now);
  // Periodic work, a few times a second: stored short messages are sent
  // (again), and once a second Expire runs.
  void Tick(uint32_t now);
  // Registrations that stopped go offline, old challenges go.
  void Expire(uint32_t now);
  // The endpoint the service's socket is bound to (see publicEndpoint).
  void SetOwnEndpoint(const Endpoint& bound);

  // Remembers that `watcherNumber` asked about `watchedNumber`; 0 or -1.
  int Watch(const std::string& watcherNumber, const std::string& watchedNumber);
  // The live registration of a number; false when it is offline.
  bool FindRegistration(const std::string& number, uint32_t now, Registration* out);
  // The stored forwarding setting; a kStore* code.
  int ForwardingState(const std::string& number, uint8_t* mode, std::string* forwardTo);
  size_t OnlineCount(uint32_t now);
  // Stored short messages (tests, the command line).
  MessageStore& messages() { return messages_; }
  // Subscribers a stored message is being sent to right now.
  size_t ActiveDeliveries() const { return delivering_.size(); }

  void SetFaultHook(std::function<Fault(uint8_t type, const Endpoint& from)> hook) { hooks_.fault = std::move(hook); }

 private:
  struct Displaced {
    bool present = false;
    Endpoint endpoint{};
    uint32_t session = 0;
    uint32_t since = 0;
  };
  // The stored short message being sent to a registered subscriber; one at
  // a time, so a receipt (or a refusal without IE_MSGID) names it.
  struct Delivery {
    bool active = false;
    bool gaveUp = false;  // unanswered too long: wait for the next registration
    StoredMessage message;
    uint32_t session = 0;  // IE_SESSION of the sends, random per message
    Endpoint to{};
    uint32_t started = 0;
    uint32_t nextSend = 0;
    int64_t afterId = 0;  // messages up to this id were taken in this round
    bool previousSent = false;
    uint32_t previousMsgid = 0;
    uint32_t previousStarted = 0;
  };
  struct State {
    Registration registration;
    Displaced displaced;  // the holder the last new registration pushed out
    Delivery delivery;
  };
  // Who or what a lookup or relayed set-up names.
  struct Callee {
    enum class Kind { kUnknown, kSubscriber, kGateway, kService } kind = Kind::kUnknown;
    Subscriber subscriber;       // kSubscriber
    bool online = false;         // kSubscriber
    Registration registration;   // kSubscriber and online
    std::string gatewayNumber;   // kGateway
    Endpoint serviceEndpoint{};  // kService
    bool viaService = false;     // kService reached as "through the server" (the data service)
  };
  enum class RelayProof { kProven, kWrong, kNoChallenge };
  // IE_USER and IE_SESSION as received; every registration reply echoes them.
  struct Echo {
    std::string user;
    bool sessionPresent = false;
    uint32_t session = 0;
  };

  void Dispatch(uint8_t type, const ParsedMessage& m, const Endpoint& from, uint32_t now);
  void Refuse(uint8_t type, const ParsedMessage& m, const Endpoint& from, uint8_t cause);

  // First logon.
  void HandleLogon(const ParsedMessage& m, const Endpoint& from, uint32_t now);
  void ChallengeLogon(const Subscriber& sub, const Endpoint& from, uint32_t now);
  void AcceptLogon(const Subscriber& sub, const Endpoint& from);
  void SendLogonRefusal(const Endpoint& to, uint8_t cause, const Endpoint* redirect);
  // False (the request is dropped) while the throttle holds it back.
  bool ThrottleAllows(const ThrottleCheck& check, const std::string& who);

  // Registration.
  void HandleRegister(const ParsedMessage& m, const Endpoint& from, uint32_t now);
  void ChallengeRegister(const Echo& echo, const Endpoint& from, uint32_t now);
  void AnswerRegisterAuth(const Subscriber& sub, State& state, const ParsedMessage& m, const Echo& echo,
                          const Endpoint& from, uint32_t now);
  void AcceptNewRegistration(const Subscriber& sub, State& state, const ParsedMessage& m, const Echo& echo,
                             const Endpoint& from, uint32_t now);
  void RefreshRegistration(const Subscriber& sub, State& state, const ParsedMessage& m, const Echo& echo,
                           const Endpoint& from, uint32_t now);
  // Cause 9 to a holder that was pushed out, naming the registration that
  // took its place.
  void SendDisplaced(const Echo& echo, const Endpoint& to, const Registration& current);
  bool TakeDisplaced(State& state, const Endpoint& from, const Echo& echo, uint32_t now);
  void SendRegisterAccept(const Subscriber& sub, const Echo& echo, const Endpoint& to);
  void SendRegisterRefusal(const Echo& echo, const Endpoint& to, uint8_t cause);

  // Messages from registered subscribers.
  void HandleUnregister(const ParsedMessage& m, const Endpoint& from, uint32_t now);
  void HandleForwarding(const ParsedMessage& m, const Endpoint& from, uint32_t now);
  void HandlePingReply(const ParsedMessage& m, const Endpoint& from);
  State* RegisteredSender(const std::string& number, const Endpoint& from, uint32_t now);

  // Lookups and queries.
  void HandleLookup(const ParsedMessage& m, const Endpoint& from, uint32_t now);
  Callee FindCallee(const LookupTarget& target, uint32_t now);
  bool FindSubscriber(const LookupTarget& target, uint32_t now, Subscriber* out);
  void FollowForwarding(Callee* callee, uint32_t now);
  void SendLookupReply(const ParsedMessage& m, const Endpoint& to, const Callee& callee, bool viaService);
  void SendLookupRefusal(const ParsedMessage& m, const Endpoint& to, uint8_t cause);
  void SendProbeRequest(const Registration& callee, const Registration& caller, uint32_t session);
  void HandleQuery(const ParsedMessage& m, const Endpoint& from, uint32_t now);
  uint32_t PresenceOf(const std::string& asker, uint32_t prefix, uint32_t local, uint32_t now);
  void SendQueryRefusal(const ParsedMessage& m, const Endpoint& to, uint8_t cause);

  // Relayed set-ups.
  void HandleRelayedSetup(const ParsedMessage& m, const Endpoint& from, uint32_t now);
  void ChallengeRelay(const ParsedMessage& m, const Endpoint& from, const std::string& account, uint32_t now);
  RelayProof CheckRelayAnswer(const Subscriber& sender, const ParsedMessage& m, const Endpoint& from,
                              const std::string& account, uint32_t now);
  void CarryRelayedSetup(const Subscriber& sender, const ParsedMessage& m, const Endpoint& from, uint32_t now);
  LookupTarget RelayTarget(const Subscriber& sender, const ParsedMessage& m, uint32_t now);
  // 0 when stored (or already stored), else the refusal cause.
  uint8_t StoreShortMessage(MessageBox box, const Subscriber& sender, const std::string& to, const ParsedMessage& m,
                            uint32_t now);
  void SendSetupReply(const ParsedMessage& m, const Endpoint& to, uint8_t resultClass, uint8_t cause,
                      const uint8_t* challenge);

  // Delivery of stored short messages.
  void StartDelivery(const std::string& number, State& state, uint32_t now);
  void DeliverNext(const std::string& number, State& state, uint32_t now);
  void SendDelivery(const std::string& number, State& state, uint32_t now);
  void StopDelivery(const std::string& number, State& state);
  void RunDeliveries(uint32_t now);
  void HandleSetupReply(const ParsedMessage& m, const Endpoint& from, uint32_t now);
  void FinishDelivered(const std::string& number, State& state, uint8_t resultClass, uint8_t cause, uint32_t now);

  // Presence.
  void ExpireState(const std::string& number, State& state, uint32_t now);
  void GoOffline(const std::string& number, State& state, const char* why);
  void StoreReported(Registration& r, const ParsedMessage& m, uint32_t now);
  void PingWatchers(const std::string& number, uint32_t now);

  void Send(const Endpoint& to, const SignalMessage& message);
  void Log(ServiceLogLevel level, const std::string& line);

  SubscriberStore& store_;
  ServiceOptions options_;
  ServiceHooks hooks_;
  ChallengeTable challenges_;
  LogonThrottle logonThrottle_;
  ChallengeTable provenRelays_;  // answers that passed a relay challenge, for repeated set-ups
  RecentKeys storedIds_;         // (sender, IE_MSGID) of short messages already stored
  RecentKeys gatewayLookups_;    // (asker, IE_SESSION) of lookups the gateway answered -> the "+" number
  MessageStore messages_;
  std::set<std::string> delivering_;  // numbers whose Delivery is active
  Endpoint ownEndpoint_{};
  uint32_t lastExpire_ = 0;
  WatchList watches_;
  std::map<std::string, State> states_;  // by number; only subscribers that passed a challenge
  uint32_t pingId_ = 0;
  // While a request is handled under kDropReplies: its sender gets nothing.
  bool dropRepliesToSender_ = false;
  Endpoint currentSender_{};
};
