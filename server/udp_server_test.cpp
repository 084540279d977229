/*
 * Runs a UdpServer in-process on a loopback port and talks to it through plain UDP sockets,
 * checking logon, registration, lookups, stored short messages and a failed bind. Each exchange is
 * a challenge and answer: the service sends a block in auth, and the client encrypts it with AES
 * under a key and sends the same message again with that answer in IE_AUTH. The password key
 * answers the logon challenge. The auth block of the accepted logon, encrypted under the password
 * key, becomes the session key that answers later challenges. WithService is used to look inside
 * the service once the datagrams have been answered.
 */
#include "server/udp_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/aes_block.h"

namespace {

// A client socket on loopback that sends messages and waits (generously)
// for one answer.
class LoopbackClient {
 public:
  // Binds to port 0 on loopback so the kernel picks a free port, then reads the chosen address
  // back with getsockname; local() is the address the tests compare with what the service reports.
  LoopbackClient() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const Endpoint any = LoopbackEndpoint(0);
    bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    socklen_t length = sizeof local_;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local_), &length);
  }
  ~LoopbackClient() { close(fd_); }
  const Endpoint& local() const { return local_; }

  void SendBytes(const Endpoint& to, const uint8_t* data, size_t length) {
    ASSERT_EQ(sendto(fd_, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(length));
  }
  void Send(const Endpoint& to, const SignalMessage& m) { SendBytes(to, m.Data(), m.MessageLength()); }

  // Receives one datagram into buffer_ and parses it; false after 5 s.
  bool Receive(ParsedMessage* m) {
    pollfd p{fd_, POLLIN, 0};
    // Waits at most 5000 ms; a timeout or a poll error counts as no answer.
    if (poll(&p, 1, 5000) != 1) return false;
    const ssize_t n = recv(fd_, buffer_.data(), kMessageBufferSize, 0);
    if (n <= 0) return false;
    // Only a datagram that ParseMessage accepts (returns 0) is a success; the raw bytes stay in
    // buffer_ so type() can read them afterwards.
    return ParseMessage(buffer_.data(), static_cast<uint32_t>(n), m) == 0;
  }
  uint8_t type() const { return buffer_[0]; }

 private:
  int fd_ = -1;
  Endpoint local_{};
  std::array<uint8_t, kReceiveBufferSize> buffer_{};
};

// An empty message of the given type, begun with kUdpMessageCapacity; the tests add elements to it
// before sending.
SignalMessage Message(uint8_t type) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, type);
  return m;
}

TEST(UdpServer, ServesLogonAndRegistrationOnLoopback) {
  SubscriberStore store;
  ASSERT_EQ(store.Open(kInMemoryStore), kStoreOk);
  ASSERT_EQ(store.Add("alice", "secret", "1001", "Alice"), kStoreOk);
  UdpServer server(store, ServiceOptions{});
  ASSERT_EQ(server.Start(LoopbackEndpoint(0)), 0) << server.error();
  const Endpoint service = server.localEndpoint();
  ASSERT_NE(service.sin_port, 0);
  LoopbackClient client;

  // A datagram too big for a message is dropped whole, and the service goes on.
  std::vector<uint8_t> huge(kMessageBufferSize + 100, 0x05);
  huge[0] = MSG_LOGON;
  // No reply is read for this datagram; the next Receive must get the logon challenge, which shows
  // the service kept running after dropping it.
  client.SendBytes(service, huge.data(), huge.size());

  uint8_t passwordKey[kAesBlock];
  PasswordKey("secret", passwordKey);
  SignalMessage logon = Message(MSG_LOGON);
  logon.AddText(IE_NAME, "alice");
  client.Send(service, logon);
  ParsedMessage reply;
  ASSERT_TRUE(client.Receive(&reply));
  ASSERT_EQ(client.type(), MSG_LOGONREPLY);
  ASSERT_NE(reply.auth, nullptr);
  uint8_t answer[kAesBlock];
  ASSERT_TRUE(AesEncryptBlock(passwordKey, reply.auth, answer));
  // AddBytes appends to the message already sent, so the second logon is the first one plus the
  // answer.
  logon.AddBytes(IE_AUTH, answer, kAesBlock);
  client.Send(service, logon);
  ASSERT_TRUE(client.Receive(&reply));
  ASSERT_EQ(reply.result[RESULT_CLASS], kResultAccepted);
  uint8_t sessionKey[kAesBlock];
  // The session key answers the registration challenge below.
  ASSERT_TRUE(AesEncryptBlock(passwordKey, reply.auth, sessionKey));

  SignalMessage reg = Message(MSG_REGISTER);
  reg.AddText(IE_USER, "1001");
  reg.AddU32(IE_SESSION, 4242);
  client.Send(service, reg);
  ASSERT_TRUE(client.Receive(&reply));
  // The first REGISTER, sent without IE_AUTH, comes back with the challenge cause and a new auth
  // block.
  ASSERT_EQ(reply.result[RESULT_CAUSE], kCauseChallenge);
  ASSERT_NE(reply.auth, nullptr);
  ASSERT_TRUE(AesEncryptBlock(sessionKey, reply.auth, answer));
  reg.AddBytes(IE_AUTH, answer, kAesBlock);
  client.Send(service, reg);
  ASSERT_TRUE(client.Receive(&reply));
  EXPECT_EQ(client.type(), MSG_REGISTERREPLY);
  EXPECT_EQ(reply.result[RESULT_CLASS], kResultAccepted);
  EXPECT_EQ(reply.session, 4242u);
  // The test expects endpoint21 of the reply to equal the client's own bound address.
  EXPECT_TRUE(SameEndpoint(reply.endpoint21, client.local()));

  bool online = false;
  // The lambda runs while the receive thread is kept out, with `now` taken from the server's
  // clock, so FindRegistration sees a settled service.
  server.WithService([&](RegistrationService& s, uint32_t now) {
    Registration r;
    online = s.FindRegistration("1001", now, &r);
  });
  EXPECT_TRUE(online);
  server.Stop();
  EXPECT_FALSE(server.running());
  // A second Stop on a stopped server must return normally.
  server.Stop();
}

// First logon and registration of `number`; fills the session key.
void LogOnAndRegister(LoopbackClient& client, const Endpoint& service, const char* name, const char* password,
                      const char* number, uint8_t sessionKey[kAesBlock]) {
  // ASSERT_* failures here return from this helper only; the calling test goes on with whatever
  // was filled in so far.
  uint8_t passwordKey[kAesBlock];
  uint8_t answer[kAesBlock];
  PasswordKey(password, passwordKey);
  SignalMessage logon = Message(MSG_LOGON);
  logon.AddText(IE_NAME, name);
  client.Send(service, logon);
  ParsedMessage reply;
  ASSERT_TRUE(client.Receive(&reply));
  ASSERT_NE(reply.auth, nullptr);
  ASSERT_TRUE(AesEncryptBlock(passwordKey, reply.auth, answer));
  logon.AddBytes(IE_AUTH, answer, kAesBlock);
  client.Send(service, logon);
  ASSERT_TRUE(client.Receive(&reply));
  ASSERT_NE(reply.auth, nullptr);
  ASSERT_TRUE(AesEncryptBlock(passwordKey, reply.auth, sessionKey));

  SignalMessage reg = Message(MSG_REGISTER);
  reg.AddText(IE_USER, number);
  reg.AddU32(IE_SESSION, 1);
  client.Send(service, reg);
  ASSERT_TRUE(client.Receive(&reply));
  ASSERT_NE(reply.auth, nullptr);
  ASSERT_TRUE(AesEncryptBlock(sessionKey, reply.auth, answer));
  reg.AddBytes(IE_AUTH, answer, kAesBlock);
  client.Send(service, reg);
  ASSERT_TRUE(client.Receive(&reply));
  ASSERT_EQ(client.type(), MSG_REGISTERREPLY);
  ASSERT_EQ(reply.result[RESULT_CLASS], kResultAccepted);
}

// A SETUP with a short message from `from` to `to`, message id 77 and session 9; sent first
// without auth to get the challenge, then with the answer.
SignalMessage ShortMessage(const char* from, const char* to, const uint8_t* auth) {
  SignalMessage m = Message(MSG_SETUP);
  m.AddText(IE_USER, from);
  m.AddU32(IE_MSGID, 77);
  m.AddByte(IE_BEARER, kBearerShortMessage);
  m.AddText(IE_MESSAGE, "hi");
  m.AddU32(IE_SESSION, 9);
  m.AddText(IE_CALLED, to);
  if (auth != nullptr) m.AddBytes(IE_AUTH, auth, kAesBlock);
  return m;
}

TEST(UdpServer, StoresAShortMessageAndRepeatsItFromItsTimerUntilTheReceipt) {
  SubscriberStore store;
  ASSERT_EQ(store.Open(kInMemoryStore), kStoreOk);
  ASSERT_EQ(store.Add("alice", "secret", "1001", "Alice"), kStoreOk);
  ASSERT_EQ(store.Add("bob", "pw", "1002", "Bob"), kStoreOk);
  UdpServer server(store, ServiceOptions{});
  ASSERT_EQ(server.Start(LoopbackEndpoint(0)), 0) << server.error();
  const Endpoint service = server.localEndpoint();
  LoopbackClient alice;
  LoopbackClient bob;
  uint8_t aliceKey[kAesBlock];
  uint8_t bobKey[kAesBlock];
  LogOnAndRegister(alice, service, "alice", "secret", "1001", aliceKey);
  LogOnAndRegister(bob, service, "bob", "pw", "1002", bobKey);
  SignalMessage signOff = Message(MSG_UNREGISTER);
  signOff.AddText(IE_USER, "1002");
  // Bob is offline from here on, so Alice's message must be stored; no reply to the sign-off is
  // read.
  bob.Send(service, signOff);

  // Telephone numbers are sent to where the service is bound.
  SignalMessage lookup = Message(MSG_LOOKUP);
  lookup.AddText(IE_USER, "1001");
  lookup.AddText(IE_CALLED, "+4930");
  alice.Send(service, lookup);
  ParsedMessage reply;
  ASSERT_TRUE(alice.Receive(&reply));
  EXPECT_TRUE(SameEndpoint(reply.endpoint19, service));
  // For a telephone number the test expects endpoint19 to be the service's own address and flag40
  // to be 1.
  EXPECT_EQ(reply.flag40, 1);

  alice.Send(service, ShortMessage("1001", "1002", nullptr));
  ASSERT_TRUE(alice.Receive(&reply));
  ASSERT_NE(reply.auth, nullptr);
  uint8_t answer[kAesBlock];
  ASSERT_TRUE(AesEncryptBlock(aliceKey, reply.auth, answer));
  alice.Send(service, ShortMessage("1001", "1002", answer));
  ASSERT_TRUE(alice.Receive(&reply));
  EXPECT_EQ(alice.type(), MSG_SETUPREPLY);
  EXPECT_EQ(reply.result[RESULT_CLASS], kResultAccepted);

  // Bob comes online again; the stored message must arrive only after his register reply, because
  // the helper asserts that its last datagram is MSG_REGISTERREPLY.
  LogOnAndRegister(bob, service, "bob", "pw", "1002", bobKey);
  ASSERT_TRUE(bob.Receive(&reply));
  ASSERT_EQ(bob.type(), MSG_SETUP);
  EXPECT_EQ(reply.id, 77u);
  // The receipt must quote this session together with message id 77.
  const uint32_t session = reply.session;
  ASSERT_TRUE(bob.Receive(&reply));  // no receipt yet: the timer sends it again
  ASSERT_EQ(bob.type(), MSG_SETUP);
  EXPECT_EQ(reply.session, session);

  SignalMessage receipt = Message(MSG_SETUPREPLY);
  receipt.AddByte2(IE_RESULT, kResultAccepted, 0);
  receipt.AddU32(IE_SESSION, session);
  receipt.AddU32(IE_MSGID, 77);
  bob.Send(service, receipt);
  alice.Send(service, lookup);  // answered after the receipt was taken
  ASSERT_TRUE(alice.Receive(&reply));
  // -1 shows that the lambda did not run.
  int waiting = -1;
  server.WithService([&](RegistrationService& s, uint32_t) {
    waiting = s.messages().Count(MessageBox::kSubscribers);
  });
  EXPECT_EQ(waiting, 0);
}

TEST(UdpServer, StartFailsOnAPortInUse) {
  SubscriberStore store;
  ASSERT_EQ(store.Open(kInMemoryStore), kStoreOk);
  UdpServer first(store, ServiceOptions{});
  ASSERT_EQ(first.Start(LoopbackEndpoint(0)), 0);
  UdpServer second(store, ServiceOptions{});
  // The first server still holds the address, so binding fails and error() names the failing step.
  EXPECT_EQ(second.Start(first.localEndpoint()), -1);
  EXPECT_NE(second.error().find("bind"), std::string::npos);
}

}  // namespace
