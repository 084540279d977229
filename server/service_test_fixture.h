/*
 * Builds a `RegistrationService` on an in-memory store with a millisecond clock and a wall clock
 * the test sets, plus a random hook that counts upward. Every datagram the service sends is
 * copied, parsed and kept in `sent_` until a test takes it. Static builders make the client
 * messages, and `LogOn`, `RegisterWithChallenge` and `GoOnline` run the challenge steps a client
 * would, returning the keys it would derive. Tests call `Make` again to change options; `store_`
 * and its subscribers survive that.
 */
#pragma once
// The service core with an in-memory store, a fake clock, counting random
// bytes and every sent datagram kept parsed. Tests only.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/aes_block.h"
#include "server/registration_service.h"

namespace service_test {

using Block = std::array<uint8_t, kAesBlock>;

// Failure is reported through gtest and an all-zero block is returned, so the test goes on.
inline Block Encrypt(const uint8_t key[kAesBlock], const uint8_t* in) {
  Block out{};
  EXPECT_TRUE(AesEncryptBlock(key, in, out.data()));
  return out;
}

// The key a client derives from its password; it answers the logon challenge and derives the
// session key in `LogOn`.
inline Block KeyOf(const char* password) {
  Block key{};
  PasswordKey(password, key.data());
  return key;
}

// One datagram the service sent, parsed; move-only because the record points
// into the buffer.
struct Reply {
  Endpoint to{};
  std::vector<uint8_t> buffer;
  ParsedMessage m{};
  uint8_t type() const { return buffer[0]; }
  // A zero block when the datagram carried no auth element, so two replies without one compare
  // equal.
  Block auth() const {
    Block b{};
    if (m.auth != nullptr) std::memcpy(b.data(), m.auth, kAesBlock);
    return b;
  }
  std::vector<uint32_t> list() const {
    std::vector<uint32_t> values;
    for (int i = 0; i < m.listCount; ++i) values.push_back(ListValue(m, i));
    return values;
  }
};

// What a set-up to the service carries; unset fields stay out.
struct SetupFields {
  const char* user = nullptr;
  const char* called = nullptr;
  // 3 is the short-message bearer, so a default `SetupFields` is a short message.
  uint8_t bearer = 3;
  uint32_t session = 0;
  // On by default, so a message id of 0 is still sent; set it to false to leave IE_MSGID out.
  bool withMsgid = true;
  uint32_t msgid = 0;
  const char* text = nullptr;
  uint16_t codePage = 0;
  uint8_t missedCount = 0;
  const char* calling = nullptr;
  const char* name = nullptr;
  const Block* auth = nullptr;
};

class ServiceFixture : public ::testing::Test {
 protected:
  static constexpr uint32_t kStart = 1000000;

  // Alice (1001) and bob (1002) exist in the store, but neither is logged on or registered yet.
  void SetUp() override {
    ASSERT_EQ(store_.Open(kInMemoryStore), kStoreOk);
    ASSERT_EQ(store_.Add("alice", "secret", "1001", "Alice A"), kStoreOk);
    ASSERT_EQ(store_.Add("bob", "hunter2", "1002", "Bob"), kStoreOk);
    ServiceOptions options;
    options.newestVersion = 0x02030004;
    options.servers = "127.0.0.1:11675;127.0.0.2";
    Make(options);
  }

  void Make(const ServiceOptions& options, ServiceHooks extra = {}) {
    ServiceHooks hooks = std::move(extra);
    // Each send must fit in one UDP message and must parse; a parse failure shows up as a failed
    // expectation.
    hooks.send = [this](const Endpoint& to, const uint8_t* data, uint32_t length) {
      EXPECT_LE(length, kUdpMessageCapacity);
      auto reply = std::make_unique<Reply>();
      reply->to = to;
      reply->buffer.assign(data, data + length);
      // The buffer is one byte longer than the datagram, and the parser is given the datagram
      // length.
      reply->buffer.push_back(0);  // the parser's spare byte
      EXPECT_EQ(ParseMessage(reply->buffer.data(), length, &reply->m), 0);
      sent_.push_back(std::move(reply));
    };
    hooks.log = [this](ServiceLogLevel, const std::string& line) { log_ += line + "\n"; };
    // Each byte is the next counter value times 37, so challenges differ from one another and
    // repeat across runs; the hook never fails.
    hooks.random = [this](uint8_t* out, size_t n) {
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(++randomCounter_ * 37);
      return true;
    };
    // Read at the time of the call, so a test that changes `wallClock_` changes later `created`
    // times.
    hooks.wallClock = [this] { return wallClock_; };
    service_ = std::make_unique<RegistrationService>(store_, options, hooks);
  }

  void Deliver(const SignalMessage& message, const Endpoint& from) {
    // Every datagram arrives at the current `now_`; tests move time with `Tick` or by changing
    // `now_`.
    service_->HandleDatagram(message.Data(), message.MessageLength(), from, now_);
  }

  // The one datagram sent since the last call.
  std::unique_ptr<Reply> Only() {
    // Anything other than exactly one datagram fails the test; `sent_` is emptied either way, and
    // a default `Reply` is returned.
    EXPECT_EQ(sent_.size(), 1u);
    if (sent_.size() != 1) {
      sent_.clear();
      return std::make_unique<Reply>();
    }
    auto reply = std::move(sent_.front());
    sent_.clear();
    return reply;
  }

  // The one datagram of this type sent to `to`; the others stay.
  std::unique_ptr<Reply> TakeTo(const Endpoint& to, uint8_t type) {
    // Only the first match is removed; other datagrams stay for later checks.
    for (auto it = sent_.begin(); it != sent_.end(); ++it) {
      if (SameEndpoint((*it)->to, to) && (*it)->type() == type) {
        auto reply = std::move(*it);
        sent_.erase(it);
        return reply;
      }
    }
    ADD_FAILURE() << "nothing of type " << int(type) << " sent to " << EndpointText(to);
    return std::make_unique<Reply>();
  }

  static SignalMessage Logon(const char* name, const Block* auth = nullptr) {
    SignalMessage m;
    m.BeginMessage(kLogonMessageCapacity, MSG_LOGON);
    m.AddText(IE_NAME, name);
    if (auth != nullptr) m.AddBytes(IE_AUTH, auth->data(), kAesBlock);
    return m;
  }

  // Without `auth` this is the first step that draws a challenge, or a plain refresh for an
  // already registered number.
  static SignalMessage Register(const char* number, uint32_t session, const Block* auth = nullptr,
                                uint32_t status = 0) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_REGISTER);
    m.AddU32(IE_VERSION, 0x01000000);
    m.AddU32(IE_VALUE43, status);
    m.AddEndpoint(IE_PUBLICEP, htonl(0xC0A80005), htons(5000));
    m.AddText(IE_USER, number);
    m.AddU32(IE_SESSION, session);
    if (auth != nullptr) m.AddBytes(IE_AUTH, auth->data(), kAesBlock);
    return m;
  }

  static SignalMessage WithUser(uint8_t type, const char* number) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, type);
    m.AddText(IE_USER, number);
    return m;
  }

  static SignalMessage Forwarding(const char* number, uint8_t mode, const char* called) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_FORWARDING);
    m.AddByte(IE_MODE, mode);
    m.AddText(IE_USER, number);
    if (called != nullptr) m.AddText(IE_CALLED, called);
    return m;
  }

  // As the client builds it: IE_CALLED for numbers, IE_ALIAS for names.
  static SignalMessage Lookup(const char* user, const char* called, const char* alias, uint32_t session,
                              uint8_t flag = 1, uint8_t bearer = 0, uint8_t viaServer = 0) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_LOOKUP);
    m.AddText(IE_USER, user);
    if (alias != nullptr) m.AddText(IE_ALIAS, alias);
    if (called != nullptr) m.AddText(IE_CALLED, called);
    m.AddU32(IE_SESSION, session);
    // A flag of 0 leaves IE_LOOKUPFLAG out.
    if (flag != 0) m.AddByte(IE_LOOKUPFLAG, flag);
    m.AddByte(IE_BEARER, bearer);
    m.AddByte(IE_GATEWAY, viaServer);
    return m;
  }

  static SignalMessage Query(const char* user, uint32_t prefix, uint32_t batch, const std::vector<uint32_t>& locals) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_QUERY);
    m.AddText(IE_USER, user);
    m.AddU32(IE_REQUEST, prefix);
    m.AddU32(IE_MSGID, batch);
    m.AddByte(IE_MODE, 2);
    m.AddU32List(locals.data(), static_cast<uint32_t>(locals.size()));
    return m;
  }

  static SignalMessage Setup(const SetupFields& f) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
    if (f.user != nullptr) m.AddText(IE_USER, f.user);
    if (f.withMsgid) m.AddU32(IE_MSGID, f.msgid);
    m.AddByte(IE_BEARER, f.bearer);
    if (f.codePage != 0) m.AddU16(IE_CODEPAGE, f.codePage);
    // The missed time is fixed at 1700000000, which the delivery tests check for.
    if (f.missedCount != 0) m.AddMissedCalls(1700000000, f.missedCount, 0);
    if (f.text != nullptr) m.AddText(IE_MESSAGE, f.text);
    m.AddU32(IE_SESSION, f.session);
    if (f.called != nullptr) m.AddText(IE_CALLED, f.called);
    if (f.calling != nullptr) m.AddText(IE_CALLING, f.calling);
    if (f.name != nullptr) m.AddText(IE_NAME, f.name);
    if (f.auth != nullptr) m.AddBytes(IE_AUTH, f.auth->data(), kAesBlock);
    return m;
  }

  // The receipt (class 1) or refusal (class 0) a client sends for a set-up.
  static SignalMessage SetupReply(uint8_t resultClass, uint8_t cause, const uint32_t* msgid, const uint32_t* session) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_SETUPREPLY);
    m.AddByte2(IE_RESULT, resultClass, cause);
    m.AddByte(IE_BEARER, 3);
    if (session != nullptr) m.AddU32(IE_SESSION, *session);
    if (msgid != nullptr) m.AddU32(IE_MSGID, *msgid);
    return m;
  }

  // The whole first logon; returns the session key the client would derive.
  Block LogOn(const char* name, const char* password, const Endpoint& from) {
    Deliver(Logon(name), from);
    auto challenge = Only();
    const Block key = KeyOf(password);
    const Block answer = Encrypt(key.data(), challenge->m.auth);
    Deliver(Logon(name, &answer), from);
    auto accept = Only();
    EXPECT_EQ(accept->m.result[RESULT_CLASS], kResultAccepted);
    // The session key is the accept reply's auth block encrypted with the password key.
    return Encrypt(key.data(), accept->m.auth);
  }

  // Registration with its challenge; returns the accept reply. What else the
  // service sent (pushes, pings, deliveries) stays in sent_.
  std::unique_ptr<Reply> RegisterWithChallenge(const char* number, uint32_t session, const Block& sessionKey,
                                               const Endpoint& from, uint32_t status = 0) {
    Deliver(Register(number, session, nullptr, status), from);
    auto challenge = Only();
    EXPECT_EQ(challenge->m.result[RESULT_CAUSE], kCauseChallenge);
    EXPECT_NE(challenge->m.auth, nullptr);
    const Block answer = Encrypt(sessionKey.data(), challenge->m.auth);
    Deliver(Register(number, session, &answer, status), from);
    // `TakeTo` leaves anything else the registration triggered, such as a delivery, in `sent_`.
    auto accept = TakeTo(from, MSG_REGISTERREPLY);
    EXPECT_EQ(accept->m.result[RESULT_CLASS], kResultAccepted);
    return accept;
  }

  // Logged on and registered; nothing sent stays behind.
  Block GoOnline(const char* name, const char* password, const char* number, uint32_t session, const Endpoint& from) {
    const Block key = LogOn(name, password, from);
    RegisterWithChallenge(number, session, key, from);
    // Everything the logon and registration sent is dropped, so the caller starts with an empty
    // `sent_`.
    sent_.clear();
    return key;
  }

  bool Online(const char* number) {
    Registration r;
    return service_->FindRegistration(number, now_, &r);
  }

  SubscriberStore store_;
  std::unique_ptr<RegistrationService> service_;
  // Every sent datagram in order, until a test takes or clears it.
  std::vector<std::unique_ptr<Reply>> sent_;
  std::string log_;
  uint32_t randomCounter_ = 0;
  // Milliseconds; passed to every `HandleDatagram` and `Tick`.
  uint32_t now_ = kStart;
  // The same value `Setup` uses as the missed time.
  int64_t wallClock_ = 1700000000;
  const Endpoint alice_ = LoopbackEndpoint(40001);
  const Endpoint aliceElsewhere_ = LoopbackEndpoint(40002);
  const Endpoint bob_ = LoopbackEndpoint(40003);
};

}  // namespace service_test
