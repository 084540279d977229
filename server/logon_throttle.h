#pragma once
// Slows password guessing at first logon. Wrong answers (and unknown user
// names) are counted per source address and per account. The first few
// failures are free, so a user who mistypes once or twice is never held
// back; after them each failure closes the key for a delay that doubles up to
// a cap. While a key is closed the service drops that key's logon requests
// unanswered: the client repeats its request every second, so to its user the
// service simply answers later, and a guesser gets no challenge to answer.
//
// Failures are counted by address, not endpoint: a guesser changes ports at
// will. An account's delay holds back only sources that have failed
// themselves, so while one address hammers an account, its owner logging on
// from a clean address is not slowed; a guesser spread over many addresses
// gets one free try per fresh address before the account's delay holds it.
//
// State is bounded: each table holds a fixed number of keys; a key without a
// failure for a while is forgotten, and when a table is full the key whose
// last failure is oldest makes room. Not thread-safe (the service's owner
// serialises it).

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

struct ThrottlePolicy {
  uint32_t freeFailures = 3;   // failures that cost no delay
  uint32_t firstDelayMs = 1000;  // the delay after the first failure beyond them
  uint32_t maxDelayMs = 60000;   // delays double up to this
  uint32_t forgetMs = 900000;    // a key without failures this long starts afresh
  size_t capacity = 4096;        // keys kept
};

// An account is tried from a few places (a new machine, a second client)
// before its owner gets the password right: it allows more free failures.
inline ThrottlePolicy AccountThrottleDefaults() {
  ThrottlePolicy policy;
  policy.freeFailures = 5;
  return policy;
}

// Failure counts and delays by key, in a bounded table.
class FailureTable {
 public:
  explicit FailureTable(const ThrottlePolicy& policy);

  // Milliseconds until the key may try again; 0 when it may now.
  uint32_t WaitLeft(const std::string& key, uint32_t now) const;
  // Recent failures of the key (0 when unknown or forgotten).
  uint32_t Failures(const std::string& key, uint32_t now) const;
  // Counts a failure; returns the delay it starts (0 while failures are free).
  uint32_t Fail(const std::string& key, uint32_t now);
  // Counts a request held back while the key waits; true for the first of
  // this wait, the one worth a log line.
  bool Hold(const std::string& key);
  void Forget(const std::string& key) { entries_.erase(key); }
  // Drops keys whose last failure is older than the policy's forgetMs.
  void Expire(uint32_t now);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint32_t failures = 0;
    uint32_t lastFailure = 0;
    uint32_t openAt = 0;  // may try again from this tick
    uint32_t held = 0;    // requests held back since the last failure
  };
  bool Stale(const Entry& entry, uint32_t now) const;
  uint32_t DelayAfter(uint32_t failures) const;
  void MakeRoom(uint32_t now);

  ThrottlePolicy policy_;
  std::unordered_map<std::string, Entry> entries_;
};

// The service's answer to "may this logon request be looked at now?".
struct ThrottleCheck {
  bool go = true;
  bool firstHeld = false;  // the first request held back in this wait: log it
  uint32_t waitMs = 0;
  uint32_t failures = 0;
};

class LogonThrottle {
 public:
  LogonThrottle(const ThrottlePolicy& perSource, const ThrottlePolicy& perAccount)
      : sources_(perSource), accounts_(perAccount) {}

  // Before any work on a logon from this address (IPv4, network order).
  ThrottleCheck CheckSource(uint32_t address, uint32_t now);
  // Once the account is known: its delay holds back sources with failures
  // of their own.
  ThrottleCheck CheckAccount(uint32_t address, const std::string& account, uint32_t now);
  // A wrong answer, or an unknown name (account empty).
  void Failed(uint32_t address, const std::string& account, uint32_t now);
  // The password was proven: the account's count starts afresh. The
  // source's stays, so logging on to an own account does not buy a guesser
  // new tries at others.
  void Succeeded(const std::string& account) { accounts_.Forget(account); }
  void Expire(uint32_t now);

  size_t SourceCount() const { return sources_.size(); }
  size_t AccountCount() const { return accounts_.size(); }

 private:
  static std::string SourceKey(uint32_t address);
  static ThrottleCheck Held(FailureTable& table, const std::string& key, uint32_t wait, uint32_t now);

  FailureTable sources_;
  FailureTable accounts_;
};
