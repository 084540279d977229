#pragma once
// The client's session with the service's server: registration every 24 s,
// challenges, redirection, failover along the server list, and the server's
// own messages (probe requests, pings, forwarding state).

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/aes_block.h"
#include "engine/endpoint.h"
#include "engine/engine_hooks.h"

class tPhone;
struct ParsedMessage;

// lParam values of EV_SERVERSTATUS besides refusal causes.
constexpr int kServerStatusMissedReplies = 0;
constexpr int kServerStatusNewerVersion = 1000;
constexpr int kServerStatusLoggedOn = 1002;
constexpr int kServerStatusUnreachable = 1003;

struct ForwardingState {
  std::string number;
  uint8_t mode = 0;
  uint8_t status = 0;
};

class ServerSession final : public DatagramHandler, public PeriodicTask, public ShutdownStep {
 public:
  static constexpr uint32_t kRegisterIntervalMs = 24000;
  // Until the first reply after going online, a lost registration is sent
  // again after these waits (from the previous send) instead of waiting for
  // the next cycle; the reply deadline and the cycle stay as they are. A
  // challenge is no reply yet: the exchange has two round trips to lose.
  // Three tries within 3 s bring a client online in 99 of 100 attempts
  // over a path that loses 5% of datagrams.
  static constexpr uint32_t kQuickRetryMs[] = {1000, 1000, 2000, 4000};
  static constexpr uint32_t kReplyTimeoutMs = 5000;
  static constexpr uint32_t kRedirectRetryMs = 12000;  // after cause 17 with no server known
  static constexpr int kMaxOwnNumber = 15;
  static constexpr int kMaxUserNumber = 30;
  static constexpr int kMaxServers = 400;

  explicit ServerSession(tPhone& phone);

  // --- set by the application before going online ----------------------
  void SetOwnNumber(const std::string& number);
  void SetUserName(const std::string& name);
  void SetServers(const std::string& servers);
  void SetAuthKey(const uint8_t key[kAesBlock]);
  void CopyAuthKey(uint8_t key[kAesBlock]) const;

  // --- operations ----------------------------------------------------------
  void GoOnline();
  void RegisterNow();
  void ServerLost();
  void Unregister();

  // --- state -----------------------------------------------------------------
  bool registering() const;
  bool loggedOn() const;
  std::string ownNumber() const;
  std::string usernum() const;
  std::string userName() const;
  std::string servers() const;
  uint32_t newestVersion() const;
  Endpoint seenEndpoint() const;
  uint32_t localAddress() const;
  uint16_t probePort() const;
  ForwardingState forwarding() const;
  std::pair<Endpoint, Endpoint> disconnection() const;  // by, from

  // Called when the server's port turns out unreachable (a pending lookup
  // ends with "server not responding").
  void SetUnreachableListener(std::function<void()> listener) { unreachableListener_ = std::move(listener); }
  // Lookup and list-query replies go on to the number lookup.
  void SetLookupHandler(ParsedMessageHandler* handler) { lookupHandler_ = handler; }
  // The machine's addresses; tests replace the interface list.
  void SetAddressSource(std::function<std::vector<uint32_t>()> source) { addressSource_ = std::move(source); }

  void HandleDatagram(Datagram& datagram) override;
  void RunPeriodic(uint32_t now) override;
  int32_t MsUntilDue(uint32_t now) override;
  void OnEngineShutdown() override { Unregister(); }

 private:
  void SendRegistration(uint32_t now, bool quickRetry = false);
  void BuildRegister(struct SignalMessage* message, const uint8_t* auth);
  void HandleRegisterReply(const Datagram& datagram, const ParsedMessage& parsed);
  void Accepted(const Datagram& datagram, const ParsedMessage& parsed);
  void Refused(const Datagram& datagram, const ParsedMessage& parsed, uint8_t cause);
  void HandleProbeRequest(const ParsedMessage& parsed);
  void HandlePing(const Datagram& datagram, const ParsedMessage& parsed);
  void HandleForwardingState(const ParsedMessage& parsed);
  void HandleUnreachable();
  bool FromKnownServer(const Endpoint& sender);
  void ServerLostLocked(uint32_t now);

  tPhone& phone_;
  mutable std::mutex mutex_;
  std::string ownNumber_;
  std::string usernum_;
  std::string userName_;
  std::string servers_;
  uint8_t authKey_[kAesBlock] = {};
  bool registering_ = false;
  bool loggedOn_ = false;
  uint32_t lastRegister_ = 0;
  bool registerDue_ = true;  // "lastRegister is 0": register at the next tick
  uint32_t replyDeadline_ = 0;
  bool replyPending_ = false;
  bool answered_ = false;  // a registration reply other than a challenge came since GoOnline
  int quickRetries_ = 0;
  uint32_t lastSend_ = 0;
  int missedReplies_ = 0;
  uint32_t localAddress_ = 0;
  Endpoint seenEndpoint_{};
  uint32_t newestVersion_ = 0;
  Endpoint disconnectedBy_{};
  Endpoint disconnectedFrom_{};
  uint16_t probePort_ = 0;
  ForwardingState forwarding_;
  std::function<void()> unreachableListener_;
  ParsedMessageHandler* lookupHandler_ = nullptr;
  std::function<std::vector<uint32_t>()> addressSource_;
};
