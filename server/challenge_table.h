#pragma once
// Challenges the service has sent and not yet seen answered. Each is bound
// to the endpoint it went to and to the account it is for (a user name at
// logon, a number and session at registration), and lives a short while.
// The table is bounded: senders are outside parties and can be forged.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "engine/aes_block.h"
#include "engine/endpoint.h"
#include "server/secure_random.h"

class ChallengeTable {
 public:
  static constexpr size_t kDefaultCapacity = 4096;

  explicit ChallengeTable(uint32_t lifetimeMs, size_t capacity = kDefaultCapacity)
      : lifetimeMs_(lifetimeMs), capacity_(capacity == 0 ? 1 : capacity) {}

  // The live challenge for this endpoint and account, or a fresh one. A
  // client that repeats its request before answering gets the same
  // challenge again, so its answer to the first one still counts. False
  // when the random source failed.
  bool Issue(const Endpoint& to, const std::string& account, uint32_t now, const RandomBytes& random,
             uint8_t challenge[kAesBlock]);
  // Removes the live challenge and copies it out; false when there is none.
  // A challenge is answered once, right or wrong.
  bool Take(const Endpoint& from, const std::string& account, uint32_t now, uint8_t challenge[kAesBlock]);
  // Keeps a given block under this endpoint and account, e.g. the answer
  // that proved a challenge, so a repeat of that answer can be recognised.
  void Remember(const Endpoint& to, const std::string& account, uint32_t now, const uint8_t block[kAesBlock]);
  // Copies the live block out without removing it; false when there is none.
  bool Find(const Endpoint& from, const std::string& account, uint32_t now, uint8_t block[kAesBlock]) const;
  // Drops every challenge older than the lifetime.
  void Expire(uint32_t now);
  size_t size() const { return entries_.size(); }

 private:
  using Key = std::tuple<uint32_t, uint16_t, std::string>;
  struct Entry {
    uint8_t challenge[kAesBlock];
    uint32_t issued;
  };

  static Key MakeKey(const Endpoint& e, const std::string& account) {
    return Key(e.sin_addr.s_addr, e.sin_port, account);
  }
  bool Live(const Entry& entry, uint32_t now) const;
  void MakeRoom(uint32_t now);

  uint32_t lifetimeMs_;
  size_t capacity_;
  std::map<Key, Entry> entries_;
};
