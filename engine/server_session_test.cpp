/*
 * Drives a tPhone's server session over loopback UDP: two UdpPeer sockets receive its
 * registrations and send crafted replies, while a ManualTickClock is moved forward and
 * RunTimerPass waits for the phone's periodic runs, so timed sends can be checked at exact tick
 * offsets. Each fixture test calls Start first, which builds the phone, configures the session and
 * opens its socket. Expect then filters incoming datagrams by message type and parses them. The
 * ServerAddressTest cases call the address helpers directly, with no phone.
 */
#include "engine/server_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/engine_test_util.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_address.h"

namespace {

// One datagram as received: its bytes with one zero byte appended, the parsed form, and the
// sender's endpoint.
struct Received {
  std::vector<uint8_t> bytes;
  ParsedMessage parsed;
  Endpoint from;
};

// Waits for the next datagram of `type`, skipping others.
std::optional<Received> Expect(UdpPeer& peer, uint8_t type, int timeoutMs = 3000) {
  // Skips at most 20 datagrams of other types before giving up. A receive timeout ends the wait at
  // once with nullopt.
  for (int i = 0; i < 20; ++i) {
    Endpoint from{};
    auto bytes = peer.Receive(timeoutMs, &from);
    if (!bytes) return std::nullopt;
    // The first byte of a datagram is its message type.
    if ((*bytes)[0] != type) continue;
    Received r;
    r.bytes = *bytes;
    // The appended zero lies outside the length handed to ParseMessage (size minus one), so the
    // parser sees exactly the datagram while the buffer still ends in a zero byte.
    r.bytes.push_back(0);
    r.from = from;
    ParseMessage(r.bytes.data(), static_cast<uint32_t>(r.bytes.size() - 1), &r.parsed);
    return r;
  }
  return std::nullopt;
}

// Copies exactly MessageLength() bytes of the built message, which is the datagram that SendTo
// puts on the wire.
std::vector<uint8_t> Bytes(const SignalMessage& m) { return {m.data, m.data + m.MessageLength()}; }

// The phone is created in Start rather than by the fixture's constructor, so each test can choose
// its server list before the socket opens.
struct SessionFixture : ::testing::Test {
  ManualTickClock clock;
  EventRecorder events;
  std::unique_ptr<tPhone> phone;
  UdpPeer server1, server2;
  uint8_t authKey[16];

  void Start(const std::string& servers) {
    phone = std::make_unique<tPhone>(events.sink(), clock);
    // Port 0 lets the system choose a free port; port() reads back the one actually bound.
    phone->settings.port = 0;
    // The key bytes run from 0x30 to 0x3F; the challenge test encrypts with this same array to
    // compute the expected answer.
    for (int i = 0; i < 16; ++i) authKey[i] = static_cast<uint8_t>(0x30 + i);
    ServerSession& s = phone->session();
    s.SetOwnNumber("1000001");
    s.SetUserName("alice");
    s.SetServers(servers);
    s.SetAuthKey(authKey);
    s.SetAddressSource([] { return std::vector<uint32_t>{0x0A000005}; });
    ASSERT_EQ(phone->OpenSocket(), 1);
  }
  std::string Entry(const UdpPeer& p) { return "127.0.0.1:" + std::to_string(p.port()); }
  uint16_t port() const { return phone->port(); }

  // Waits for two more periodic runs rather than one: a run already in progress at the call may
  // still see the old clock, but the second run must have started after it.
  void RunTimerPass() {
    const uint64_t start = phone->periodicRuns();
    while (phone->periodicRuns() < start + 2) SleepMs(1);
  }
  // Sets an absolute time of start plus the offset, not a delta, so every step in a test is
  // measured from the same starting tick.
  void AdvanceTo(uint32_t elapsedSinceStart, uint32_t start) {
    clock.Set(start + elapsedSinceStart);
    RunTimerPass();
  }

  // Echoes the request's user and session, which the session checks before it acts on a reply. The
  // tests use class 1 cause 0 to accept, and class 0 with cause 10 plus IE_AUTH, cause 17 or cause
  // 19 for the other outcomes.
  SignalMessage Reply(uint8_t resultClass, uint8_t cause, const ParsedMessage& request) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_REGISTERREPLY);
    m.AddByte2(IE_RESULT, resultClass, cause);
    m.AddText(IE_USER, request.texts[TEXT_USER]);
    m.AddU32(IE_SESSION, request.session);
    return m;
  }
};

TEST_F(SessionFixture, RegistersWithEveryListedServerUntilOneAccepts) {
  // Two valid entries with an unresolvable host and an empty entry between them. Both valid
  // servers still get a registration, so bad entries are skipped rather than ending the list.
  Start(Entry(server1) + ";nonsense.invalid;;" + Entry(server2));
  phone->session().GoOnline();
  RunTimerPass();

  auto first = Expect(server1, MSG_REGISTER);
  auto second = Expect(server2, MSG_REGISTER);
  ASSERT_TRUE(first && second);
  const ParsedMessage& r = first->parsed;
  EXPECT_STREQ(r.texts[TEXT_USER], "1000001");
  EXPECT_EQ(r.session, phone->sessionRandom());
  EXPECT_EQ(r.version, tPhone::kDefaultVersion);
  // The advertised endpoint carries the address from the address source and the phone's own bound
  // port.
  EXPECT_EQ(ntohl(r.endpoint19.sin_addr.s_addr), 0x0A000005u);
  EXPECT_EQ(EndpointPort(r.endpoint19), port());
  EXPECT_EQ(phone->settings.ipAddress, "10.0.0.5");

  // The second server answers first and keeps the session.
  SignalMessage accept = Reply(1, 0, second->parsed);
  // The assigned "KO-100-0001" normalizes to "1000001" (see NormalizeAssigned below), so usernum
  // stays the configured number. The alias becomes userName and IE_ALTEP becomes seenEndpoint.
  accept.AddText(IE_ASSIGNED, "KO-100-0001");
  accept.AddText(IE_ALIAS, "Alice A.");
  accept.AddEndpoint(IE_ALTEP, htonl(0x01020304), htons(4444));
  server2.SendTo(port(), Bytes(accept));
  auto status = events.WaitFor(EV_SERVERSTATUS);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->value, kServerStatusLoggedOn);
  EXPECT_TRUE(phone->session().loggedOn());
  EXPECT_EQ(phone->session().usernum(), "1000001");
  EXPECT_EQ(phone->session().userName(), "Alice A.");
  EXPECT_EQ(EndpointText(phone->session().seenEndpoint()), "1.2.3.4:4444");

  // A late acceptance from the first server is no server traffic any more.
  server1.SendTo(port(), Bytes(Reply(1, 0, first->parsed)));

  // 24 s later the next registration goes to the accepting server alone.
  const uint32_t start = clock.Now();
  // At exactly 24000 ms after the acceptance no re-registration is due yet; the one at 24001 goes
  // to server2 only.
  AdvanceTo(24000, start);
  EXPECT_FALSE(server2.Receive(200).has_value());
  AdvanceTo(24001, start);
  EXPECT_TRUE(Expect(server2, MSG_REGISTER).has_value());
  EXPECT_FALSE(server1.Receive(200).has_value());
}

// With an empty server list no reply can arrive, and each registration's deadline is 5000 ms after
// it. The first miss, at 5000, is silent; the second, at 29001 (24001 + 5000), reports
// kServerStatusMissedReplies.
TEST_F(SessionFixture, TwoMissedRepliesLoseTheServerWithStatusZero) {
  Start("");
  const uint32_t start = clock.Now();
  phone->session().GoOnline();
  RunTimerPass();
  AdvanceTo(5000, start);  // first deadline missed
  EXPECT_EQ(events.Count(EV_SERVERSTATUS), 0);
  AdvanceTo(24001, start);  // registers again
  AdvanceTo(29000, start);
  EXPECT_EQ(events.Count(EV_SERVERSTATUS), 0);
  AdvanceTo(29001, start);  // second deadline missed
  auto status = events.WaitFor(EV_SERVERSTATUS);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->value, kServerStatusMissedReplies);
}

// Retries come 1000, 2000, 4000 and 8000 ms after the first send (gaps of 1, 1, 2 and 4 s).
// Nothing is sent at 12000, and the regular cycle resumes at 24001.
TEST_F(SessionFixture, UnansweredRegistrationIsRetriedAfterOneOneTwoAndFourSeconds) {
  Start(Entry(server1));
  const uint32_t start = clock.Now();
  phone->session().GoOnline();
  RunTimerPass();
  ASSERT_TRUE(Expect(server1, MSG_REGISTER).has_value());
  const struct {
    uint32_t at;
    bool sends;
  } steps[] = {{999, false},  {1000, true},  {1999, false},  {2000, true},   {3999, false}, {4000, true},
               {7999, false}, {8000, true}, {12000, false}, {24000, false}, {24001, true}};
  for (const auto& step : steps) {
    AdvanceTo(step.at, start);
    if (step.sends) {
      EXPECT_TRUE(Expect(server1, MSG_REGISTER).has_value()) << step.at;
    } else {
      EXPECT_FALSE(server1.Receive(100).has_value()) << step.at;
    }
  }
  EXPECT_EQ(events.Count(EV_SERVERSTATUS), 0) << "one deadline missed so far, as without the retries";
}

// Once a reply has accepted the registration, nothing is resent at the 1000 ms or 2000 ms retry
// points.
TEST_F(SessionFixture, AnsweredRegistrationIsNotRetriedEarly) {
  Start(Entry(server1));
  const uint32_t start = clock.Now();
  phone->session().GoOnline();
  RunTimerPass();
  auto request = Expect(server1, MSG_REGISTER);
  ASSERT_TRUE(request.has_value());
  server1.SendTo(port(), Bytes(Reply(1, 0, request->parsed)));
  ASSERT_TRUE(events.WaitFor(EV_SERVERSTATUS).has_value());
  AdvanceTo(1000, start);
  AdvanceTo(3000, start);
  EXPECT_FALSE(server1.Receive(100).has_value());
}

// A challenge is half of the exchange: when the answer to it (or the reply
// to that) is lost, the registration goes again a second later, not at the
// next cycle.
TEST_F(SessionFixture, ALostAnswerToAChallengeIsRetriedQuickly) {
  // The challenge is answered at once with an auth element. That exchange then goes unanswered, so
  // at 1000 ms, not 999, a new registration without auth is sent.
  Start(Entry(server1));
  const uint32_t start = clock.Now();
  phone->session().GoOnline();
  RunTimerPass();
  auto request = Expect(server1, MSG_REGISTER);
  ASSERT_TRUE(request);
  // Only the first byte is 7; the other fifteen are zero.
  uint8_t challenge[16] = {7};
  SignalMessage reply = Reply(0, 10, request->parsed);
  reply.AddBytes(IE_AUTH, challenge, 16);
  server1.SendTo(port(), Bytes(reply));
  auto answer = Expect(server1, MSG_REGISTER);
  ASSERT_TRUE(answer);
  ASSERT_NE(answer->parsed.auth, nullptr);
  AdvanceTo(999, start);
  EXPECT_FALSE(server1.Receive(100).has_value());
  AdvanceTo(1000, start);
  auto again = Expect(server1, MSG_REGISTER);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->parsed.auth, nullptr);  // a fresh start of the exchange
}

// The challenge comes from server2, which was not asked. The answer still goes back to server2 and
// holds the challenge encrypted with the auth key by AES, while the session keeps registering.
TEST_F(SessionFixture, ChallengeIsAnsweredWithTheEncryptedBlockToTheChallenger) {
  Start(Entry(server1));
  phone->session().GoOnline();
  RunTimerPass();
  auto request = Expect(server1, MSG_REGISTER);
  ASSERT_TRUE(request);

  uint8_t challenge[16];
  for (int i = 0; i < 16; ++i) challenge[i] = static_cast<uint8_t>(i * 11);
  SignalMessage reply = Reply(0, 10, request->parsed);
  reply.AddBytes(IE_AUTH, challenge, 16);
  server2.SendTo(port(), Bytes(reply));  // no server known yet: anyone may challenge

  auto answer = Expect(server2, MSG_REGISTER);
  ASSERT_TRUE(answer);
  ASSERT_NE(answer->parsed.auth, nullptr);
  uint8_t expected[16];
  AesEncryptBlock(authKey, challenge, expected);
  EXPECT_EQ(0, std::memcmp(answer->parsed.auth, expected, 16));
  EXPECT_TRUE(phone->session().registering());
}

// Flipping the lowest session bit and naming another user both make a reply fail to match, so no
// status is reported and registration continues. Only the matching cause-19 reply ends it with
// status 19.
TEST_F(SessionFixture, RepliesForAnotherSessionOrUserAreIgnored) {
  Start(Entry(server1));
  phone->session().GoOnline();
  RunTimerPass();
  auto request = Expect(server1, MSG_REGISTER);
  ASSERT_TRUE(request);

  ParsedMessage stale = request->parsed;
  stale.session ^= 1;
  server1.SendTo(port(), Bytes(Reply(0, 19, stale)));
  SignalMessage otherUser;
  otherUser.BeginMessage(kUdpMessageCapacity, MSG_REGISTERREPLY);
  otherUser.AddByte2(IE_RESULT, 0, 19);
  otherUser.AddText(IE_USER, "1000999");
  otherUser.AddU32(IE_SESSION, request->parsed.session);
  server1.SendTo(port(), Bytes(otherUser));
  SleepMs(200);
  EXPECT_EQ(events.Count(EV_SERVERSTATUS), 0);
  EXPECT_TRUE(phone->session().registering());

  server1.SendTo(port(), Bytes(Reply(0, 19, request->parsed)));  // blocked
  auto status = events.WaitFor(EV_SERVERSTATUS);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->value, 19);
  EXPECT_FALSE(phone->session().registering());
}

// After a cause-17 reply the next registration goes out at 12001 ms, not 12000.
TEST_F(SessionFixture, RedirectWithNoServerKnownRetriesTwelveSecondsLater) {
  Start(Entry(server1));
  const uint32_t start = clock.Now();
  phone->session().GoOnline();
  RunTimerPass();
  auto request = Expect(server1, MSG_REGISTER);
  ASSERT_TRUE(request);
  server1.SendTo(port(), Bytes(Reply(0, 17, request->parsed)));
  SleepMs(100);
  AdvanceTo(12000, start);
  EXPECT_FALSE(server1.Receive(200).has_value());
  AdvanceTo(12001, start);
  EXPECT_TRUE(Expect(server1, MSG_REGISTER).has_value());
}

// The ping comes from the set server endpoint. A nonzero answer from the event handler yields
// cause 11 in the reply and zero yields cause 0; both replies echo the ping's session and message
// id.
TEST_F(SessionFixture, PingIsAnsweredWithCause11WhenTheWindowRefuses) {
  Start(Entry(server1));
  phone->SetServerEndpoint(server1.endpoint());
  for (intptr_t answer : {intptr_t{1}, intptr_t{0}}) {
    events.SetAnswer(answer);
    SignalMessage ping;
    ping.BeginMessage(kUdpMessageCapacity, MSG_PING);
    ping.AddText(IE_CALLING, "1000002");
    ping.AddU32(IE_SESSION, 77);
    ping.AddU32(IE_MSGID, 5);
    server1.SendTo(port(), Bytes(ping));
    auto reply = Expect(server1, MSG_PINGREPLY);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->parsed.session, 77u);
    EXPECT_EQ(reply->parsed.id, 5u);
    EXPECT_EQ(reply->parsed.result[1], answer ? 11 : 0);
  }
  // The ping query event carries the caller's number and marks that a reply was sent.
  auto query = events.WaitFor(EV_PINGQUERY);
  ASSERT_TRUE(query);
  EXPECT_EQ(query->text, "1000002");
  EXPECT_TRUE(query->sent);
}

// A probe request from an unlisted peer sends nothing. The same request from a listed server sends
// MSG_PROBE with its session to the given public endpoint, and probePort records that port.
TEST_F(SessionFixture, ProbeRequestsFromStrangersAreNotHonoured) {
  Start(Entry(server1));
  UdpPeer stranger, target;
  SignalMessage request;
  request.BeginMessage(kUdpMessageCapacity, MSG_PROBEREQUEST);
  request.AddEndpoint(IE_PUBLICEP, htonl(INADDR_LOOPBACK), htons(target.port()));
  request.AddU32(IE_SESSION, 42);
  stranger.SendTo(port(), Bytes(request));
  EXPECT_FALSE(target.Receive(300).has_value());

  server1.SendTo(port(), Bytes(request));  // a listed server may ask
  auto probe = Expect(target, MSG_PROBE);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->parsed.session, 42u);
  EXPECT_EQ(phone->session().probePort(), target.port());
}

// The forwarding state from the server is stored with its called number and mode, and reported as
// EV_FORWARDINGSTATE.
TEST_F(SessionFixture, ForwardingStateIsKeptAndReported) {
  Start(Entry(server1));
  phone->SetServerEndpoint(server1.endpoint());
  SignalMessage state;
  state.BeginMessage(kUdpMessageCapacity, MSG_FORWARDINGSTATE);
  state.AddText(IE_CALLED, "1000003");
  state.AddByte(IE_MODE, 2);
  state.AddByte2(IE_RESULT, 1, 0);
  server1.SendTo(port(), Bytes(state));
  ASSERT_TRUE(events.WaitFor(EV_FORWARDINGSTATE));
  EXPECT_EQ(phone->session().forwarding().number, "1000003");
  EXPECT_EQ(phone->session().forwarding().mode, 2);
}

// The inner scope closes the peer, so its port has no listener. Sending there reports
// kServerStatusUnreachable and clears the server endpoint.
TEST_F(SessionFixture, UnreachableServerPortIsStatus1003) {
  Endpoint gone;
  {
    UdpPeer closing;
    gone = closing.endpoint();
  }
  Start("127.0.0.1:" + std::to_string(EndpointPort(gone)));
  phone->SetServerEndpoint(gone);
  phone->session().GoOnline();
  RunTimerPass();
  auto status = events.WaitFor(EV_SERVERSTATUS);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->value, kServerStatusUnreachable);
  EXPECT_FALSE(phone->serverEndpoint().has_value());
}

// Destroying the phone sends MSG_UNREGISTER with the user's number to the server.
TEST_F(SessionFixture, UnregisterGoesStraightToTheServer) {
  Start(Entry(server1));
  phone->SetServerEndpoint(server1.endpoint());
  phone->session().GoOnline();
  RunTimerPass();
  ASSERT_TRUE(Expect(server1, MSG_REGISTER));
  phone.reset();  // shutting down signs off
  auto bye = Expect(server1, MSG_UNREGISTER);
  ASSERT_TRUE(bye);
  EXPECT_STREQ(bye->parsed.texts[TEXT_USER], "1000001");
}

TEST(ServerAddressTest, ResolvesEntries) {
  struct Case {
    const char* entry;
    bool ok;
    const char* endpoint;
  } cases[] = {
      {"10.0.0.5:4000", true, "10.0.0.5:4000"},
      {"127.0.0.1", true, "127.0.0.1:11675"},
      {"localhost", true, "127.0.0.1:11675"},
      {"Main server <127.0.0.2:9000>", true, "127.0.0.2:9000"},
      {"0.0.0.0", false, ""},
      {"", false, ""},
      {"no-such-host.invalid", false, ""},
  };
  for (const Case& c : cases) {
    Endpoint e{};
    EXPECT_EQ(ResolveServer(c.entry, &e), c.ok) << c.entry;
    if (c.ok) {
      EXPECT_EQ(EndpointText(e), c.endpoint) << c.entry;
    }
  }
  EXPECT_EQ(ResolveServerList("127.0.0.1:1;;bad.invalid;127.0.0.1:2").size(), 2u);
}

TEST(ServerAddressTest, ChoosesTheLocalAddress) {
  // A 169.254 address loses to any other candidate, in either order, and 0xC0A8EEEE is not taken
  // over pub. With the flag false, the third argument is used when it is among the addresses;
  // otherwise the choice falls to the private one.
  const uint32_t pub = 0x51000001, priv = 0xC0A80102, link = 0xA9FE0001, vpn = 0xC0A8EEEE, ten = 0x0A000001;
  EXPECT_EQ(ChooseLocalAddress({}, true, 0), 0u);
  EXPECT_EQ(ChooseLocalAddress({pub}, true, 0), pub);
  EXPECT_EQ(ChooseLocalAddress({pub, priv, ten}, true, 0), priv);  // stops at the first private one
  EXPECT_EQ(ChooseLocalAddress({pub, link}, true, 0), pub);        // 169.x passed over once a candidate exists
  EXPECT_EQ(ChooseLocalAddress({link, pub}, true, 0), pub);
  EXPECT_EQ(ChooseLocalAddress({pub, vpn}, true, 0), pub);
  EXPECT_EQ(ChooseLocalAddress({pub, priv}, false, pub), pub);     // the configured one when it is ours
  EXPECT_EQ(ChooseLocalAddress({pub, priv}, false, ten), priv);
}

// A "ko" prefix in any case, a leading '+' and dashes are dropped from numbers. Text with spaces
// or letters stays as it is, and "Ko" alone gives an empty result.
TEST(ServerAddressTest, NormalizesAssignedNumbers) {
  const std::pair<const char*, const char*> cases[] = {
      {"1000001", "1000001"},     {"ko-100-0001", "1000001"}, {"KO1000001", "1000001"},
      {"kO-12-34", "1234"},       {"+49-30-1234", "49301234"}, {"ko 100 0001", "ko 100 0001"},
      {"alice", "alice"},         {"Ko", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeAssigned(in), out) << in;
}

}  // namespace
