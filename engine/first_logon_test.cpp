/*
 * Drives FirstLogon against a UDP peer acting as the logon server, with a manual clock that the
 * test steps. Each test starts the logon and reads the MSG_LOGON that reaches the peer, which also
 * gives the client's endpoint. It then answers with hand-built MSG_LOGONREPLY messages and polls
 * for the outcome.
 */
#include "engine/first_logon.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "engine/engine_test_util.h"
#include "engine/messages.h"
#include "platform/sync.h"

namespace {

std::vector<uint8_t> Bytes(const SignalMessage& m) { return {m.data, m.data + m.MessageLength()}; }

struct LogonFixture : ::testing::Test {
  UdpPeer server;
  ManualTickClock clock;
  FirstLogon logon{clock};
  LogonRequest request;

  void SetUp() override {
    // A single server entry, so each round sends exactly one logon.
    request.servers = "127.0.0.1:" + std::to_string(server.port());
    request.userName = "alice";
    request.password = "secret";
    for (int i = 0; i < 16; ++i) request.localKey[i] = static_cast<uint8_t>(0x50 + i);
  }
  // The next MSG_LOGON the fake server receives, parsed.
  bool NextLogon(ParsedMessage* parsed, std::vector<uint8_t>* keep, Endpoint* from) {
    // Skips up to ten datagrams that are not MSG_LOGON; 3 s of silence ends the search with false.
    for (int i = 0; i < 10; ++i) {
      auto bytes = server.Receive(3000, from);
      if (!bytes) return false;
      if ((*bytes)[0] != MSG_LOGON) continue;
      *keep = *bytes;
      // A zero byte follows the copied message but is left out of the parsed length.
      keep->push_back(0);
      ParseMessage(keep->data(), static_cast<uint32_t>(keep->size() - 1), parsed);
      return true;
    }
    return false;
  }
  void Answer(const Endpoint& to, uint8_t resultClass, uint8_t cause, const uint8_t* auth, const char* user) {
    SignalMessage reply;
    reply.BeginMessage(kLogonMessageCapacity, MSG_LOGONREPLY);
    reply.AddByte2(IE_RESULT, resultClass, cause);
    if (auth) reply.AddBytes(IE_AUTH, auth, 16);
    if (user) reply.AddText(IE_USER, user);
    if (resultClass == 1) reply.AddText(IE_CALLED, "100-0001");
    server.SendTo(EndpointPort(to), Bytes(reply));
  }
  LogonOutcome WaitDone() {
    // At most 500 waits of 10 ms, about 5 s of real time.
    for (int i = 0; i < 500 && !logon.done(); ++i) SleepMs(10);
    return logon.outcome();
  }
};

TEST_F(LogonFixture, ChallengeThenAcceptanceStoresAuthdata) {
  ASSERT_TRUE(logon.Start(request));
  ParsedMessage first;
  std::vector<uint8_t> keep;
  Endpoint client{};
  ASSERT_TRUE(NextLogon(&first, &keep, &client));
  EXPECT_STREQ(first.texts[TEXT_NAME], "alice");
  EXPECT_EQ(first.auth, nullptr);

  uint8_t challenge[16];
  for (int i = 0; i < 16; ++i) challenge[i] = static_cast<uint8_t>(200 - i);
  // Class 0 with cause 10 and a block is a challenge; the own number given here must come back as
  // IE_USER.
  Answer(client, 0, 10, challenge, "1000001");

  ParsedMessage second;
  std::vector<uint8_t> keep2;
  ASSERT_TRUE(NextLogon(&second, &keep2, &client));
  ASSERT_NE(second.auth, nullptr);
  uint8_t passwordKey[16], expected[16];
  PasswordKey("secret", passwordKey);
  AesEncryptBlock(passwordKey, challenge, expected);
  EXPECT_EQ(0, std::memcmp(second.auth, expected, 16));
  EXPECT_STREQ(second.texts[TEXT_USER], "1000001");

  uint8_t serverAuth[16];
  for (int i = 0; i < 16; ++i) serverAuth[i] = static_cast<uint8_t>(i * 3);
  Answer(client, 1, 0, serverAuth, "1000001");
  LogonOutcome outcome = WaitDone();
  EXPECT_EQ(outcome.result, LOGON_ACCEPTED);
  EXPECT_EQ(outcome.ownNumber, "1000001");
  EXPECT_EQ(outcome.shownNumber, "100-0001");
  ASSERT_TRUE(outcome.haveAuthdata);
  uint8_t sessionKey[16], direct[16];
  // The stored authdata, combined with localKey, must give the same key as encrypting the server's
  // auth value with the password key directly.
  SessionKeyFromAuthdata(outcome.authdata, request.localKey, sessionKey);
  AesEncryptBlock(passwordKey, serverAuth, direct);
  EXPECT_EQ(0, std::memcmp(sessionKey, direct, 16));
}

TEST_F(LogonFixture, RefusalsMapToResults) {
  const struct {
    uint8_t cause;
    bool withAuth;
    int result;
  } cases[] = {{19, false, LOGON_BLOCKED}, {11, false, LOGON_REJECTED}, {10, false, LOGON_REJECTED},
               {11, true, LOGON_REJECTED}, {18, false, LOGON_SERVERERROR}};
  for (const auto& c : cases) {
    ASSERT_TRUE(logon.Start(request));
    ParsedMessage parsed;
    std::vector<uint8_t> keep;
    Endpoint client{};
    ASSERT_TRUE(NextLogon(&parsed, &keep, &client));
    uint8_t auth[16] = {1};
    Answer(client, 0, c.cause, c.withAuth ? auth : nullptr, nullptr);
    EXPECT_EQ(WaitDone().result, c.result) << int(c.cause);
    // Cancelling and draining the peer keep this case's later rounds from being read by the next
    // case.
    logon.Cancel();
    while (server.Receive(50)) {
    }
  }
}

TEST_F(LogonFixture, RedirectSendsTheLogonToTheNamedEndpoint) {
  UdpPeer other;
  ASSERT_TRUE(logon.Start(request));
  ParsedMessage parsed;
  std::vector<uint8_t> keep;
  Endpoint client{};
  ASSERT_TRUE(NextLogon(&parsed, &keep, &client));
  SignalMessage reply;
  reply.BeginMessage(kLogonMessageCapacity, MSG_LOGONREPLY);
  reply.AddByte2(IE_RESULT, 0, 17);
  // The client must resend its logon to the second peer named here, not to the server.
  reply.AddEndpoint(IE_PUBLICEP, htonl(INADDR_LOOPBACK), htons(other.port()));
  server.SendTo(EndpointPort(client), Bytes(reply));
  auto redirected = other.Receive(3000);
  ASSERT_TRUE(redirected);
  EXPECT_EQ((*redirected)[0], MSG_LOGON);
}

TEST_F(LogonFixture, SilenceTimesOutAfterFiveSecondsWithRoundsEverySecond) {
  ASSERT_TRUE(logon.Start(request));
  int rounds = 0;
  // Ten steps of 500 ms. Rounds go out at 0, 1000, 2000, 3000 and 4000, so five logons arrive. The
  // last step moves the clock to 5000, which brings the timeout.
  for (uint32_t t = 0; t < FirstLogon::kTimeoutMs; t += 500) {
    while (server.Receive(100)) ++rounds;
    // Stays false inside the loop, because the clock reaches 5000 only after the last check.
    EXPECT_FALSE(logon.done());
    clock.Advance(500);
  }
  EXPECT_EQ(WaitDone().result, LOGON_TIMEOUT);
  EXPECT_EQ(rounds, 5);
}

TEST_F(LogonFixture, EmptyFieldsDoNotStart) {
  request.password.clear();
  // An empty password fails before any socket is opened.
  EXPECT_FALSE(logon.Start(request));
}

}  // namespace
