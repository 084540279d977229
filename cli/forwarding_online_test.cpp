// Forwarding switched on the reference service from a real engine: the
// state comes back in MSG_FORWARDINGSTATE and is kept by the session, a
// request the service cannot take reports its cause, and the no-answer
// wait of the settings is range-checked.

#include <gtest/gtest.h>

#include "engine/aes_block.h"
#include "engine/engine_test_util.h"
#include "engine/events.h"
#include "engine/first_logon.h"
#include "engine/forwarding.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/sync.h"
#include "server/subscriber_store.h"
#include "server/udp_server.h"

namespace {

// Sets up a store with one subscriber and a server on a free loopback port. A first logon gives
// the own number and authdata, from which the session key is derived. The session then goes
// online, and each step sets forwarding and waits for one more EV_FORWARDINGSTATE.
TEST(Forwarding, IsSwitchedOnTheServiceAndReportedBack) {
  SubscriberStore store;
  ASSERT_EQ(store.Open(kInMemoryStore), kStoreOk);
  ASSERT_EQ(store.Add("alice", "secret1", "2715550001", "Alice"), kStoreOk);
  UdpServer server(store, ServiceOptions{});
  // Port 0 lets the server pick a free port. The chosen port is read back from localEndpoint and
  // put into the servers list that both the logon and the session use.
  ASSERT_EQ(server.Start(LoopbackEndpoint(0)), 0);
  const std::string servers = "127.0.0.1:" + std::to_string(EndpointPort(server.localEndpoint()));

  LogonRequest request;
  request.servers = servers;
  request.userName = "alice";
  request.password = "secret1";
  // The local key is filled with fixed bytes so every run is the same. SessionKeyFromAuthdata
  // combines it with the authdata to produce the session key.
  for (int i = 0; i < kAesBlock; ++i) request.localKey[i] = static_cast<uint8_t>(0x40 + i);
  FirstLogon logon;
  const LogonOutcome outcome = logon.Run(request);
  ASSERT_EQ(outcome.result, LOGON_ACCEPTED);
  uint8_t key[kAesBlock];
  ASSERT_TRUE(SessionKeyFromAuthdata(outcome.authdata, request.localKey, key));

  EventRecorder events;
  tPhone phone(events.sink());
  // Port 0 lets the engine's socket take any free local port.
  phone.settings.port = 0;
  ServerSession& session = phone.session();
  session.SetOwnNumber(outcome.ownNumber);
  session.SetAuthKey(key);
  session.SetServers(servers);
  session.SetAddressSource([] { return std::vector<uint32_t>{0x7F000001}; });
  ASSERT_EQ(phone.OpenSocket(), 1);
  EXPECT_EQ(SetForwarding(phone, FORWARD_ASK, ""), -1) << "no server yet";
  session.GoOnline();
  // Polls the logon flag every 10 ms, up to 500 times, which is about 5 s.
  for (int i = 0; i < 500 && !session.loggedOn(); ++i) SleepMs(10);
  ASSERT_TRUE(session.loggedOn());

  // Each row holds the request (mode and number) and the state the service's reply is expected to
  // carry.
  struct Step {
    int mode;
    const char* number;
    uint8_t expectMode;
    const char* expectNumber;
    uint8_t expectStatus;
  };
  // The second row expects the same state as the first, so an ASK request without a number leaves
  // the reported mode and number as they were. The refused row still expects a reply, carrying
  // status 10 and the previous state.
  const Step steps[] = {
      {FORWARD_ALWAYS, "2715550002", 2, "2715550002", 0},
      {FORWARD_ASK, "", 2, "2715550002", 0},
      {FORWARD_OFF, "", 1, "2715550002", 0},  // the number stays for the page to offer again
      {FORWARD_WHEN_OFFLINE, "", 1, "2715550002", 10},  // refused: no number to forward to
      {FORWARD_WHEN_OFFLINE, "2715550003", 3, "2715550003", 0},
  };
  // Counts the replies expected so far. Every step, including the refused one, must add exactly
  // one EV_FORWARDINGSTATE, because the count is compared for equality.
  int answers = 0;
  for (const Step& step : steps) {
    ASSERT_EQ(SetForwarding(phone, step.mode, step.number), 0);
    ++answers;
    // Waits up to 300 × 10 ms, about 3 s, for this step's reply.
    for (int i = 0; i < 300 && events.Count(EV_FORWARDINGSTATE) < answers; ++i) SleepMs(10);
    ASSERT_EQ(events.Count(EV_FORWARDINGSTATE), answers) << "mode " << step.mode;
    // Read only after the event has arrived: the session keeps the last state the service
    // reported.
    const ForwardingState state = session.forwarding();
    EXPECT_EQ(state.mode, step.expectMode) << "mode " << step.mode;
    EXPECT_EQ(state.number, step.expectNumber) << "mode " << step.mode;
    EXPECT_EQ(state.status, step.expectStatus) << "mode " << step.mode;
  }
  // Modes outside the accepted range are rejected locally with -1, with the number given or empty.
  EXPECT_EQ(SetForwarding(phone, 4, "2715550002"), -1);
  EXPECT_EQ(SetForwarding(phone, -1, ""), -1);
  server.Stop();
}

// NoAnswerWaitMs turns seconds into milliseconds, clamped to the range 0 to
// kMaxNoAnswerWaitSeconds × 1000. For example, 15 gives 15000, 5000000 is clamped to the maximum,
// and -3 gives 0.
TEST(Forwarding, TheNoAnswerWaitIsRangeChecked) {
  EXPECT_EQ(NoAnswerWaitMs(0), 0u);
  EXPECT_EQ(NoAnswerWaitMs(15), 15000u);
  EXPECT_EQ(NoAnswerWaitMs(kMaxNoAnswerWaitSeconds), kMaxNoAnswerWaitSeconds * 1000u);
  EXPECT_EQ(NoAnswerWaitMs(5000000), kMaxNoAnswerWaitSeconds * 1000u) << "would wrap the tick deadline";
  EXPECT_EQ(NoAnswerWaitMs(-3), 0u);
}

}  // namespace
