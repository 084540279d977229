// Holding and swapping calls between real engines on loopback: the hold
// reaches the peer, audio stops both ways while a call is held and comes
// back when it is resumed, and a swap moves the talk from one line to the
// other.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/lines_test_util.h"
#include "engine/udp_relay_test_util.h"

namespace {

using namespace lines_test;

struct Hold : ::testing::Test {
  TempDir dir;
};

TEST_F(Hold, HoldAndResumeFromEitherSideStopAndRestartAudioBothWays) {
  Line alice(dir, "alice", "1000001", 1000), bob(dir, "bob", "1000002", 600);
  bob.hold().SetHoldSound(HoldSoundImage(dir));
  const uint32_t call = alice.Call(bob);
  ASSERT_NE(call, 0u);
  ASSERT_TRUE(bob.Hears(alice));
  ASSERT_TRUE(alice.Hears(bob));

  struct Case {
    const char* name;
    Line& holder;
    Line& held;
  } cases[] = {{"alice holds", alice, bob}, {"bob holds", bob, alice}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int resumedBefore = c.held.client.events.Count(EV_RESUMED);
    ASSERT_EQ(c.holder.hold().SetHold(c.holder.CallWith(c.held), kHoldFlag), 0);
    EXPECT_EQ(c.holder.HoldStateWith(c.held), kHeldHere);
    ASSERT_TRUE(WaitUntil([&] { return c.held.HoldStateWith(c.holder) == kHeldByPeer; }));
    ASSERT_TRUE(WaitUntil([&] { return !c.holder.phone().reliableSend().busy(); }));
    SleepMs(300);  // packets already under way
    EXPECT_FALSE(c.held.Hears(c.holder, 1500));
    EXPECT_FALSE(c.holder.Hears(c.held, 300));
    if (&c.held == &bob) {
      EXPECT_TRUE(WaitUntil([&] { return bob.hold().holdSoundPlaying(); }));
    }

    ASSERT_EQ(c.holder.hold().SetHold(c.holder.CallWith(c.held), 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return c.held.HoldStateWith(c.holder) == 0; }));
    EXPECT_EQ(c.holder.HoldStateWith(c.held), 0);
    EXPECT_TRUE(c.held.client.events.WaitFor(EV_RESUMED, resumedBefore + 1));
    EXPECT_FALSE(bob.hold().holdSoundPlaying());
    EXPECT_TRUE(c.held.Hears(c.holder, 1000));
    EXPECT_TRUE(c.holder.Hears(c.held, 1000));
  }
  alice.phone().ReleaseCall(call, 0, BEARER_ALL);
  ASSERT_TRUE(bob.client.events.WaitFor(EV_CALLENDED));

  // What bob heard: alice's tone, a silence of about the 1.5 s hold, and
  // the tone again.
  const std::vector<bool> loud = LoudWindows(bob.Heard());
  EXPECT_GE(LongestGap(loud), 12);
  EXPECT_LE(LongestGap(loud), 40);
}

TEST_F(Hold, SwapMovesTheTalkBetweenTwoLines) {
  Line alice(dir, "alice", "1000001", 1000), bob(dir, "bob", "1000002", 600), carol(dir, "carol", "1000003", 800);
  ASSERT_NE(alice.Call(bob), 0u);
  // Dialling while a call runs holds it first.
  ASSERT_EQ(alice.hold().SetHold(kAllCalls, kHoldFlag), 0);
  ASSERT_TRUE(WaitUntil([&] { return bob.HoldStateWith(alice) == kHeldByPeer; }));
  ASSERT_NE(alice.Call(carol), 0u);
  EXPECT_EQ(alice.HoldStateWith(bob), kHeldHere);
  EXPECT_EQ(alice.HoldStateWith(carol), 0);
  EXPECT_TRUE(carol.Hears(alice));
  EXPECT_FALSE(bob.Hears(alice));

  struct Step {
    Line& talking;
    Line& waiting;
  } steps[] = {{bob, carol}, {carol, bob}, {bob, carol}};
  for (const Step& s : steps) {
    ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
    ASSERT_EQ(alice.hold().SwapCalls(), 0);
    ASSERT_TRUE(WaitUntil([&] {
      return alice.HoldStateWith(s.talking) == 0 && s.talking.HoldStateWith(alice) == 0 &&
             s.waiting.HoldStateWith(alice) == kHeldByPeer;
    }));
    EXPECT_EQ(alice.HoldStateWith(s.waiting), kHeldHere);
    SleepMs(300);
    EXPECT_TRUE(s.talking.Hears(alice));
    EXPECT_TRUE(alice.Hears(s.talking));
    EXPECT_FALSE(s.waiting.Hears(alice));
    EXPECT_FALSE(alice.Hears(s.waiting, 200));
  }

  // The talking call ends: the one left on hold comes back by itself.
  ASSERT_EQ(alice.phone().ReleaseCall(alice.CallWith(bob), 0, BEARER_ALL), 0);
  EXPECT_TRUE(WaitUntil([&] { return alice.HoldStateWith(carol) == 0 && carol.HoldStateWith(alice) == 0; }));
}

TEST_F(Hold, RefusalsLeaveTheCallsAsTheyWere) {
  Line alice(dir, "alice", "1000001", 1000), bob(dir, "bob", "1000002", 600);
  EXPECT_EQ(alice.hold().SetHold(kAllCalls, kHoldFlag), -1);  // no call
  EXPECT_EQ(alice.hold().SwapCalls(), -2);
  EXPECT_EQ(alice.hold().ToggleHold(0), -1);
  const uint32_t call = alice.Call(bob);
  ASSERT_NE(call, 0u);
  EXPECT_EQ(alice.hold().SetHold(call + 100, kHoldFlag), -1);

  // A peer that has selected alice for its video conference: alice may not
  // select a call of her own.
  ASSERT_EQ(bob.hold().SetHold(bob.CallWith(alice), kSelectFlag), 0);
  ASSERT_TRUE(WaitUntil([&] { return alice.hold().GetConfSelect(call) == kSelectedByPeer; }));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  EXPECT_EQ(alice.hold().SetHold(call, kSelectFlag), -1);
  EXPECT_EQ(alice.hold().GetConfSelect(call), kSelectedByPeer);

  // Toggling keeps the other bit.
  ASSERT_EQ(alice.hold().ToggleHold(0), 0);
  EXPECT_EQ(alice.hold().GetHoldState(call), kHeldHere);
  // Refused either way: the hold still being delivered (-2), or, once the
  // acknowledgement is in (a fast loopback may beat us), every call held (-1).
  EXPECT_LT(alice.hold().SwapCalls(), 0);
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  EXPECT_EQ(alice.hold().SwapCalls(), -1);  // every call is held
  ASSERT_EQ(alice.hold().ToggleHold(0), 0);
  EXPECT_EQ(alice.hold().GetHoldState(call), 0);
}

TEST_F(Hold, AHoldThePeerNeverAcknowledgesBlocksTheNextOneUntilItsTriesEnd) {
  Line alice(dir, "alice", "1000001", 1000), bob(dir, "bob", "1000002", 600);
  LossyRelay::Faults faults;
  faults.drop = 1.0;
  LossyRelay relay(bob.phone().port(), 7, faults);
  // Only bob's acknowledgements are lost; everything else passes.
  relay.SetScope([](bool toB, const std::vector<uint8_t>& bytes) { return !toB && bytes[0] == MSG_ACK; });
  const int started = alice.client.events.Count(EV_CALLSTARTED);
  ASSERT_EQ(alice.phone().calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(relay.port()), "", BEARER_VOICE,
                                            "", 0, 0),
            0);
  ASSERT_TRUE(alice.client.events.WaitFor(EV_CALLSTARTED, started + 1, 15000));
  const uint32_t call = alice.phone().Calls()[0].callId;

  ASSERT_EQ(alice.hold().SetHold(call, kHoldFlag), 0);
  EXPECT_EQ(alice.hold().SetHold(call, 0), -1);
  EXPECT_EQ(alice.hold().GetHoldState(call), kHeldHere);
  ASSERT_TRUE(WaitUntil([&] { return bob.phone().Calls().size() == 1 && bob.phone().Calls()[0].holdState == kHeldByPeer; }));
  // Ten rounds 500 ms apart, then the delivery gives up.
  EXPECT_TRUE(alice.phone().reliableSend().busy());
  EXPECT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }, 8000));
  EXPECT_GE(relay.dropped(), ReliableSend::kRounds);
  EXPECT_EQ(alice.hold().SetHold(call, 0), 0);
}

}  // namespace
