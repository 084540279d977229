// Arbitrary datagrams into the service core, from a few senders while the
// clock moves. Alice (1001) and bob (1002) have logged on and registered,
// bob watches alice, a short message for carol (1003, offline) is stored and
// one for bob is being delivered, so the paths that only registered senders
// reach (lookups, queries, relayed set-ups, receipts) are open to the fuzzer
// too. Everything the service sends must be a well-formed message that fits
// a UDP signalling datagram, addressed to a known sender.
//
// Input: records of [control][length][length bytes]. Control bits 0-1 pick
// the sender, bit 2 appends IE_USER "1001", bit 3 appends the registered
// IE_SESSION, bit 4 appends IE_AUTH answering the last challenge sent to
// that sender, bits 5-7 move the clock by that many 15-second steps first.
// The service's timer runs after every record.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/aes_block.h"
#include "engine/messages.h"
#include "engine/target_text.h"
#include "server/registration_service.h"
#include "server/subscriber_store.h"

namespace {

constexpr uint32_t kSession = 0x11223344;
constexpr uint32_t kStepMs = 15000;
const Endpoint kSenders[4] = {MakeEndpoint(0x7F000001, 40000), MakeEndpoint(0x7F000001, 40001),
                              MakeEndpoint(0x7F000002, 40000), MakeEndpoint(0x0A000001, 5000)};

int SenderIndex(const Endpoint& e) {
  for (int i = 0; i < 4; ++i) {
    if (SameEndpoint(kSenders[i], e)) return i;
  }
  return -1;
}

struct Harness {
  SubscriberStore store;
  std::unique_ptr<RegistrationService> service;
  std::vector<uint8_t> lastReply;
  uint8_t challenges[4][kAesBlock] = {};  // the last challenge each sender was sent
  uint8_t keys[4][kAesBlock] = {};        // the session key of the subscriber at each sender
  uint32_t counter = 0;
  uint32_t now = 5000000;

  bool Setup() {
    if (store.Open(kInMemoryStore) != kStoreOk || store.Add("alice", "secret", "1001", "Alice") != kStoreOk ||
        store.Add("bob", "pw", "1002", "") != kStoreOk || store.Add("carol", "pw3", "1003", "Carol") != kStoreOk ||
        store.SetForwarding("1003", kForwardOffline, "1002") != kStoreOk) {
      return false;
    }
    ServiceHooks hooks;
    hooks.send = [this](const Endpoint& to, const uint8_t* data, uint32_t length) { Check(to, data, length); };
    hooks.random = [this](uint8_t* out, size_t n) {
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(++counter * 131);
      return true;
    };
    hooks.wallClock = [] { return int64_t{1700000000}; };
    hooks.serviceEndpoint = [](const std::string& name, Endpoint* where) {
      *where = kSenders[3];
      return name == kDataServiceName;
    };
    ServiceOptions options;
    options.servers = "127.0.0.1";
    options.messageLimits = MessageLimits{4, 16};
    service = std::make_unique<RegistrationService>(store, options, hooks);
    service->SetOwnEndpoint(kSenders[1]);
    service->Watch("1002", "1001");
    return Register("alice", "secret", "1001", 0) && Register("bob", "pw", "1002", 2) && Relay("1003", 7) &&
           Relay("1002", 8);
  }

  void Check(const Endpoint& to, const uint8_t* data, uint32_t length) {
    if (length == 0 || length > kUdpMessageCapacity) __builtin_trap();
    const int sender = SenderIndex(to);
    if (sender < 0) __builtin_trap();
    // Parsing writes into its buffer, so lastReply stays untouched for Answer().
    lastReply.assign(data, data + length);
    lastReply.push_back(0);
    std::vector<uint8_t> copy = lastReply;
    ParsedMessage m;
    if (ParseMessage(copy.data(), length, &m) != 0) __builtin_trap();
    if (m.auth != nullptr && m.result[RESULT_CAUSE] == kCauseChallenge) {
      std::memcpy(challenges[sender], m.auth, kAesBlock);
    }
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

  bool Register(const char* name, const char* password, const char* number, int sender) {
    const Endpoint& from = kSenders[sender];
    uint8_t passwordKey[kAesBlock];
    uint8_t answer[kAesBlock];
    PasswordKey(password, passwordKey);
    SignalMessage logon;
    logon.BeginMessage(kLogonMessageCapacity, MSG_LOGON);
    logon.AddText(IE_NAME, name);
    Deliver(logon, from);
    if (!Answer(passwordKey, answer)) return false;
    logon.AddBytes(IE_AUTH, answer, kAesBlock);
    Deliver(logon, from);
    if (!Answer(passwordKey, keys[sender])) return false;

    SignalMessage reg;
    reg.BeginMessage(kUdpMessageCapacity, MSG_REGISTER);
    reg.AddText(IE_USER, number);
    reg.AddU32(IE_SESSION, kSession);
    Deliver(reg, from);
    if (!Answer(keys[sender], answer)) return false;
    reg.AddBytes(IE_AUTH, answer, kAesBlock);
    Deliver(reg, from);
    Registration r;
    return service->FindRegistration(number, now, &r);
  }

  // A short message from alice, through its challenge.
  bool Relay(const char* to, uint32_t msgid) {
    SignalMessage setup;
    setup.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
    setup.AddText(IE_USER, "1001");
    setup.AddU32(IE_MSGID, msgid);
    setup.AddByte(IE_BEARER, kBearerShortMessage);
    setup.AddText(IE_MESSAGE, "stored");
    setup.AddU32(IE_SESSION, msgid);
    setup.AddText(IE_CALLED, to);
    Deliver(setup, kSenders[0]);
    uint8_t answer[kAesBlock];
    if (!Answer(keys[0], answer)) return false;
    setup.AddBytes(IE_AUTH, answer, kAesBlock);
    Deliver(setup, kSenders[0]);
    return true;
  }

  void AppendAnswer(int sender, std::vector<uint8_t>* datagram) {
    uint8_t answer[kAesBlock];
    if (!AesEncryptBlock(keys[sender], challenges[sender], answer)) return;
    datagram->push_back(kAesBlock + 1);
    datagram->push_back(IE_AUTH);
    datagram->insert(datagram->end(), answer, answer + kAesBlock);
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
    const int sender = control & 3;
    if ((control & 4) != 0) datagram.insert(datagram.end(), {5, IE_USER, '1', '0', '0', '1'});
    if ((control & 8) != 0) datagram.insert(datagram.end(), {5, IE_SESSION, 0x11, 0x22, 0x33, 0x44});
    if ((control & 16) != 0) h.AppendAnswer(sender, &datagram);
    h.now += static_cast<uint32_t>(control >> 5) * kStepMs;
    h.service->HandleDatagram(datagram.data(), datagram.size(), kSenders[sender], h.now);
    h.service->Tick(h.now);
  }
  return 0;
}
