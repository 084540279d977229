#pragma once
// The first logon: user name and password in exchange for the account
// number and the authentication value later registrations rely on. It runs
// on a socket and a thread of its own, so the logon dialog (or the console
// client) can wait for it without an engine.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/aes_block.h"
#include "engine/endpoint.h"
#include "platform/tick_clock.h"

enum LogonResult : int {
  LOGON_PENDING = -2,
  LOGON_TIMEOUT = -1,    // no server answered within 5 s
  LOGON_ACCEPTED = 0,
  LOGON_REJECTED = 1,    // user name or password not accepted
  LOGON_BLOCKED = 2,
  LOGON_SERVERERROR = 3,
};

struct LogonRequest {
  std::string servers;  // ";"-separated server entries
  std::string userName;
  std::string password;
  std::string ownNumber;  // when already known
  uint8_t localKey[kAesBlock] = {};
};

struct LogonOutcome {
  int result = LOGON_PENDING;
  std::string ownNumber;     // at most 16 characters
  std::string shownNumber;   // IE_CALLED of the acceptance
  bool haveAuthdata = false;
  uint8_t authdata[kAesBlock] = {};  // what the settings keep as Authdata
};

class FirstLogon {
 public:
  static constexpr uint32_t kRoundMs = 1000;
  static constexpr uint32_t kTimeoutMs = 5000;
  static constexpr size_t kMaxField = 100;

  explicit FirstLogon(const TickClock& clock = SystemTickClock::Instance()) : clock_(clock) {}
  ~FirstLogon() { Cancel(); }

  // Starts the exchange; false when a field is empty or no socket could be had.
  bool Start(const LogonRequest& request);
  bool done() const { return outcome().result != LOGON_PENDING; }
  LogonOutcome outcome() const;
  // Stops the exchange; the outcome stays pending when it had not finished.
  void Cancel();
  // Starts and waits for the result.
  LogonOutcome Run(const LogonRequest& request);

 private:
  void Loop();
  void SendRound();
  void SendLogon(const Endpoint& to, const uint8_t* auth);
  void HandleReply(uint8_t* data, int length, const Endpoint& from);
  void Finish(int result);

  const TickClock& clock_;
  LogonRequest request_;
  mutable std::mutex mutex_;
  LogonOutcome outcome_;
  int socket_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
