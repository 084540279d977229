// Video conferences between real engines on loopback: alice selects her
// video calls with bob and carol, both are asked and accept, and the two
// call each other directly, so every member hears both others. And the
// paths where a party declines or the question is withdrawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/conference.h"
#include "engine/lines_test_util.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRealTimeAudio = false;
#else
constexpr bool kRealTimeAudio = true;
#endif

using namespace lines_test;

// Strength of one frequency in the last two seconds of what was heard:
// the median over 100 ms windows of the frequency's energy (Goertzel)
// relative to the window's, near 0 when absent. Short windows, because a
// late packet shifts the tone's phase, and over one long window two
// stretches of opposite phase cancel although both were heard.
double ToneShare(const std::vector<int16_t>& samples, double hz) {
  const size_t span = kStreamRate * 2, window = kStreamRate / 10;
  if (samples.size() < span) return 0;
  const double coefficient = 2 * std::cos(2 * M_PI * hz / kStreamRate);
  std::vector<double> shares;
  for (size_t at = samples.size() - span; at + window <= samples.size(); at += window) {
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = at; i < at + window; ++i) {
      const double s0 = samples[i] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
      energy += static_cast<double>(samples[i]) * samples[i];
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    shares.push_back(energy > 0 ? power / (energy * window / 2) : 0);
  }
  std::nth_element(shares.begin(), shares.begin() + shares.size() / 2, shares.end());
  return shares[shares.size() / 2];
}

struct VideoConference : ::testing::Test {
  TempDir dir;
  Line alice{dir, "alice", "1000001", 1000}, bob{dir, "bob", "1000002", 600}, carol{dir, "carol", "1000003", 800};
  uint32_t toBob = 0, toCarol = 0;

  void SetUp() override {
    toBob = alice.VideoCall(bob);
    ASSERT_NE(toBob, 0u);
    ASSERT_EQ(alice.hold().SetHold(kAllCalls, kHoldFlag), 0);
    toCarol = alice.VideoCall(carol);
    ASSERT_NE(toCarol, 0u);
    Idle();
  }
  void Idle() {
    ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }, 8000));
  }
  int ConfStateOf(uint32_t callId) {
    for (const CallSlot& slot : alice.phone().Calls()) {
      if (slot.callId == callId) return slot.confState;
    }
    return -1;
  }
  // Selecting both calls invites bob and carol.
  void SelectBoth() {
    ASSERT_EQ(alice.hold().SetHold(toBob, kSelectFlag), 0);
    EXPECT_FALSE(alice.phone().conference().running()) << "one selected call is no conference";
    Idle();
    ASSERT_EQ(alice.hold().SetHold(toCarol, kSelectFlag), 0);
    EXPECT_TRUE(alice.phone().conference().running());
    ASSERT_TRUE(bob.client.events.WaitFor(EV_CONFREQUEST, 1, 5000));
    ASSERT_TRUE(carol.client.events.WaitFor(EV_CONFREQUEST, 1, 5000));
  }
  bool MemberCall(Line& at, Line& with) {
    for (const CallSlot& slot : at.phone().Calls()) {
      if (EndpointPort(slot.peer) == with.client.phone.port())
        return slot.direction == SLOT_MEMBER && slot.Carries(BEARER_CONFERENCE);
    }
    return false;
  }
};

TEST_F(VideoConference, EveryMemberHearsBothOthers) {
  SelectBoth();
  EXPECT_EQ(bob.phone().conference().memberState(), MEMBER_ASKING);
  ASSERT_EQ(bob.phone().conference().AnswerConference(true), 0);
  EXPECT_EQ(bob.phone().conference().AnswerConference(true), -1) << "answered already";
  ASSERT_EQ(carol.phone().conference().AnswerConference(true), 0);

  ASSERT_TRUE(WaitUntil([&] { return MemberCall(bob, carol) && MemberCall(carol, bob); }, 10000));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().conference().running(); }, 10000));
  EXPECT_EQ(ConfStateOf(toBob), CONF_JOINED);
  EXPECT_EQ(ConfStateOf(toCarol), CONF_JOINED);
  EXPECT_NE(alice.phone().conference().confSession(), 0u);

  // Everyone's packets reach everyone else.
  EXPECT_TRUE(WaitUntil([&] { return bob.Hears(carol) && carol.Hears(bob); }));
  EXPECT_TRUE(WaitUntil([&] { return bob.Hears(alice) && carol.Hears(alice); }));
  EXPECT_TRUE(WaitUntil([&] { return alice.Hears(bob) && alice.Hears(carol); }));
  // What each heard. Three engines mixing in real time: under a sanitizer
  // (several times slower, two test programs at once) the packets above are
  // checked and the tones are not.
  if (kRealTimeAudio) {
    SleepMs(2500);
    const std::vector<int16_t> atBob = bob.Heard(), atCarol = carol.Heard(), atAlice = alice.Heard();
    EXPECT_GT(ToneShare(atBob, 1000), 0.1) << "bob hears alice";
    EXPECT_GT(ToneShare(atBob, 800), 0.1) << "bob hears carol";
    EXPECT_LT(ToneShare(atBob, 600), 0.02) << "not himself";
    EXPECT_GT(ToneShare(atCarol, 1000), 0.1) << "carol hears alice";
    EXPECT_GT(ToneShare(atCarol, 600), 0.1) << "carol hears bob";
    EXPECT_GT(ToneShare(atAlice, 600), 0.1) << "alice hears bob";
    EXPECT_GT(ToneShare(atAlice, 800), 0.1) << "alice hears carol";
  }

  // Holding carol leaves a conference of one: it ends, and bob and carol
  // drop their member call.
  ASSERT_EQ(alice.hold().SetHold(toCarol, kHoldFlag), 0);
  EXPECT_TRUE(WaitUntil([&] { return !MemberCall(bob, carol) && !MemberCall(carol, bob); }, 8000));
  EXPECT_EQ(ConfStateOf(toBob), CONF_NONE);
  EXPECT_EQ(alice.phone().conference().confSession(), 0u);
  EXPECT_EQ(bob.phone().conference().memberState(), MEMBER_NONE);
  EXPECT_EQ(alice.phone().slotCount(), 2) << "alice's own calls stay";
}

TEST_F(VideoConference, ADeclinedInvitationJoinsNobody) {
  SelectBoth();
  ASSERT_EQ(bob.phone().conference().AnswerConference(false), 0);
  ASSERT_EQ(carol.phone().conference().AnswerConference(true), 0);
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().conference().running(); }, 8000));
  EXPECT_EQ(ConfStateOf(toBob), CONF_DECLINED);
  EXPECT_EQ(ConfStateOf(toCarol), CONF_ACCEPTED) << "no second party: no member list";
  SleepMs(1000);
  EXPECT_FALSE(MemberCall(bob, carol));
  EXPECT_FALSE(MemberCall(carol, bob));
  EXPECT_EQ(bob.phone().slotCount(), 1);
}

TEST_F(VideoConference, DeselectingACallWithdrawsItsQuestion) {
  SelectBoth();
  Idle();
  // Alice changes her mind while bob is still being asked.
  ASSERT_EQ(alice.hold().SetHold(toBob, 0), 0);
  ASSERT_TRUE(bob.client.events.WaitFor(EV_CONFWITHDRAWN, 1, 5000));
  ASSERT_TRUE(carol.client.events.WaitFor(EV_CONFWITHDRAWN, 1, 5000)) << "a conference of one ends";
  EXPECT_EQ(bob.phone().conference().AnswerConference(true), -1) << "nothing left to answer";
  EXPECT_EQ(ConfStateOf(toBob), CONF_NONE);
  EXPECT_EQ(ConfStateOf(toCarol), CONF_NONE);
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().conference().running(); }, 17000));
  EXPECT_EQ(bob.phone().slotCount(), 1);
  EXPECT_EQ(carol.phone().slotCount(), 1);
}

}  // namespace
