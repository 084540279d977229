/*
 * Exercises the relayed set-up path end to end with alice registered from `alice_` and her session
 * key kept. Each test sends a set-up, answers the service's challenge with AES under that key, and
 * checks the reply's class and cause together with what landed in the subscriber box or the
 * gateway outbox. Delivery tests then register bob and drive the fake clock with `Tick`, to check
 * repeats, receipts, refusals and giving up. `sent_` holds every datagram until `Only`, `TakeTo`
 * or `clear` removes it, so most steps empty it before the next check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/registration_service.h"
#include "server/service_test_fixture.h"

namespace {

using service_test::Block;
using service_test::Encrypt;
using service_test::Reply;
using service_test::SetupFields;

class RelayTest : public service_test::ServiceFixture {
 protected:
  // Carol is only put in the store, so 1003 is a known but offline subscriber until a test calls
  // `GoOnline` for her; alice goes online with session 77.
  void SetUp() override {
    ServiceFixture::SetUp();
    ASSERT_EQ(store_.Add("carol", "pw3", "1003", "Carol"), kStoreOk);
    aliceKey_ = GoOnline("alice", "secret", "1001", 77, alice_);
  }

  // A short message from alice as her client relays it.
  static SetupFields Sms(const char* to, uint32_t session, uint32_t msgid, const char* text) {
    // The bearer stays at the `SetupFields` default of 3, which the first test expects to equal
    // `kBearerShortMessage`; user and calling are both alice's number, and the name matches her
    // stored display name.
    SetupFields f;
    f.user = "1001";
    f.called = to;
    f.session = session;
    f.msgid = msgid;
    f.text = text;
    f.codePage = 1252;
    f.calling = "1001";
    f.name = "Alice A";
    return f;
  }

  // Sends the set-up, answers the challenge with `key` and returns the
  // service's final reply to `from`.
  std::unique_ptr<Reply> Relay(SetupFields f, const Endpoint& from, const Block& key) {
    // Starts without an answer so the service issues a fresh challenge for this sender and
    // session.
    f.auth = nullptr;
    Deliver(Setup(f), from);
    auto challenge = Only();
    EXPECT_EQ(challenge->type(), MSG_SETUPREPLY);
    EXPECT_EQ(challenge->m.result[RESULT_CAUSE], kCauseChallenge);
    // The service checks the answer by encrypting the same challenge with the sender's session key
    // and comparing the blocks, so a different key gives a refusal.
    const Block answer = Encrypt(key.data(), challenge->m.auth);
    f.auth = &answer;
    Deliver(Setup(f), from);
    // `TakeTo` instead of `Only`, because accepting a message for an online callee also sends that
    // callee a set-up in the same call.
    return TakeTo(from, MSG_SETUPREPLY);
  }
  std::unique_ptr<Reply> Relay(const SetupFields& f) { return Relay(f, alice_, aliceKey_); }

  // Counts only the subscriber box; messages for telephone numbers go to the gateway outbox and
  // are listed separately.
  int Waiting(const char* number) { return service_->messages().Count(MessageBox::kSubscribers, number); }

  // Moves the fake millisecond clock forward and lets the service run its timers, which is what
  // sends delivery repeats and ends them.
  void Tick(uint32_t advanceMs) {
    now_ += advanceMs;
    service_->Tick(now_);
  }

  static uint32_t MsgidOf(const Reply& r) { return r.m.id; }

  Block aliceKey_{};
  // Used only once carol goes online, so her set-ups come from an endpoint other than alice's.
  const Endpoint carol_ = LoopbackEndpoint(40005);
};

TEST_F(RelayTest, AShortMessageForAnOfflineSubscriberIsChallengedStoredAndDelivered) {
  SetupFields f = Sms("1002", 0x5E55, 5001, "hello bob");
  Deliver(Setup(f), alice_);
  auto challenge = Only();
  EXPECT_TRUE(SameEndpoint(challenge->to, alice_));
  EXPECT_EQ(challenge->m.result[RESULT_CLASS], kResultRefused);
  EXPECT_EQ(challenge->m.result[RESULT_CAUSE], kCauseChallenge);
  EXPECT_EQ(challenge->m.bearer, kBearerShortMessage);
  ASSERT_NE(challenge->m.auth, nullptr);
  // Same sender, endpoint and session, so the challenge still pending is sent again rather than a
  // new one.
  Deliver(Setup(f), alice_);  // the client's next attempt before it answers
  EXPECT_EQ(Only()->auth(), challenge->auth());
  EXPECT_EQ(Waiting("1002"), 0);

  const Block answer = Encrypt(aliceKey_.data(), challenge->m.auth);
  f.auth = &answer;
  Deliver(Setup(f), alice_);
  auto accepted = Only();
  EXPECT_EQ(accepted->m.result[RESULT_CLASS], kResultAccepted);
  EXPECT_EQ(accepted->m.bearer, kBearerShortMessage);
  EXPECT_EQ(accepted->m.session, 0x5E55u);
  EXPECT_TRUE(accepted->m.idPresent);
  EXPECT_EQ(accepted->m.id, 5001u);
  // Stored only after the right answer; the two unanswered attempts left the box empty.
  EXPECT_EQ(Waiting("1002"), 1);

  // Bob registers: the message comes from the service as a set-up.
  const Block bobKey = LogOn("bob", "hunter2", bob_);
  RegisterWithChallenge("1002", 555, bobKey, bob_);
  // `RegisterWithChallenge` has already taken the register reply, so the one datagram left is the
  // delivery.
  auto delivery = Only();
  EXPECT_EQ(delivery->type(), MSG_SETUP);
  EXPECT_TRUE(SameEndpoint(delivery->to, bob_));
  EXPECT_EQ(delivery->m.bearer, kBearerShortMessage);
  EXPECT_EQ(delivery->m.id, 5001u);
  EXPECT_STREQ(delivery->m.texts[TEXT_CALLING], "1001");
  // The stored name is alice's display name from the store, not the text her set-up carried.
  EXPECT_STREQ(delivery->m.texts[TEXT_NAME], "Alice A");
  EXPECT_STREQ(delivery->m.texts[TEXT_CALLED], "1002");
  EXPECT_STREQ(delivery->m.texts[TEXT_MESSAGE], "hello bob");
  EXPECT_EQ(delivery->m.codePage, 1252);
  EXPECT_EQ(delivery->m.missedCount, 0);
  ASSERT_TRUE(delivery->m.sessionPresent);
  const uint32_t session = delivery->m.session;

  // Repeated every 2 s with the same id and session until the receipt.
  Tick(kDeliveryRepeatMs - 1);
  // One millisecond short of the repeat interval nothing goes out, so the next `Tick(1)` pins the
  // boundary exactly.
  EXPECT_TRUE(sent_.empty());
  Tick(1);
  auto repeat = Only();
  EXPECT_EQ(repeat->type(), MSG_SETUP);
  EXPECT_EQ(repeat->m.id, 5001u);
  EXPECT_EQ(repeat->m.session, session);

  // Receipts from elsewhere, for another id or another session count for nothing.
  const uint32_t msgid = 5001, otherId = 5002, otherSession = session + 1;
  // Each of these receipts differs in one point: the wrong endpoint, the wrong id, the wrong
  // session or no id at all.
  Deliver(SetupReply(kResultAccepted, 0, &msgid, &session), aliceElsewhere_);
  Deliver(SetupReply(kResultAccepted, 0, &otherId, &session), bob_);
  Deliver(SetupReply(kResultAccepted, 0, &msgid, &otherSession), bob_);
  Deliver(SetupReply(kResultAccepted, 0, nullptr, &session), bob_);
  EXPECT_EQ(Waiting("1002"), 1);
  // The message is still in flight, so the repeat goes out on schedule.
  Tick(kDeliveryRepeatMs);
  EXPECT_EQ(Only()->m.id, 5001u);

  Deliver(SetupReply(kResultAccepted, 0, &msgid, &session), bob_);
  EXPECT_EQ(Waiting("1002"), 0);
  EXPECT_EQ(service_->ActiveDeliveries(), 0u);
  Tick(10 * kDeliveryRepeatMs);
  EXPECT_TRUE(sent_.empty());
  // The service logs ids and numbers of short messages but never their text.
  EXPECT_EQ(log_.find("hello bob"), std::string::npos);
}

TEST_F(RelayTest, ARepeatedShortMessageIsAnsweredAgainButStoredOnce) {
  SetupFields f = Sms("1002", 1, 6001, "once");
  Deliver(Setup(f), alice_);
  const Block answer = Encrypt(aliceKey_.data(), Only()->m.auth);
  f.auth = &answer;
  Deliver(Setup(f), alice_);
  EXPECT_EQ(Only()->m.result[RESULT_CLASS], kResultAccepted);
  // The reply was lost and the client sends its answered set-up again.
  Deliver(Setup(f), alice_);
  EXPECT_EQ(Only()->m.result[RESULT_CLASS], kResultAccepted);
  // The user sends it again in a new set-up with the same id.
  EXPECT_EQ(Relay(Sms("1002", 2, 6001, "once"))->m.result[RESULT_CLASS], kResultAccepted);
  EXPECT_EQ(Waiting("1002"), 1);

  // Ten minutes later the same id is a new message.
  now_ += kRepeatedMessageMs;
  // Once the repeat window has passed, the stored id for "1001:6001" is gone.
  service_->Expire(now_);
  // Alice registers again at the new time before relaying, and the leftovers of that registration
  // are cleared.
  RegisterWithChallenge("1001", 77, aliceKey_, alice_);
  sent_.clear();
  EXPECT_EQ(Relay(Sms("1002", 3, 6001, "again"))->m.result[RESULT_CLASS], kResultAccepted);
  EXPECT_EQ(Waiting("1002"), 2);
}

TEST_F(RelayTest, OnlyShortMessagesWaitForTheirCallee) {
  struct Case {
    const char* called;
    uint8_t bearer;
    uint8_t resultClass;
    uint8_t cause;
  };
  const Case cases[] = {
      {"1002", 0, kResultRefused, kCauseNotOnline},  // voice
      {"1002", 1, kResultRefused, kCauseNotOnline},  // video
      {"1002", 4, kResultRefused, kCauseNotOnline},  // file
      {"9999", 3, kResultRefused, kCauseUnknownNumber},
      {"", 3, kResultRefused, kCauseUnknownNumber},
      {"+4930", 0, kResultRefused, kCauseNotOnline},
      {"+49-30-1", 3, kResultAccepted, 0},  // into the gateway outbox
      {"ko1002", 3, kResultAccepted, 0},
  };
  uint32_t session = 100;
  for (const Case& c : cases) {
    // Session doubles as the message id, so no case counts as a repeat of an earlier one.
    ++session;
    SetupFields f = Sms(c.called, session, session, "text");
    f.bearer = c.bearer;
    auto reply = Relay(f);
    EXPECT_EQ(reply->m.result[RESULT_CLASS], c.resultClass) << c.called << " bearer " << int(c.bearer);
    EXPECT_EQ(reply->m.result[RESULT_CAUSE], c.cause) << c.called << " bearer " << int(c.bearer);
    // The reply echoes the set-up's bearer and session whatever the outcome.
    EXPECT_EQ(reply->m.bearer, c.bearer);
    EXPECT_EQ(reply->m.session, session);
  }
  // Only "ko1002" with bearer 3 reached subscriber 1002; the other bearers for 1002 were refused.
  EXPECT_EQ(Waiting("1002"), 1);
  std::vector<StoredMessage> outbox;
  ASSERT_EQ(service_->messages().List(MessageBox::kGateway, &outbox), 1);
  // The gateway entry keeps the plus but none of the dashes of "+49-30-1".
  EXPECT_EQ(outbox[0].toNumber, "+49301");
  EXPECT_EQ(outbox[0].fromNumber, "1001");
  EXPECT_EQ(outbox[0].text, "text");
  // `created` comes from the wall-clock hook, not from the set-up.
  EXPECT_EQ(outbox[0].created, wallClock_);
}

// The client keeps only the digits of the number a lookup found, so its
// set-up after a lookup the gateway answered names "4930123".
TEST_F(RelayTest, ATelephoneNumberFoundByTheLookupStaysOneWithoutItsPlus) {
  // With unconditional forwarding, a lookup of 1003 ends at a telephone number, just as a lookup
  // of one does.
  ASSERT_EQ(store_.SetForwarding("1003", kForwardUnconditional, "+4930124"), kStoreOk);
  Deliver(Lookup("1001", "+49-30-123", nullptr, 501), alice_);
  Deliver(Lookup("1001", "1003", nullptr, 502), alice_);
  EXPECT_STREQ(TakeTo(alice_, MSG_LOOKUPREPLY)->m.texts[TEXT_CALLING], "+4930123");
  EXPECT_STREQ(TakeTo(alice_, MSG_LOOKUPREPLY)->m.texts[TEXT_CALLING], "+4930124");
  // Session 501 had a gateway-answered lookup whose digits equal "4930123", so the target becomes
  // that telephone number.
  EXPECT_EQ(Relay(Sms("4930123", 501, 1, "a"))->m.result[RESULT_CLASS], kResultAccepted);
  EXPECT_EQ(Relay(Sms("4930124", 502, 2, "b"))->m.result[RESULT_CLASS], kResultAccepted);
  // Another set-up, or other digits, name no telephone number.
  EXPECT_EQ(Relay(Sms("4930123", 503, 3, "c"))->m.result[RESULT_CAUSE], kCauseUnknownNumber);
  EXPECT_EQ(Relay(Sms("4930125", 501, 4, "d"))->m.result[RESULT_CAUSE], kCauseUnknownNumber);
  std::vector<StoredMessage> outbox;
  ASSERT_EQ(service_->messages().List(MessageBox::kGateway, &outbox), 2);
  EXPECT_EQ(outbox[0].toNumber, "+4930123");
  EXPECT_EQ(outbox[1].toNumber, "+4930124");
  // The message for carol's forwarded number went to the outbox, not into her box.
  EXPECT_EQ(Waiting("1003"), 0);
}

TEST_F(RelayTest, AWrongAnswerIsRefusedWithoutANewChallenge) {
  SetupFields f = Sms("1002", 9, 1, "x");
  Deliver(Setup(f), alice_);
  // An answer made with the password key instead of the session key does not match.
  const Block wrong = Encrypt(service_test::KeyOf("secret").data(), Only()->m.auth);  // the password key
  f.auth = &wrong;
  Deliver(Setup(f), alice_);
  auto refused = Only();
  EXPECT_EQ(refused->m.result[RESULT_CAUSE], kCauseChallenge);
  // A wrong answer consumes the challenge and the refusal carries no new one.
  EXPECT_EQ(refused->m.auth, nullptr);
  EXPECT_EQ(Waiting("1002"), 0);
  // An answer with no challenge behind it gets a challenge.
  f.session = 10;
  Deliver(Setup(f), alice_);
  auto fresh = Only();
  EXPECT_EQ(fresh->m.result[RESULT_CAUSE], kCauseChallenge);
  EXPECT_NE(fresh->m.auth, nullptr);
}

TEST_F(RelayTest, SetUpsFromAnyoneButTheRegisteredEndpointAreIgnored) {
  // From an endpoint alice is not registered at, for a user who is offline, and with no user at
  // all: the service sends nothing to any of them.
  Deliver(Setup(Sms("1002", 1, 1, "x")), aliceElsewhere_);
  SetupFields asBob = Sms("1003", 1, 1, "x");
  asBob.user = "1002";  // bob is offline; alice may not speak for him
  Deliver(Setup(asBob), alice_);
  SetupFields noUser = Sms("1002", 1, 1, "x");
  noUser.user = nullptr;
  Deliver(Setup(noUser), alice_);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(RelayTest, TheStoredSenderIsTheOneThatPassedTheChallenge) {
  SetupFields f = Sms("1002", 1, 1, "x");
  // The calling number and name the set-up claims are ignored in favour of the subscriber who
  // answered the challenge.
  f.calling = "1003";
  f.name = "Carol";
  Relay(f);
  std::vector<StoredMessage> stored;
  ASSERT_EQ(service_->messages().List(MessageBox::kSubscribers, &stored), 1);
  EXPECT_EQ(stored[0].fromNumber, "1001");
  EXPECT_EQ(stored[0].fromName, "Alice A");
}

TEST_F(RelayTest, AFullStoreRefusesWithStorageExceeded) {
  ServiceOptions options;
  options.messageLimits.perRecipient = 1;
  // `Make` replaces the service but keeps `store_`, so alice has to log on and register again.
  Make(options);
  aliceKey_ = GoOnline("alice", "secret", "1001", 78, alice_);
  EXPECT_EQ(Relay(Sms("1002", 1, 1, "a"))->m.result[RESULT_CLASS], kResultAccepted);
  auto second = Relay(Sms("1002", 2, 2, "b"));
  EXPECT_EQ(second->m.result[RESULT_CLASS], kResultRefused);
  EXPECT_EQ(second->m.result[RESULT_CAUSE], kCauseStorageExceeded);
  // The limit counts per recipient, so a message for 1003 still fits.
  EXPECT_EQ(Relay(Sms("1003", 3, 3, "c"))->m.result[RESULT_CLASS], kResultAccepted);
}

// ---- Delivery --------------------------------------------------------------

TEST_F(RelayTest, MessagesGoOneAtATimeAndARefusalEndsOne) {
  Relay(Sms("1002", 1, 11, "first"));
  // A missed-call notice with no text: `Setup` adds the fixed missed time 1700000000 and a count
  // of 1.
  SetupFields missed = Sms("1002", 2, 12, nullptr);
  missed.codePage = 0;
  missed.missedCount = 1;
  Relay(missed);
  sent_.clear();
  const Block bobKey = LogOn("bob", "hunter2", bob_);
  RegisterWithChallenge("1002", 555, bobKey, bob_);
  auto first = Only();
  EXPECT_EQ(first->m.id, 11u);
  // The client refuses with its identity and no IE_MSGID: the one in flight goes.
  Deliver(SetupReply(kResultRefused, 1, nullptr, nullptr), bob_);
  auto second = Only();
  EXPECT_EQ(second->m.id, 12u);
  EXPECT_EQ(second->m.missedCount, 1);
  EXPECT_EQ(second->m.missedTime, 1700000000u);
  EXPECT_EQ(second->m.texts[TEXT_MESSAGE][0], '\0');
  EXPECT_EQ(second->m.codePage, 0);
  // The refused message was removed; the missed-call notice waits for its receipt.
  EXPECT_EQ(Waiting("1002"), 1);
  const uint32_t id = 12;
  Deliver(SetupReply(kResultAccepted, 0, &id, &second->m.session), bob_);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(Waiting("1002"), 0);
}

TEST_F(RelayTest, AMessageForAnOnlineSubscriberGoesOutAtOnce) {
  GoOnline("bob", "hunter2", "1002", 555, bob_);
  auto accepted = Relay(Sms("1002", 1, 21, "now"));
  EXPECT_EQ(accepted->m.result[RESULT_CLASS], kResultAccepted);
  // The accept reply was already taken by `Relay`, so the delivery is the only other datagram.
  auto delivery = TakeTo(bob_, MSG_SETUP);
  EXPECT_EQ(delivery->m.id, 21u);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(RelayTest, EqualIdsFromTwoSendersAreKeptApartForTheClientsRepeatWindow) {
  const Block carolKey = GoOnline("carol", "pw3", "1003", 3, carol_);
  Relay(Sms("1002", 1, 7, "from alice"));
  SetupFields fromCarol = Sms("1002", 2, 7, "from carol");
  fromCarol.user = "1003";
  Relay(fromCarol, carol_, carolKey);
  sent_.clear();
  const Block bobKey = LogOn("bob", "hunter2", bob_);
  RegisterWithChallenge("1002", 555, bobKey, bob_);
  auto first = Only();
  const uint32_t id = 7;
  Deliver(SetupReply(kResultAccepted, 0, &id, &first->m.session), bob_);
  // The second message reuses id 7, so it waits out the client's repeat window after the first
  // receipt.
  EXPECT_TRUE(sent_.empty());  // would be dropped as a repeat by the client
  Tick(kClientRepeatWindowMs - 1);
  EXPECT_TRUE(sent_.empty());
  Tick(1);
  auto second = Only();
  EXPECT_STREQ(second->m.texts[TEXT_CALLING], "1003");
  EXPECT_EQ(second->m.id, 7u);
}

TEST_F(RelayTest, DeliveryStopsWhileOfflineAndGivesUpAfterTenMinutes) {
  Relay(Sms("1002", 1, 31, "patience"));
  sent_.clear();
  const Block bobKey = LogOn("bob", "hunter2", bob_);
  RegisterWithChallenge("1002", 555, bobKey, bob_);
  EXPECT_EQ(Only()->m.id, 31u);

  // Offline: nothing goes out; back online: it starts again.
  Deliver(WithUser(MSG_UNREGISTER, "1002"), bob_);
  Tick(kDeliveryRepeatMs);
  EXPECT_TRUE(sent_.empty());
  RegisterWithChallenge("1002", 556, bobKey, bob_);
  EXPECT_EQ(Only()->m.id, 31u);

  // Registered but silent: sent every 2 s for ten minutes, then left alone.
  int sends = 0;
  // The loop runs 10 s past the give-up time to show that nothing goes out after it; a plain
  // register every 20 s keeps bob's registration alive.
  for (uint32_t elapsed = 0; elapsed < kDeliveryGiveUpMs + 10000; elapsed += kDeliveryRepeatMs) {
    if (elapsed % 20000 == 0) Deliver(Register("1002", 556), bob_);  // refreshes keep bob online
    Tick(kDeliveryRepeatMs);
    for (const auto& s : sent_) sends += s->type() == MSG_SETUP ? 1 : 0;
    sent_.clear();
  }
  // The first send happened at registration, outside the loop; with repeats every 2 s over ten
  // minutes that leaves 300 - 1 = 299 sends.
  EXPECT_EQ(sends, static_cast<int>(kDeliveryGiveUpMs / kDeliveryRepeatMs) - 1);
  EXPECT_EQ(service_->ActiveDeliveries(), 0u);
  // Giving up stops delivery but keeps the message.
  EXPECT_EQ(Waiting("1002"), 1);
  EXPECT_NE(log_.find("kept for its next registration"), std::string::npos);

  // The next registration tries again.
  Deliver(WithUser(MSG_UNREGISTER, "1002"), bob_);
  // A new registration clears the given-up state and delivery starts again.
  RegisterWithChallenge("1002", 557, bobKey, bob_);
  EXPECT_EQ(Only()->m.id, 31u);
}

}  // namespace
