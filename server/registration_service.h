#pragma once
// The service's side of the server session: first logon, registration with
// challenges, presence, sign-off, the forwarding setting and presence pings.
// It knows no sockets: the owner hands in each datagram with its sender and
// the current tick, and the service sends through a callback. Not
// thread-safe; one owner thread (or lock) at a time.
//
// A subscriber is honoured only from the endpoint (and session) that passed
// its last challenge. Keys, passwords and authentication blocks never reach
// the log.

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>

#include "engine/endpoint.h"
#include "engine/messages.h"
#include "server/challenge_table.h"
#include "server/secure_random.h"
#include "server/subscriber_store.h"
#include "server/watch_list.h"

// Causes of refused logons and registrations.
constexpr uint8_t kCauseDisplaced = 9;
constexpr uint8_t kCauseChallenge = 10;
constexpr uint8_t kCauseRejected = 11;
constexpr uint8_t kCauseUnknownNumber = 13;
constexpr uint8_t kCauseRedirect = 17;
constexpr uint8_t kCauseBlocked = 19;
// A forwarding request the service did not carry out: the client's page
// keeps what it showed.
constexpr uint8_t kCauseForwardingRefused = 10;

constexpr uint8_t kResultRefused = 0;
constexpr uint8_t kResultAccepted = 1;

// IE_VALUE43 values that keep a subscriber hidden from others.
constexpr uint32_t kStatusShowOffline = 1;
constexpr uint32_t kStatusBeOffline = 2;

struct ServiceOptions {
  uint32_t expiryMs = 60000;  // registrations older than this are offline
  uint32_t challengeLifetimeMs = 30000;
  uint32_t newestVersion = 0;  // IE_VERSION of accept replies
  std::string servers;         // IE_SERVERS of accept replies; empty: none
  bool redirect = false;       // refuse every logon and registration with cause 17
  Endpoint redirectTo{};       // ... naming this instance in IE_PUBLICEP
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
  // Periodic work: registrations that stopped go offline, old challenges go.
  void Expire(uint32_t now);

  // Remembers that `watcherNumber` asked about `watchedNumber`; 0 or -1.
  int Watch(const std::string& watcherNumber, const std::string& watchedNumber);
  // The live registration of a number; false when it is offline.
  bool FindRegistration(const std::string& number, uint32_t now, Registration* out);
  // The stored forwarding setting; a kStore* code.
  int ForwardingState(const std::string& number, uint8_t* mode, std::string* forwardTo);
  size_t OnlineCount(uint32_t now);

  void SetFaultHook(std::function<Fault(uint8_t type, const Endpoint& from)> hook) { hooks_.fault = std::move(hook); }

 private:
  struct Displaced {
    bool present = false;
    Endpoint endpoint{};
    uint32_t session = 0;
    uint32_t since = 0;
  };
  struct State {
    Registration registration;
    Displaced displaced;  // the holder the last new registration pushed out
  };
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
  WatchList watches_;
  std::map<std::string, State> states_;  // by number; only subscribers that passed a challenge
  uint32_t pingId_ = 0;
  // While a request is handled under kDropReplies: its sender gets nothing.
  bool dropRepliesToSender_ = false;
  Endpoint currentSender_{};
};
