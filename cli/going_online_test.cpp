// Going online over a path that loses datagrams: an engine registers with
// the reference service through a relay that drops 5% of them both ways.
// The registration exchange (register, challenge, answer, reply) is retried
// quickly until it completes, so nearly every try is online within 3 s.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "engine/aes_block.h"
#include "engine/engine_test_util.h"
#include "engine/first_logon.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "engine/udp_relay_test_util.h"
#include "platform/sync.h"
#include "server/subscriber_store.h"
#include "server/udp_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Own number and session key from the single first logon, reused by every try.
struct Account {
  std::string number;
  uint8_t key[kAesBlock] = {};
};

// Builds a fresh engine for each try, pointed at the relay's port instead of the service. The
// deadline is taken before GoOnline, so the time to register is counted from the start. The logon
// flag is polled every 2 ms.
bool OnlineWithin(uint16_t relayPort, const Account& account, int ms) {
  EventRecorder events;
  tPhone phone(events.sink());
  phone.settings.port = 0;
  ServerSession& s = phone.session();
  s.SetOwnNumber(account.number);
  s.SetAuthKey(account.key);
  s.SetServers("127.0.0.1:" + std::to_string(relayPort));
  s.SetAddressSource([] { return std::vector<uint32_t>{0x7F000001}; });
  // An OpenSocket result other than 1 counts as a failed try.
  if (phone.OpenSocket() != 1) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  s.GoOnline();
  while (Clock::now() < deadline) {
    if (s.loggedOn()) return true;
    SleepMs(2);
  }
  // One last check, so a logon that completed during the final sleep still counts.
  return s.loggedOn();
}

// Performs one first logon straight to the service to get the account. Then it makes 100 tries,
// each through its own lossy relay, and requires at least 99 of them to be online within 3 s.
TEST(GoingOnlineTest, OnlineWithinThreeSecondsInNinetyNineOfAHundredTriesAtFivePercentLoss) {
  SubscriberStore store;
  ASSERT_EQ(store.Open(":memory:"), 0);
  store.Add("alice", "secret1", "2715550001", "Alice");
  UdpServer server(store, ServiceOptions{});
  ASSERT_EQ(server.Start(LoopbackEndpoint(0)), 0);
  const uint16_t servicePort = EndpointPort(server.localEndpoint());

  LogonRequest request;
  request.servers = "127.0.0.1:" + std::to_string(servicePort);
  request.userName = "alice";
  request.password = "secret1";
  for (int i = 0; i < kAesBlock; ++i) request.localKey[i] = static_cast<uint8_t>(0x40 + i);
  FirstLogon logon;
  const LogonOutcome outcome = logon.Run(request);
  ASSERT_EQ(outcome.result, LOGON_ACCEPTED);
  Account account;
  account.number = outcome.ownNumber;
  ASSERT_TRUE(SessionKeyFromAuthdata(outcome.authdata, request.localKey, account.key));

  int online = 0;
  int dropped = 0;
  // Each seed gives its relay a repeatable loss pattern. The first fault value is the 5% loss
  // named in the test.
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    LossyRelay relay(servicePort, seed, LossyRelay::Faults{0.05, 0, 0, 8});
    if (OnlineWithin(relay.port(), account, 3000)) ++online;
    dropped += relay.dropped();
  }
  EXPECT_GE(online, 99);
  // At least one dropped datagram shows the relay really lost traffic, so the pass was not earned
  // over a clean path.
  EXPECT_GT(dropped, 0);
}

}  // namespace
