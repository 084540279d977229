// Transfer between real engines on loopback: alice joins bob and carol to
// each other and leaves; the two then talk directly. And a peer's
// redirection, which ends the call and dials where it points.

#include <gtest/gtest.h>

#include "engine/call_test_util.h"
#include "engine/conference.h"
#include "engine/lines_test_util.h"

namespace {

using namespace lines_test;

// The frequency of the tone in the last loud half second of what was heard.
double LastToneHz(const std::vector<int16_t>& samples) {
  // Half a second of samples; the loop steps back from the end a quarter second at a time, so
  // windows overlap, and stops before a window would begin before the first sample.
  const size_t window = kStreamRate / 2;
  for (size_t end = samples.size(); end >= window; end -= window / 2) {
    const int16_t* start = samples.data() + end - window;
    // Windows with RMS under 1000 are skipped, so the silence after the call ends does not hide
    // the last tone.
    if (Rms(start, window) < 1000) continue;
    int crossings = 0;
    // Counts sign changes between neighbouring samples.
    for (size_t i = 1; i < window; ++i) crossings += (start[i - 1] < 0) != (start[i] < 0) ? 1 : 0;
    // A tone of f Hz changes sign 2f times a second, so half a second gives about f crossings: 600
    // crossings / 2 / 0.5 = 600 Hz.
    return crossings / 2.0 / 0.5;
  }
  // No window was loud enough, or there were fewer samples than one window.
  return 0;
}

// Every Line of a test is built on this one TempDir.
struct Transfer : ::testing::Test {
  TempDir dir;
};

TEST_F(Transfer, JoinsTheTwoPartiesAndLeavesThemTalking) {
  // The last argument is the tone each Line sends: the checks at the end expect carol to hear
  // bob's 600 Hz and bob to hear carol's 800 Hz.
  Line alice(dir, "alice", "1000001", 1000), bob(dir, "bob", "1000002", 600), carol(dir, "carol", "1000003", 800);
  ASSERT_NE(alice.Call(bob), 0u);
  // Bob is held so only carol's call is active; both still carry voice, and voice calls are what
  // the transfer counts.
  ASSERT_EQ(alice.hold().SetHold(kAllCalls, kHoldFlag), 0);
  ASSERT_NE(alice.Call(carol), 0u);
  // Waits until alice has no reliable message outstanding, so the transfer does not start while
  // signalling is still pending.
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));

  // Exactly two voice calls and no ids: both are chosen, whatever their hold states.
  ASSERT_EQ(alice.phone().conference().TransferCall(0, 0), 0);
  // The first run still marks the conference as running, so StartTransfer refuses the second.
  EXPECT_EQ(alice.phone().conference().TransferCall(0, 0), -1) << "one run at a time";
  // Alice leaves both calls with the transfer cause; bob and carol keep a
  // call with each other.
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }, 15000));
  // Each of the two must have a call to the other.
  ASSERT_TRUE(WaitUntil([&] { return bob.CallWith(carol) != 0 && carol.CallWith(bob) != 0; }, 8000));
  ASSERT_TRUE(WaitUntil([&] { return bob.phone().slotCount() == 1 && carol.phone().slotCount() == 1; }, 8000));
  const CallSlot atBob = bob.phone().Calls()[0];
  EXPECT_EQ(atBob.direction, SLOT_MEMBER);
  EXPECT_STREQ(atBob.number, "1000003");
  EXPECT_EQ(atBob.holdState, 0) << "bob was held by alice, not by carol";
  EXPECT_TRUE(WaitUntil([&] { return carol.Hears(bob); }));
  EXPECT_TRUE(WaitUntil([&] { return bob.Hears(carol); }));
  // Gives alice's run thread time to end before running() is checked.
  SleepMs(1500);
  EXPECT_FALSE(alice.phone().conference().running());
  // Bob ends the call; carol's slot going away shows the release reached her.
  bob.phone().ReleaseCall(bob.CallWith(carol), 0, BEARER_ALL);
  ASSERT_TRUE(WaitUntil([&] { return carol.phone().slotCount() == 0; }));

  // What each heard last is the other's tone, not alice's.
  EXPECT_NEAR(LastToneHz(carol.Heard()), 600, 15);
  EXPECT_NEAR(LastToneHz(bob.Heard()), 800, 15);
}

TEST_F(Transfer, NeedsTwoClearlyChosenVoiceCalls) {
  Line alice(dir, "alice", "1000001", 1000), bob(dir, "bob", "1000002", 600), carol(dir, "carol", "1000003", 800),
      dave(dir, "dave", "1000004", 700);
  // No calls at all: fewer than two voice calls.
  EXPECT_EQ(alice.phone().conference().TransferCall(0, 0), -1);
  const uint32_t toBob = alice.Call(bob);
  ASSERT_NE(toBob, 0u);
  // A named id still needs a second voice call.
  EXPECT_EQ(alice.phone().conference().TransferCall(toBob, 0), -1) << "one call only";
  ASSERT_EQ(alice.hold().SetHold(kAllCalls, kHoldFlag), 0);
  const uint32_t toCarol = alice.Call(carol);
  ASSERT_NE(toCarol, 0u);
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  // Holding all again puts carol on hold too, so dave's call will be the only active one.
  ASSERT_EQ(alice.hold().SetHold(kAllCalls, kHoldFlag), 0);
  const uint32_t toDave = alice.Call(dave);
  ASSERT_NE(toDave, 0u);
  // Three calls, one active: without ids it is not clear which two.
  EXPECT_EQ(alice.phone().conference().TransferCall(0, 0), -1);
  // The same call named twice is refused.
  EXPECT_EQ(alice.phone().conference().TransferCall(toBob, toBob), -1);
  // An id that no slot has is refused.
  EXPECT_EQ(alice.phone().conference().TransferCall(toBob, toBob + 1000), -1);
  // A held call and the active one: bob goes to dave, carol stays.
  ASSERT_EQ(alice.phone().conference().TransferCall(toBob, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return bob.CallWith(dave) != 0 && dave.CallWith(bob) != 0; }, 10000));
  // Alice drops the two joined calls and keeps carol's.
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }, 10000));
  EXPECT_EQ(alice.CallWith(carol), toCarol);
}

// Alice holds bob and calls carol; she hands bob over while carol's
// telephone still rings. Once carol answers, bob and carol talk and alice
// is out; when carol refuses, alice keeps bob.
TEST_F(Transfer, ToAPartyStillBeingCalledWaitsForTheAnswer) {
  struct Case {
    const char* name;
    bool carolAnswers;
  };
  for (const Case& c : {Case{"answered", true}, Case{"refused", false}}) {
    SCOPED_TRACE(c.name);
    // Names carry the case so that each case gets its own names within the fixture's one TempDir.
    Line alice(dir, std::string("alice-") + c.name, "1000001", 1000), bob(dir, std::string("bob-") + c.name, "1000002", 600),
        carol(dir, std::string("carol-") + c.name, "1000003", 800);
    carol.phone().settings.autoanswer = 0;  // carol's telephone rings
    // Known status texts, so the checks below can find them in what GetSetupStatusText returns.
    alice.phone().calls().stateTexts[5] = "{%s} Ringing";
    alice.phone().calls().stateTexts[14] = "{%s} Transferring";
    const uint32_t toBob = alice.Call(bob);
    ASSERT_NE(toBob, 0u);
    EXPECT_EQ(alice.phone().conference().TransferCall(0, 0), -1) << "one call and nobody being called";
    // Only bob is held, by his call id.
    ASSERT_EQ(alice.hold().SetHold(toBob, kHoldFlag), 0);
    // StartCall returns 0 here, not a call id; the call stays a set-up until carol answers or
    // refuses.
    ASSERT_EQ(alice.phone().calls().StartCall(carol.client.Address(), "", BEARER_VOICE, "", 0, 0), 0);
    ASSERT_TRUE(carol.client.events.WaitFor(EV_INCOMINGSETUP, 1, 10000));
    ASSERT_TRUE(WaitUntil([&] { return alice.phone().calls().state() == SETUP_ALERTING; }));
    std::string status;
    alice.phone().calls().GetSetupStatusText(&status);
    EXPECT_NE(status.find("} Ringing"), std::string::npos) << status;

    // With an outgoing set-up and no second id, the named call must be one of alice's voice calls;
    // toBob + 1000 is none, so nothing is noted.
    EXPECT_EQ(alice.phone().conference().TransferCall(toBob + 1000, 0), -1) << "no such call";
    // Both ids 0: the only voice call, bob's, is the one to hand to carol, and the transfer is
    // noted instead of started.
    ASSERT_EQ(alice.phone().conference().TransferCall(0, 0), 0) << "noted for when carol answers";
    alice.phone().calls().GetSetupStatusText(&status);
    EXPECT_NE(status.find("} Transferring"), std::string::npos) << status;
    EXPECT_EQ(alice.phone().slotCount(), 1) << "nothing happens before carol answers";
    ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));

    if (!c.carolAnswers) {
      ASSERT_EQ(carol.phone().calls().AnswerSetup(false, CAUSE_REFUSED), 1);
      // Refused: the set-up ends and the noted transfer never runs.
      ASSERT_TRUE(WaitUntil([&] { return alice.phone().calls().state() == SETUP_IDLE; }, 10000));
      SleepMs(1000);
      EXPECT_EQ(alice.CallWith(bob), toBob) << "alice keeps bob";
      EXPECT_EQ(alice.phone().slotCount(), 1);
      EXPECT_FALSE(alice.phone().conference().running());
      EXPECT_EQ(bob.CallWith(carol), 0u);
      continue;
    }
    ASSERT_EQ(carol.phone().calls().AnswerSetup(true, 0), 1);
    // Answered: the noted transfer runs and alice leaves both calls.
    ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }, 15000));
    ASSERT_TRUE(WaitUntil([&] { return bob.CallWith(carol) != 0 && carol.CallWith(bob) != 0; }, 8000));
    ASSERT_TRUE(WaitUntil([&] { return bob.phone().slotCount() == 1 && carol.phone().slotCount() == 1; }, 8000));
    EXPECT_EQ(bob.phone().Calls()[0].holdState, 0) << "the hold was alice's";
    EXPECT_TRUE(WaitUntil([&] { return carol.Hears(bob) && bob.Hears(carol); }));
    bob.phone().ReleaseCall(bob.CallWith(carol), 0, BEARER_ALL);
    ASSERT_TRUE(WaitUntil([&] { return carol.phone().slotCount() == 0; }));
  }
}

// Whether a transfer joins a number through the gateway ("+"), for calls
// from two raw peers, one of them calling from a telephone number.
TEST_F(Transfer, AsksAboutTheGatewayWhenATelephoneNumberIsJoined) {
  Line alice(dir, "alice", "1000001", 1000);
  Conference& conference = alice.phone().conference();
  // Two raw peers play parties; one of them calls from a '+' number.
  call_test::RawPeer subscriber, telephone;
  // Sends a voice set-up, skips replies until one of result class 1, acknowledges the connect,
  // then waits until alice has one more call and no set-up running.
  auto callAlice = [&](call_test::RawPeer& peer, const char* calling) {
    const int calls = alice.phone().slotCount();
    peer.Send(alice.phone().port(), call_test::VoiceSetup(4, 0, 0x0DFB, calling));
    std::vector<uint8_t> keep;
    std::optional<ParsedMessage> reply;
    while ((reply = peer.Next(MSG_SETUPREPLY, &keep)) && reply->result[RESULT_CLASS] != 1) {
    }
    ASSERT_TRUE(reply);
    SignalMessage ack;
    ack.BeginMessage(kUdpMessageCapacity, MSG_CONNECTACK);
    peer.Send(alice.phone().port(), ack);
    ASSERT_TRUE(WaitUntil([&] {
      return alice.phone().slotCount() == calls + 1 && alice.phone().calls().state() == SETUP_IDLE &&
             !alice.phone().calls().setupThreadRunning();
    }, 8000));
  };
  struct Case {
    const char* number;
    bool needsGateway;
  };
  // The call id passed is always 0, so only the number and alice's calls and set-up decide.
  auto check = [&](const char* situation, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(conference.TransferNeedsGateway(c.number, 0), c.needsGateway) << situation << ", number \"" << c.number << "\"";
    }
  };

  // Without calls, an empty number has no two calls to join and a given number has no single line
  // to hand over, so both are false.
  check("no call", {{"", false}, {"+4930123456", false}});
  callAlice(subscriber, "1000009");
  // One call from 1000009: a given number is joined with that one line, so only a '+' number needs
  // the gateway.
  check("one subscriber's call", {{"", false}, {"1000003", false}, {"+4930123456", true}});
  // While a telephone number is being called, the one line would be
  // handed to it.
  ASSERT_EQ(alice.phone().calls().StartCall("+4930123456", "", BEARER_VOICE, "", 0, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().calls().state() == SETUP_CALLING; }));
  // While a set-up is outgoing, an empty number joins the '+' number being called with the one
  // line (true); a given number takes precedence and joins 1000003 with 1000009 (false).
  check("calling a telephone number", {{"", true}, {"1000003", false}});
  // Waits up to 30 s for the set-up thread to end before the next peer calls in.
  alice.phone().calls().CancelSetup();
  ASSERT_TRUE(WaitUntil([&] {
    return alice.phone().calls().state() == SETUP_IDLE && !alice.phone().calls().setupThreadRunning();
  }, 30000));

  callAlice(telephone, "+4930555666");
  // Two calls now: an empty number joins both, one of them from +4930555666, so true; a given
  // number finds no single line to hand over, so false.
  check("a subscriber and a telephone", {{"", true}, {"1000003", false}});
  // Holding the telephone's call changes nothing: with two calls both go.
  const uint32_t fromTelephone = alice.phone().Calls()[1].callId;
  EXPECT_TRUE(conference.TransferNeedsGateway("", fromTelephone));
  EXPECT_TRUE(conference.TransferNeedsGateway("", alice.phone().Calls()[0].callId));
}

TEST_F(Transfer, InvitationsOfTheWrongKindOrFromASecondInviterAreRefused) {
  Line alice(dir, "alice", "1000001", 1000);
  call_test::RawPeer peer, other;
  // Calls from the raw peers make them parties of alice.
  int calls = 0;
  // Both raw peers call alice first, so each is her party before any invitation.
  for (call_test::RawPeer* p : {&peer, &other}) {
    p->Send(alice.phone().port(), call_test::VoiceSetup(4, 0, 0x0DFB));
    std::vector<uint8_t> keep;
    std::optional<ParsedMessage> reply;
    while ((reply = p->Next(MSG_SETUPREPLY, &keep)) && reply->result[RESULT_CLASS] != 1) {
    }
    ASSERT_TRUE(reply);
    SignalMessage ack;
    ack.BeginMessage(kUdpMessageCapacity, MSG_CONNECTACK);
    p->Send(alice.phone().port(), ack);
    ++calls;
    ASSERT_TRUE(WaitUntil([&] {
      return alice.phone().slotCount() == calls && alice.phone().calls().state() == SETUP_IDLE &&
             !alice.phone().calls().setupThreadRunning();
    }, 8000));
  }

  // Sends a conference invitation with the given bearer, optional flag and session id, and returns
  // the reply's result class and cause, or 255 and 255 when no reply comes.
  auto invite = [&](call_test::RawPeer& from, uint8_t bearer, bool flag, uint32_t session) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_CONFINVITE);
    m.AddByte(IE_BEARER, bearer);
    if (flag) m.AddByte(IE_CONFFLAG, 1);
    m.AddU32(IE_SESSION, session);
    from.Send(alice.phone().port(), m);
    std::vector<uint8_t> keep;
    auto reply = from.Next(MSG_CONFREPLY, &keep);
    EXPECT_TRUE(reply);
    return reply ? std::make_pair(reply->result[RESULT_CLASS], reply->result[RESULT_CAUSE])
                 : std::make_pair(uint8_t{255}, uint8_t{255});
  };
  using Result = std::pair<uint8_t, uint8_t>;
  EXPECT_EQ(invite(peer, BEARER_CONFERENCE, true, 5), (Result{0, CAUSE_NOTSUPPORTED})) << "transfer flag on bearer 5";
  EXPECT_EQ(invite(peer, BEARER_CHAT, false, 5), (Result{0, CAUSE_NOTSUPPORTED}));
  // From here on alice is a member of peer's session 5, which the next two invitations meet.
  EXPECT_EQ(invite(peer, BEARER_VOICE, true, 5), (Result{1, 0})) << "a transfer is taken without asking";
  EXPECT_EQ(alice.phone().conference().memberState(), MEMBER_ACCEPTED);
  EXPECT_EQ(invite(other, BEARER_VOICE, true, 6), (Result{0, CAUSE_SETTINGUP})) << "a second inviter";
  EXPECT_EQ(invite(peer, BEARER_VOICE, true, 7), (Result{0, CAUSE_SETTINGUP})) << "another session";
}

TEST_F(Transfer, ARedirectEndsTheCallAndDialsTheNumberItCarries) {
  Line alice(dir, "alice", "1000001", 1000), bob(dir, "bob", "1000002", 600);
  call_test::RawPeer peer;
  // The raw peer calls alice and connects, as in the tests above.
  peer.Send(alice.phone().port(), call_test::VoiceSetup(4, 0, 0x0DFB));
  std::vector<uint8_t> keep;
  std::optional<ParsedMessage> reply;
  while ((reply = peer.Next(MSG_SETUPREPLY, &keep)) && reply->result[RESULT_CLASS] != 1) {
  }
  ASSERT_TRUE(reply);
  SignalMessage ack;
  ack.BeginMessage(kUdpMessageCapacity, MSG_CONNECTACK);
  peer.Send(alice.phone().port(), ack);
  ASSERT_TRUE(WaitUntil([&] {
    return alice.phone().slotCount() == 1 && alice.phone().calls().state() == SETUP_IDLE &&
           !alice.phone().calls().setupThreadRunning();
  }, 8000));

  // A redirect for the voice bearer that points at bob's address.
  SignalMessage redirect;
  redirect.BeginMessage(kUdpMessageCapacity, MSG_REDIRECT);
  redirect.AddByte(IE_BEARER, BEARER_VOICE);
  redirect.AddText(IE_CALLED, bob.client.Address().c_str());
  peer.Send(alice.phone().port(), redirect);
  // Alice first releases the call the redirect came on.
  ASSERT_TRUE(peer.Next(MSG_RELEASE, &keep));
  // One slot afterward: the peer's call is gone and the call to bob has taken its place.
  EXPECT_TRUE(WaitUntil([&] { return alice.CallWith(bob) != 0 && alice.phone().slotCount() == 1; }, 10000));

  alice.phone().ReleaseCall(alice.CallWith(bob), 0, BEARER_ALL);
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));
}

}  // namespace
