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
    if (poll(&p, 1, 5000) != 1) return false;
    const ssize_t n = recv(fd_, buffer_.data(), kMessageBufferSize, 0);
    if (n <= 0) return false;
    return ParseMessage(buffer_.data(), static_cast<uint32_t>(n), m) == 0;
  }
  uint8_t type() const { return buffer_[0]; }

 private:
  int fd_ = -1;
  Endpoint local_{};
  std::array<uint8_t, kReceiveBufferSize> buffer_{};
};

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
  logon.AddBytes(IE_AUTH, answer, kAesBlock);
  client.Send(service, logon);
  ASSERT_TRUE(client.Receive(&reply));
  ASSERT_EQ(reply.result[RESULT_CLASS], kResultAccepted);
  uint8_t sessionKey[kAesBlock];
  ASSERT_TRUE(AesEncryptBlock(passwordKey, reply.auth, sessionKey));

  SignalMessage reg = Message(MSG_REGISTER);
  reg.AddText(IE_USER, "1001");
  reg.AddU32(IE_SESSION, 4242);
  client.Send(service, reg);
  ASSERT_TRUE(client.Receive(&reply));
  ASSERT_EQ(reply.result[RESULT_CAUSE], kCauseChallenge);
  ASSERT_NE(reply.auth, nullptr);
  ASSERT_TRUE(AesEncryptBlock(sessionKey, reply.auth, answer));
  reg.AddBytes(IE_AUTH, answer, kAesBlock);
  client.Send(service, reg);
  ASSERT_TRUE(client.Receive(&reply));
  EXPECT_EQ(client.type(), MSG_REGISTERREPLY);
  EXPECT_EQ(reply.result[RESULT_CLASS], kResultAccepted);
  EXPECT_EQ(reply.session, 4242u);
  EXPECT_TRUE(SameEndpoint(reply.endpoint21, client.local()));

  bool online = false;
  server.WithService([&](RegistrationService& s, uint32_t now) {
    Registration r;
    online = s.FindRegistration("1001", now, &r);
  });
  EXPECT_TRUE(online);
  server.Stop();
  EXPECT_FALSE(server.running());
  server.Stop();
}

TEST(UdpServer, StartFailsOnAPortInUse) {
  SubscriberStore store;
  ASSERT_EQ(store.Open(kInMemoryStore), kStoreOk);
  UdpServer first(store, ServiceOptions{});
  ASSERT_EQ(first.Start(LoopbackEndpoint(0)), 0);
  UdpServer second(store, ServiceOptions{});
  EXPECT_EQ(second.Start(first.localEndpoint()), -1);
  EXPECT_NE(second.error().find("bind"), std::string::npos);
}

}  // namespace
