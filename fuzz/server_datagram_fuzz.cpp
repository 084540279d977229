// Arbitrary datagrams into the service core, from a few senders while the
// clock moves. One subscriber has already logged on and registered (and
// another watches it), so the paths that only registered senders reach are
// open to the fuzzer too. Everything the service sends must be a well-formed
// message that fits a UDP signalling datagram, addressed to a known sender.
//
// Input: records of [control][length][length bytes]. Control bits 0-1 pick
// the sender, bit 2 appends IE_USER "1001", bit 3 appends the registered
// IE_SESSION, bits 4-7 move the clock by that many 5-second steps first.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/aes_block.h"
#include "engine/messages.h"
#include "server/registration_service.h"
#include "server/subscriber_store.h"

namespace {

constexpr uint32_t kSession = 0x11223344;
const Endpoint kSenders[4] = {MakeEndpoint(0x7F000001, 40000), MakeEndpoint(0x7F000001, 40001),
                              MakeEndpoint(0x7F000002, 40000), MakeEndpoint(0x0A000001, 5000)};

struct Harness {
  SubscriberStore store;
  std::unique_ptr<RegistrationService> service;
  std::vector<uint8_t> lastReply;
  uint32_t counter = 0;
  uint32_t now = 5000000;

  bool Setup() {
    if (store.Open(kInMemoryStore) != kStoreOk || store.Add("alice", "secret", "1001", "Alice") != kStoreOk ||
        store.Add("bob", "pw", "1002", "") != kStoreOk) {
      return false;
    }
    ServiceHooks hooks;
    hooks.send = [this](const Endpoint& to, const uint8_t* data, uint32_t length) { Check(to, data, length); };
    hooks.random = [this](uint8_t* out, size_t n) {
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(++counter * 131);
      return true;
    };
    hooks.wallClock = [] { return int64_t{1700000000}; };
    ServiceOptions options;
    options.servers = "127.0.0.1";
    service = std::make_unique<RegistrationService>(store, options, hooks);
    service->Watch("1002", "1001");
    return Register("alice", "secret", "1001", kSenders[0]) && Register("bob", "pw", "1002", kSenders[2]);
  }

  void Check(const Endpoint& to, const uint8_t* data, uint32_t length) {
    if (length == 0 || length > kUdpMessageCapacity) __builtin_trap();
    bool known = false;
    for (const Endpoint& e : kSenders) known = known || SameEndpoint(e, to);
    if (!known) __builtin_trap();
    // Parsing writes into its buffer, so lastReply stays untouched for Answer().
    lastReply.assign(data, data + length);
    lastReply.push_back(0);
    std::vector<uint8_t> copy = lastReply;
    ParsedMessage m;
    if (ParseMessage(copy.data(), length, &m) != 0) __builtin_trap();
  }

  void Deliver(const SignalMessage& m, const Endpoint& from) {
    lastReply.clear();
    service->HandleDatagram(m.Data(), m.MessageLength(), from, now);
  }

  // The answer to the challenge in lastReply under `key`; false when none came.
  bool Answer(const uint8_t key[kAesBlock], uint8_t answer[kAesBlock]) {
    if (lastReply.empty()) return false;
    ParsedMessage m;
    ParseMessage(lastReply.data(), static_cast<uint32_t>(lastReply.size() - 1), &m);
    return m.auth != nullptr && AesEncryptBlock(key, m.auth, answer);
  }

  bool Register(const char* name, const char* password, const char* number, const Endpoint& from) {
    uint8_t passwordKey[kAesBlock];
    uint8_t sessionKey[kAesBlock];
    uint8_t answer[kAesBlock];
    PasswordKey(password, passwordKey);
    SignalMessage logon;
    logon.BeginMessage(kLogonMessageCapacity, MSG_LOGON);
    logon.AddText(IE_NAME, name);
    Deliver(logon, from);
    if (!Answer(passwordKey, answer)) return false;
    logon.AddBytes(IE_AUTH, answer, kAesBlock);
    Deliver(logon, from);
    if (!Answer(passwordKey, sessionKey)) return false;

    SignalMessage reg;
    reg.BeginMessage(kUdpMessageCapacity, MSG_REGISTER);
    reg.AddText(IE_USER, number);
    reg.AddU32(IE_SESSION, kSession);
    Deliver(reg, from);
    if (!Answer(sessionKey, answer)) return false;
    reg.AddBytes(IE_AUTH, answer, kAesBlock);
    Deliver(reg, from);
    Registration r;
    return service->FindRegistration(number, now, &r);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness h;
  if (!h.Setup()) __builtin_trap();
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t control = data[at];
    const size_t length = data[at + 1];
    at += 2;
    const size_t take = length < size - at ? length : size - at;
    std::vector<uint8_t> datagram(data + at, data + at + take);
    at += take;
    if ((control & 4) != 0) datagram.insert(datagram.end(), {6, IE_USER, '1', '0', '0', '1'});
    if ((control & 8) != 0) datagram.insert(datagram.end(), {5, IE_SESSION, 0x11, 0x22, 0x33, 0x44});
    const uint32_t steps = control >> 4;
    if (steps != 0) {
      h.now += steps * 5000;
      h.service->Expire(h.now);
    }
    h.service->HandleDatagram(datagram.data(), datagram.size(), kSenders[control & 3], h.now);
  }
  return 0;
}
