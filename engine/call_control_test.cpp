/*
 * Exercises call set-up over loopback UDP. Client pairs run real phones against each other, and
 * RawPeer sockets act as a hand-built caller, callee or lookup server, so a test can send crafted
 * signalling and read the raw replies. Each test drives a set-up through its states and then
 * checks the posted events, the slot table, the reply causes and the call-log lines each side
 * writes. ManualTickClock and the log clocks let timer-driven paths (resend limits, keep-alive
 * timeouts, call durations) run without real waiting, and LossyRelay injects loss, duplication and
 * reordering. Where the engine finishes asynchronously, tests poll with short sleeps.
 */
#include "engine/call_control.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iterator>
#include <string_view>
#include <thread>
#include <memory>

#include "data/call_log.h"
#include "engine/call_test_util.h"
#include "engine/engine_test_util.h"
#include "engine/udp_relay_test_util.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/sync.h"
#include "platform/test_folder_test_util.h"

namespace {
using namespace call_test;

// A full accepted voice call. The test expects AnswerSetup(true, 0) to return 1, both sides then
// to hold one slot, and after the hang-up each side's log to hold one entry.
TEST(CallControlTest, VoiceCallEndToEndLeavesLogEntriesOnBothSides) {
  Client alice("1000001"), bob("1000002");
  ASSERT_EQ(alice.Call(bob.Address()), 0);
  ASSERT_TRUE(bob.events.WaitFor(EV_INCOMINGSETUP));
  ASSERT_TRUE(alice.events.WaitFor(EV_ALERTING));
  EXPECT_EQ(bob.phone.calls().setup().number, "1000001");
  EXPECT_EQ(bob.phone.calls().AnswerSetup(true, 0), 1);

  ASSERT_TRUE(alice.events.WaitFor(EV_CALLSTARTED));
  ASSERT_TRUE(bob.events.WaitFor(EV_INCOMINGCONNECTED));
  ASSERT_TRUE(alice.events.WaitFor(EV_SETUPDONE));
  EXPECT_EQ(alice.phone.slotCount(), 1);
  EXPECT_EQ(bob.phone.slotCount(), 1);
  // Taken by value, so the checks below do not read the live slot table.
  const CallSlot first = alice.phone.Calls()[0];
  EXPECT_EQ(first.codec, 4);
  EXPECT_TRUE(first.Carries(BEARER_VOICE));
  EXPECT_EQ(first.number, std::string("1000002"));
  // Waiting for bob's set-up to return to idle lets the answered set-up settle before the hang-up
  // starts.
  ASSERT_TRUE(bob.WaitState(SETUP_IDLE));

  // Both log clocks move 42 before the hang-up. The durations checked below must equal exactly
  // this advance, so the logged duration comes from these clocks.
  alice.logClock.Advance(42);
  bob.logClock.Advance(42);
  Endpoint bobPoint = bob.endpoint();
  alice.phone.calls().HangUp(&bobPoint, 0, BEARER_ALL);
  auto ended = bob.events.WaitFor(EV_CALLENDED);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->value, 0);
  // Slot removal is asynchronous: up to 200 polls of 10 ms, about 2 s, before the count is
  // checked.
  for (int i = 0; i < 200 && bob.phone.slotCount() != 0; ++i) SleepMs(10);
  EXPECT_EQ(bob.phone.slotCount(), 0);

  auto a = alice.Lines();
  ASSERT_EQ(a.size(), 1u);
  // The caller's entry adds kLogOutgoing; the callee's entry lacks it, and both carry
  // kLogAnswered.
  EXPECT_EQ(a[0].flags, kLogOutgoing | kLogAnswered | LogTypeFlags(LOG_VOICE));
  EXPECT_EQ(a[0].number, bob.Address());  // the entry keeps what was dialled
  EXPECT_EQ(a[0].duration, 42);
  auto b = bob.Lines();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].flags, kLogAnswered | LogTypeFlags(LOG_VOICE));
  EXPECT_EQ(b[0].number, "1000001");
  EXPECT_EQ(b[0].kName, "user1000001");
  EXPECT_EQ(b[0].duration, 42);
}

// Ending a call takes the media lock; the call log must not be written (or
// even waited for) under it, or one slow disk would stall every call's audio.
TEST(CallControlTest, EndingACallDoesNotWaitForABusyCallLog) {
  Client alice("1000001"), bob("1000002");
  ASSERT_EQ(alice.Call(bob.Address()), 0);
  ASSERT_TRUE(bob.events.WaitFor(EV_INCOMINGSETUP));
  EXPECT_EQ(bob.phone.calls().AnswerSetup(true, 0), 1);
  ASSERT_TRUE(alice.events.WaitFor(EV_SETUPDONE));
  ASSERT_TRUE(bob.WaitState(SETUP_IDLE));

  // Bob's log is busy: its lock is held (the normaliser runs under it) as
  // it would be during a slow write.
  std::promise<void> entered, release;
  // A shared_future can be captured by value in the normaliser and waited on from the holder
  // thread.
  std::shared_future<void> released = release.get_future().share();
  // Only the "hold" number blocks. Every other number passes through unchanged, so the call's own
  // entry is written normally once the log is free.
  bob.log.SetNumberNormalizer([&entered, released](std::string_view number) {
    if (number == "hold") {
      entered.set_value();
      released.wait();
    }
    return std::string(number);
  });
  LogEntry hold;
  hold.number = "hold";
  std::thread holder([&] { bob.log.AppendEntry(hold); });
  // Once entered is set, the holder thread is inside the log's lock, so the hang-up below finds
  // the log busy.
  entered.get_future().wait();

  bob.logClock.Advance(42);
  Endpoint bobPoint = bob.endpoint();
  alice.phone.calls().HangUp(&bobPoint, 0, BEARER_ALL);
  bool removed = false;
  // Up to 500 polls of 10 ms, about 5 s. The slot must disappear while the log is still blocked;
  // if it does not, the loop ends with removed false.
  for (int i = 0; i < 500 && !removed; ++i) {
    removed = bob.phone.slotCount() == 0;
    if (!removed) SleepMs(10);
  }
  // The log is released after the check but before the join, so the holder thread ends even when
  // the check fails.
  release.set_value();
  holder.join();
  EXPECT_TRUE(removed) << "the release waited for the call log";

  // The blocked "hold" entry is in the log too, so the count check below is at least one rather
  // than exact.
  bob.log.WaitForWriter();
  const std::vector<LogLine> lines = bob.Lines();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0].number, "1000001");
  EXPECT_EQ(lines[0].duration, 42);
}

// User refusal: alice gets EV_REFUSED with value 0, and her entry lacks kLogAnswered. Bob's entry
// carries the handling bits that the later test lists for a refusal by the user.
TEST(CallControlTest, RefusalReachesTheCallerAndIsLogged) {
  Client alice("1000001"), bob("1000002");
  ASSERT_EQ(alice.Call(bob.Address()), 0);
  ASSERT_TRUE(bob.events.WaitFor(EV_INCOMINGSETUP));
  bob.phone.calls().AnswerSetup(false, 0);
  auto refused = alice.events.WaitFor(EV_REFUSED);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->value, 0);
  ASSERT_TRUE(alice.events.WaitFor(EV_SETUPDONE));
  auto a = alice.Lines();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].flags, kLogOutgoing | LogTypeFlags(LOG_VOICE));
  auto b = bob.Lines();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].flags & kLogHandlingMask, 0x10u & kLogHandlingMask);
}

// Each crafted set-up fails one of bob's admission checks before he would ring: a null calling
// number, no common codec, bearer 7, and a video format bob does not accept. Each is answered with
// its own cause.
TEST(CallControlTest, IncomingChecksRefuseWithTheirCauses) {
  Client bob("1000002");
  // Turns on the refusal that the anonymous case expects.
  bob.phone.settings.refuseClir = 1;
  const struct {
    const char* what;
    SignalMessage setup;
    int cause;
  } cases[] = {
      {"anonymous", VoiceSetup(4, 1, 0x0DFB, nullptr), CAUSE_ANONYMOUS},
      {"no common codec", VoiceSetup(2, 0, 0), CAUSE_NOCODEC},
      {"unknown bearer", [] {
         // Hand-built set-up with bearer byte 7 and a calling number, expected to be refused as
         // not supported.
         SignalMessage m;
         m.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
         m.AddByte(IE_BEARER, 7);
         m.AddText(IE_CALLING, "1000009");
         return m;
       }(), CAUSE_NOTSUPPORTED},
      {"video too large", [] {
         SignalMessage m = VoiceSetup(4, 1, 0x0DFB);
         m.AddVideoFormat(kVideoCodecVP31, 320, 240);
         return m;
       }(), CAUSE_NOCODEC},
  };
  for (const auto& c : cases) {
    // A fresh RawPeer per case, so no case shares an endpoint with an earlier one.
    RawPeer caller;
    caller.Send(bob.phone.port(), c.setup);
    // keep receives the raw datagram and stays alive for as long as reply is used.
    std::vector<uint8_t> keep;
    auto reply = caller.Next(MSG_SETUPREPLY, &keep);
    ASSERT_TRUE(reply) << c.what;
    // In these tests result[0] is 0 for a refusal, 1 for an acceptance and 2 for alerting;
    // result[1] carries the cause.
    EXPECT_EQ(reply->result[0], 0) << c.what;
    EXPECT_EQ(reply->result[1], c.cause) << c.what;
  }
  // None of the cases reaches the user.
  EXPECT_EQ(bob.events.Count(EV_INCOMINGSETUP), 0);
  // The log viewer shows each as refused automatically, with its cause.
  auto lines = bob.Lines();
  // The lines are matched to the cases by index, so the log must list them in sending order. The
  // cause is read back out of the flags.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].flags & kLogHandlingMask, kLogAutoRefused) << cases[i].what;
    EXPECT_EQ(LogEntryCause(lines[i].flags), cases[i].cause) << cases[i].what;
    EXPECT_EQ(lines[i].flags & kLogAnswered, 0u) << cases[i].what;
  }
}

// Three refusals without the user at once: busy while ringing, a user refusal for comparison, and
// auto-answer mode 1 with no wait.
TEST(CallControlTest, RefusalsWithoutTheUserAreLoggedAsRefusedAutomatically) {
  Client bob("1000002");
  RawPeer first, second, third;
  std::vector<uint8_t> keep;
  // Busy: bob rings for the first caller when the second one calls.
  first.Send(bob.phone.port(), VoiceSetup(4, 1, 0x0DFB));
  ASSERT_TRUE(bob.events.WaitFor(EV_INCOMINGSETUP));
  second.Send(bob.phone.port(), VoiceSetup(4, 1, 0x0DFB, "1000003"));
  auto busy = second.Next(MSG_SETUPREPLY, &keep);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->result[1], CAUSE_SETTINGUP);
  // The first caller's number is 1000009, as the expected table shows, since its set-up names no
  // number.
  bob.phone.calls().AnswerSetup(false, 0);  // the user refuses the first
  ASSERT_TRUE(bob.WaitState(SETUP_IDLE));
  // Auto-answer 1 without a wait refuses at once.
  bob.phone.settings.cfnaWait = 0;
  bob.phone.settings.autoanswer = 1;
  third.Send(bob.phone.port(), VoiceSetup(4, 1, 0x0DFB, "1000004"));
  std::optional<ParsedMessage> refused;
  // The very first reply third gets is already the refusal; no alerting reply comes before it.
  ASSERT_TRUE(refused = third.Next(MSG_SETUPREPLY, &keep));
  EXPECT_EQ(refused->result[0], 0);

  auto lines = bob.Lines();
  ASSERT_EQ(lines.size(), 3u);
  const struct {
    const char* number;
    uint32_t handling;
    int cause;
  } expected[] = {{"1000003", kLogAutoRefused, CAUSE_SETTINGUP},
                  {"1000009", 0x10, CAUSE_REFUSED},  // refused by the user
                  {"1000004", kLogAutoRefused, CAUSE_REFUSED}};
  for (const auto& e : expected) {
    // Lines are found by number, so this check does not depend on the log's order.
    auto line = std::find_if(lines.begin(), lines.end(), [&](const LogLine& l) { return l.number == e.number; });
    ASSERT_NE(line, lines.end()) << e.number;
    EXPECT_EQ(line->flags & kLogHandlingMask, e.handling) << e.number;
    EXPECT_EQ(LogEntryCause(line->flags), e.cause) << e.number;
  }
}

// The reply alerts (result 2) with codecA 0 and codecB 1. As in NegotiatesCodecs, an offer whose
// codec and mask match nothing still settles on codec 0 when the fallback is offered.
TEST(CallControlTest, FallbackFlagNegotiatesCodecZero) {
  Client bob("1000002");
  RawPeer caller;
  caller.Send(bob.phone.port(), VoiceSetup(2, 1, 0));
  std::vector<uint8_t> keep;
  auto reply = caller.Next(MSG_SETUPREPLY, &keep);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result[0], 2);
  EXPECT_EQ(reply->codecA, 0);
  EXPECT_EQ(reply->codecB, 1);
}

TEST(CallControlTest, SecondCallOfTheSameBearerIsRefusedWith15AndBusyWith3) {
  Client bob("1000002");
  RawPeer caller, other;
  caller.Send(bob.phone.port(), VoiceSetup(4, 1, 0x0DFB));
  std::vector<uint8_t> keep;
  // This first reply is the alerting one; the acceptance is read after AnswerSetup.
  ASSERT_TRUE(caller.Next(MSG_SETUPREPLY, &keep));
  ASSERT_TRUE(bob.events.WaitFor(EV_INCOMINGSETUP));

  // While bob rings for the first caller, another one finds him busy.
  other.Send(bob.phone.port(), VoiceSetup(4, 1, 0x0DFB, "1000003"));
  auto busy = other.Next(MSG_SETUPREPLY, &keep);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->result[1], CAUSE_SETTINGUP);

  bob.phone.calls().AnswerSetup(true, 0);
  auto accepted = caller.Next(MSG_SETUPREPLY, &keep);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->result[0], 1);
  // The caller acknowledges the connect on the voice bearer. Only then does bob report
  // EV_INCOMINGCONNECTED.
  SignalMessage ack;
  ack.BeginMessage(kUdpMessageCapacity, MSG_CONNECTACK);
  ack.AddByte3(IE_BEARER, BEARER_VOICE, 4, 0);
  caller.Send(bob.phone.port(), ack);
  ASSERT_TRUE(bob.events.WaitFor(EV_INCOMINGCONNECTED));
  ASSERT_TRUE(bob.WaitState(SETUP_IDLE));

  // A set-up from the same endpoint on the same bearer while that call is up is refused as a
  // duplicate, not as busy.
  caller.Send(bob.phone.port(), VoiceSetup(4, 1, 0x0DFB));
  auto duplicate = caller.Next(MSG_SETUPREPLY, &keep);
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(duplicate->result[1], CAUSE_DUPLICATE);

  // A release without a bearer ends every bearer of that peer.
  SignalMessage release;
  release.BeginMessage(kUdpMessageCapacity, MSG_RELEASE);
  release.AddByte(IE_CAUSE, 0);
  caller.Send(bob.phone.port(), release);
  ASSERT_TRUE(bob.events.WaitFor(EV_CALLENDED));
  // Poll for slot removal, up to about 2 s.
  for (int i = 0; i < 200 && bob.phone.slotCount(); ++i) SleepMs(10);
  EXPECT_EQ(bob.phone.slotCount(), 0);
}

// Alice's clir hides her number, so bob's refuseClir refuses her. The cause arrives in alice's
// setup().result.
TEST(CallControlTest, AnonymousCallerWhenClirIsSet) {
  Client alice("1000001"), bob("1000002");
  alice.phone.settings.clir = 1;
  bob.phone.settings.refuseClir = 1;
  ASSERT_EQ(alice.Call(bob.Address()), 0);
  ASSERT_TRUE(alice.events.WaitFor(EV_REFUSED));
  EXPECT_EQ(alice.phone.calls().setup().result, CAUSE_ANONYMOUS);
}

// silent never answers. After each set-up it reads, the manual clock moves 1000 ms. Exactly five
// set-ups must arrive before EV_NOANSWER.
TEST(CallControlTest, CallerGivesUpAfterFiveSends) {
  ManualTickClock clock;
  Client alice("1000001", clock);
  RawPeer silent;
  ASSERT_EQ(alice.Call("ipaddr:127.0.0.1:" + std::to_string(silent.port())), 0);
  int sends = 0;
  std::vector<uint8_t> keep;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(silent.Next(MSG_SETUP, &keep)) << i;
    ++sends;
    // Gives the engine time to take in the previous send before the clock jumps.
    SleepMs(20);
    clock.Advance(1000);
  }
  auto noAnswer = alice.events.WaitFor(EV_NOANSWER, 10000);
  ASSERT_TRUE(noAnswer);
  // What follows is no sixth attempt but the missed-call notice, a short message.
  while (auto more = silent.Next(MSG_SETUP, &keep, nullptr, 200)) EXPECT_EQ(more->bearer, BEARER_SMS);
  EXPECT_EQ(sends, 5);
  auto lines = alice.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The caller's log records the unanswered call with CAUSE_NOANSWER.
  EXPECT_EQ(LogEntryCause(lines[0].flags), CAUSE_NOANSWER);
}

// A reply from an endpoint other than the one called must not move the set-up. The 200 ms sleep
// gives that reply time to be handled before the state is checked.
TEST(CallControlTest, AlertingReplyFromAThirdPortIsIgnored) {
  Client alice("1000001");
  RawPeer callee, stranger;
  ASSERT_EQ(alice.Call("ipaddr:127.0.0.1:" + std::to_string(callee.port())), 0);
  std::vector<uint8_t> keep;
  ASSERT_TRUE(callee.Next(MSG_SETUP, &keep));
  stranger.Send(alice.phone.port(), Reply(2, 0));
  SleepMs(200);
  EXPECT_EQ(alice.phone.calls().state(), SETUP_CALLING);
  callee.Send(alice.phone.port(), Reply(2, 0));
  ASSERT_TRUE(alice.WaitState(SETUP_ALERTING));
  // Cancelling an alerting set-up sends the callee a release for the voice bearer.
  alice.phone.calls().CancelSetup();
  auto release = callee.Next(MSG_RELEASE, &keep);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->bearer, BEARER_VOICE);
}

// CAUSE_REDIRECT with IE_PUBLICEP sends the same set-up on to that endpoint. CAUSE_FORWARDED with
// IE_FORWARDTO dials the given address and posts EV_FORWARDED.
TEST(CallControlTest, RedirectAndForwardMoveTheSetup) {
  Client alice("1000001");
  RawPeer first, second, third;
  ASSERT_EQ(alice.Call("ipaddr:127.0.0.1:" + std::to_string(first.port())), 0);
  std::vector<uint8_t> keep;
  ASSERT_TRUE(first.Next(MSG_SETUP, &keep));
  SignalMessage redirect = Reply(0, CAUSE_REDIRECT);
  // The endpoint is written in network byte order, hence htonl and htons.
  redirect.AddEndpoint(IE_PUBLICEP, htonl(INADDR_LOOPBACK), htons(second.port()));
  first.Send(alice.phone.port(), redirect);
  auto again = second.Next(MSG_SETUP, &keep);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bearer, BEARER_VOICE);

  SignalMessage forward = Reply(0, CAUSE_FORWARDED);
  const std::string to = "ipaddr:127.0.0.1:" + std::to_string(third.port());
  forward.AddText(IE_FORWARDTO, to.c_str());
  second.Send(alice.phone.port(), forward);
  ASSERT_TRUE(alice.events.WaitFor(EV_FORWARDED));
  ASSERT_TRUE(third.Next(MSG_SETUP, &keep));
  alice.phone.calls().CancelSetup();
}

// The peer forwards every set-up back to itself. The caller stops after kMaxForwardHops forwards,
// so the peer sees the first set-up plus one per hop, and the set-up ends refused.
TEST(CallControlTest, ForwardingLoopEnds) {
  Client alice("1000001");
  RawPeer loop;
  ASSERT_EQ(alice.Call("ipaddr:127.0.0.1:" + std::to_string(loop.port())), 0);
  SignalMessage forward = Reply(0, CAUSE_FORWARDED);
  const std::string self = "ipaddr:127.0.0.1:" + std::to_string(loop.port());
  forward.AddText(IE_FORWARDTO, self.c_str());
  std::vector<uint8_t> keep;
  int setups = 0;
  // 500 ms without a set-up ends the loop; the ASSERT_LT stops the test if forwarding never ends.
  while (loop.Next(MSG_SETUP, &keep, nullptr, 500)) {
    ++setups;
    loop.Send(alice.phone.port(), forward);
    ASSERT_LT(setups, 20);
  }
  EXPECT_EQ(setups, CallControl::kMaxForwardHops + 1);
  ASSERT_TRUE(alice.events.WaitFor(EV_REFUSED));
  EXPECT_TRUE(alice.WaitState(SETUP_IDLE));
}

TEST(CallControlTest, RingingCalleeThatVanishesEndsTheWait) {
  ManualTickClock clock;
  Client alice("1000001", clock);
  alice.phone.settings.offlineCallSMS = 0;  // no missed-call notice set-up afterwards
  RawPeer callee;
  ASSERT_EQ(alice.Call("ipaddr:127.0.0.1:" + std::to_string(callee.port())), 0);
  std::vector<uint8_t> keep;
  ASSERT_TRUE(callee.Next(MSG_SETUP, &keep));
  callee.Send(alice.phone.port(), Reply(2, 0));
  ASSERT_TRUE(alice.events.WaitFor(EV_ALERTING));
  // Keep-alives from the ringing callee hold the set-up open ...
  for (int i = 0; i < 10; ++i) {
    clock.Advance(2000);
    callee.SendTo(alice.phone.port(), {MSG_KEEPALIVE});
    SleepMs(30);
  }
  EXPECT_EQ(alice.phone.calls().state(), SETUP_ALERTING);
  // ... and 15 s without one end it.
  clock.Advance(kMediaTimeoutMs);
  ASSERT_TRUE(alice.events.WaitFor(EV_NOANSWER));
  EXPECT_TRUE(alice.WaitState(SETUP_IDLE));
}

// While bob's set-up alerts, the caller must receive a bare one-byte MSG_KEEPALIVE within 3.5 s.
TEST(CallControlTest, RingingCalleeSendsKeepAlivesToTheCaller) {
  Client bob("1000002");
  RawPeer caller;
  caller.Send(bob.phone.port(), VoiceSetup(4, 1, 0x0DFB));
  std::vector<uint8_t> keep;
  ASSERT_TRUE(caller.Next(MSG_SETUPREPLY, &keep));
  auto alive = caller.Receive(3500);
  ASSERT_TRUE(alive);
  EXPECT_EQ(*alive, std::vector<uint8_t>{MSG_KEEPALIVE});
}

// Auto-answer mode 1 with cfnaWait 1: bob first alerts (result 2), then refuses after the wait
// with cause 0 and the refuseMessage text. His log marks the call as refused automatically.
TEST(CallControlTest, AutoRefusalCarriesTheRefuseMessageAfterTheTimer) {
  Client bob("1000002");
  bob.phone.settings.autoanswer = 1;
  bob.phone.settings.cfnaWait = 1;
  bob.phone.settings.refuseMessage = "Not now";
  RawPeer caller;
  caller.Send(bob.phone.port(), VoiceSetup(4, 1, 0x0DFB));
  std::vector<uint8_t> keep;
  auto alerting = caller.Next(MSG_SETUPREPLY, &keep);
  ASSERT_TRUE(alerting);
  EXPECT_EQ(alerting->result[0], 2);
  // A second buffer, because keep still backs alerting.
  std::vector<uint8_t> keep2;
  auto refusal = caller.Next(MSG_SETUPREPLY, &keep2);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->result[0], 0);
  EXPECT_EQ(refusal->result[1], 0);
  EXPECT_STREQ(refusal->texts[TEXT_MESSAGE], "Not now");
  ASSERT_TRUE(bob.events.WaitFor(EV_SETUPENDED));
  auto lines = bob.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].flags & kLogHandlingMask, kLogAutoRefused);
}

// Three spellings of alice's own number each return kStartCallLoop and post EV_LOOPCALL. 300 ms of
// silence at the watcher, set as the server, shows that no lookup was sent.
TEST(CallControlTest, DiallingOneselfSendsNothing) {
  Client alice("2715550001");
  RawPeer watcher;
  alice.phone.SetServerEndpoint(watcher.endpoint());
  EXPECT_EQ(alice.Call("ko271-555-0001"), kStartCallLoop);
  EXPECT_EQ(alice.Call("5550001"), kStartCallLoop);  // completed with the own prefix
  EXPECT_EQ(alice.Call("User2715550001"), kStartCallLoop);
  EXPECT_TRUE(alice.events.WaitFor(EV_LOOPCALL));
  EXPECT_FALSE(watcher.Receive(300));
  EXPECT_EQ(alice.phone.calls().state(), SETUP_IDLE);
}

// The lookup part of a set-up, against a fake server.
struct DialFixture : ::testing::Test {
  Client alice{"2715550001"};
  RawPeer server;
  // Points alice's server endpoint at the fake server, so every lookup goes there.
  void SetUp() override { alice.phone.SetServerEndpoint(server.endpoint()); }
  std::optional<ParsedMessage> NextLookup(std::vector<uint8_t>* keep) { return server.Next(MSG_LOOKUP, keep); }
  // Sends a lookup reply with a result class and a cause. A non-zero port gives the loopback
  // address with that port; port 0 sends address 0 and port 0.
  void Answer(uint8_t cls, uint8_t cause, uint16_t port = 0) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_LOOKUPREPLY);
    m.AddByte2(IE_RESULT, cls, cause);
    m.AddEndpoint(IE_PUBLICEP, port ? htonl(INADDR_LOOPBACK) : 0, htons(port));
    server.Send(alice.phone.port(), m);
  }
};

// Seven digits get alice's own prefix: "5550101" becomes "2715550101". "ko-271-555-0102" loses its
// "ko" and dashes and becomes "2715550102".
TEST_F(DialFixture, SevenDigitsTakeTheOwnPrefixAndKoNumbersLoseTheirDecoration) {
  const std::pair<const char*, const char*> cases[] = {{"5550101", "2715550101"}, {"ko-271-555-0102", "2715550102"}};
  for (const auto& [dialled, asked] : cases) {
    ASSERT_EQ(alice.Call(dialled), 0);
    std::vector<uint8_t> keep;
    auto lookup = NextLookup(&keep);
    ASSERT_TRUE(lookup);
    EXPECT_STREQ(lookup->texts[TEXT_CALLED], asked);
    // Each lookup is answered as invalid, so the set-up returns to idle before the next case
    // dials.
    Answer(0, CAUSE_INVALIDNUMBER);
    ASSERT_TRUE(alice.WaitState(SETUP_IDLE));
    alice.events.WaitFor(EV_SETUPNOTREACHED);
  }
}

// A chat set-up whose lookup fails. The event value checked is 0x10000 | 1, and the log entry
// keeps both the chat type and the server's cause.
TEST_F(DialFixture, LookupFailuresReportNotReached) {
  ASSERT_EQ(alice.Call("2715550101", BEARER_CHAT), 0);
  std::vector<uint8_t> keep;
  ASSERT_TRUE(NextLookup(&keep));
  Answer(0, CAUSE_INVALIDNUMBER);
  auto notReached = alice.events.WaitFor(EV_SETUPNOTREACHED);
  ASSERT_TRUE(notReached);
  EXPECT_EQ(notReached->value, 0x10000 | 1);
  auto lines = alice.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(LogEntryCause(lines[0].flags), CAUSE_INVALIDNUMBER);
  EXPECT_EQ(LogEntryType(lines[0].flags), LOG_CHAT);
}

// With the server socket closed, no lookup reply ever comes. The set-up gives up by itself within
// the 8 s wait and reports not reached with value 4.
TEST_F(DialFixture, UnreachableServerIsNotReachedFour) {
  server.Close();
  ASSERT_EQ(alice.Call("2715550101"), 0);
  auto notReached = alice.events.WaitFor(EV_SETUPNOTREACHED, 8000);
  ASSERT_TRUE(notReached);
  EXPECT_EQ(notReached->value, 4);
}

TEST_F(DialFixture, ProbeFromANewPortMovesThePeer) {
  RawPeer callee, translated;
  ASSERT_EQ(alice.Call("2715550101"), 0);
  std::vector<uint8_t> keep;
  auto lookup = NextLookup(&keep);
  ASSERT_TRUE(lookup);
  // The probe below must carry this session id to be matched to the set-up.
  const uint32_t session = lookup->session;
  Answer(1, 0, callee.port());
  ASSERT_TRUE(callee.Next(MSG_SETUP, &keep));

  SignalMessage probe;
  probe.BeginMessage(kUdpMessageCapacity, MSG_PROBE);
  probe.AddU32(IE_SESSION, session);
  // A MSG_PROBE from another port moves the set-up there. The next MSG_SETUP goes to the new port
  // and keeps the same session.
  translated.Send(alice.phone.port(), probe);
  auto moved = translated.Next(MSG_SETUP, &keep);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->session, session);
  // The old port stays acceptable for replies.
  callee.Send(alice.phone.port(), Reply(2, 0));
  EXPECT_TRUE(alice.WaitState(SETUP_ALERTING));
  alice.phone.calls().CancelSetup();
}

// Bob auto-answers at once. Signalling crosses a LossyRelay that drops part of the traffic and
// forwards from its own translated endpoint, so retransmissions must still bring both sides to
// EV_CALLSTARTED.
TEST(CallControlTest, SetupSurvivesLossThroughATranslatingRelay) {
  Client alice("1000001"), bob("1000002");
  bob.phone.settings.autoanswer = 2;
  bob.phone.settings.cfnaWait = 0;
  LossyRelay relay(bob.phone.port(), 7, {0.3, 0, 0, 0});
  ASSERT_EQ(alice.Call("ipaddr:127.0.0.1:" + std::to_string(relay.port())), 0);
  ASSERT_TRUE(alice.events.WaitFor(EV_CALLSTARTED, 15000));
  ASSERT_TRUE(bob.events.WaitFor(EV_CALLSTARTED, 5000));
  EXPECT_EQ(alice.phone.slotCount(), 1);
  ASSERT_EQ(bob.phone.slotCount(), 1);
  // Bob knows alice by the relay's translated endpoint.
  EXPECT_TRUE(SameEndpoint(bob.phone.Calls()[0].peer, relay.translated()));
  EXPECT_EQ(bob.events.Count(EV_INCOMINGSETUP), 1);
}

// The relay duplicates and delays datagrams. Late copies must not start a second call on either
// side.
TEST(CallControlTest, DuplicatedAndReorderedSetupMakesOneCall) {
  Client alice("1000001"), bob("1000002");
  bob.phone.settings.autoanswer = 2;
  bob.phone.settings.cfnaWait = 0;
  LossyRelay relay(bob.phone.port(), 3, {0, 0.5, 0.5, 40});
  ASSERT_EQ(alice.Call("ipaddr:127.0.0.1:" + std::to_string(relay.port())), 0);
  ASSERT_TRUE(alice.events.WaitFor(EV_SETUPDONE, 15000));
  ASSERT_TRUE(alice.events.WaitFor(EV_CALLSTARTED, 100));
  SleepMs(300);  // late duplicates arrive and must change nothing
  EXPECT_EQ(alice.phone.slotCount(), 1);
  EXPECT_EQ(bob.phone.slotCount(), 1);
  EXPECT_EQ(bob.events.Count(EV_INCOMINGSETUP), 1);
  EXPECT_EQ(alice.events.Count(EV_CALLSTARTED), 1);
}

TEST(CallControlTest, NegotiatesCodecs) {
  EventRecorder events;
  tPhone phone(events.sink());
  CallControl& calls = phone.calls();
  // With no offer, the result is the settings codec (4 here) or 0 when that codec's bit is clear
  // in the own mask.
  EXPECT_EQ(calls.NegotiateCodec(nullptr), 4);
  phone.settings.codec = 2;  // not in the own mask 0x0DFB
  EXPECT_EQ(calls.NegotiateCodec(nullptr), 0);
  phone.settings.codec = 4;

  ParsedMessage offer{};
  offer.codecA = 8;
  // Bit 8 is set in 0x0DFB, so the offered codecA 8 is taken.
  EXPECT_EQ(calls.NegotiateCodec(&offer), 8);
  // codecA 2 is outside the own mask, so the offered mask decides. 0x0C00 (bits 10 and 11) gives
  // 10; 0x0810 (bits 4 and 11) gives the preferred 4; 0x0004 (bit 2 only) gives -1.
  offer.codecA = 2;
  offer.codecMask = 0x0C00;
  EXPECT_EQ(calls.NegotiateCodec(&offer), 10);
  offer.codecMask = 0x0010 | 0x0800;
  EXPECT_EQ(calls.NegotiateCodec(&offer), 4);  // the preferred one when both have it
  offer.codecMask = 0x0004;
  EXPECT_EQ(calls.NegotiateCodec(&offer), -1);
  // With an empty mask, codecB 1 still yields codec 0; codecB 0 yields no codec.
  offer.codecMask = 0;
  offer.codecB = 1;
  EXPECT_EQ(calls.NegotiateCodec(&offer), 0);
  offer.codecB = 0;
  EXPECT_EQ(calls.NegotiateCodec(&offer), -1);
}

// The texts are replaced so the expected strings are known. %s receives the dialled address, the
// braces stay in the output, and idle gives an empty text.
TEST(CallControlTest, StatusTextFollowsTheState) {
  Client alice("1000001");
  alice.phone.calls().stateTexts = {"Idle", "Incoming call", "Accepted", "Done", "Waiting for {%s}", "{%s} Ringing",
                                     "Call accepted", "Aborted", "Refused", "Unable", "Invalid state",
                                     "Looking for {%s}", "Connected to {%s}", "Anonymous", "{%s} Transferring"};
  RawPeer callee;
  std::string text;
  EXPECT_EQ(alice.phone.calls().GetSetupStatusText(&text), SETUP_IDLE);
  EXPECT_EQ(text, "");
  ASSERT_EQ(alice.Call("ipaddr:127.0.0.1:" + std::to_string(callee.port())), 0);
  std::vector<uint8_t> keep;
  ASSERT_TRUE(callee.Next(MSG_SETUP, &keep));
  alice.phone.calls().GetSetupStatusText(&text);
  EXPECT_EQ(text, "Waiting for {ipaddr:127.0.0.1:" + std::to_string(callee.port()) + "}");
  callee.Send(alice.phone.port(), Reply(2, 0));
  ASSERT_TRUE(alice.WaitState(SETUP_ALERTING));
  alice.phone.calls().GetSetupStatusText(&text);
  EXPECT_EQ(text, "{ipaddr:127.0.0.1:" + std::to_string(callee.port()) + "} Ringing");
  alice.phone.calls().CancelSetup();
}

}  // namespace
