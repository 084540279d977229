/*
 * Tests of RegistrationService, driven through a fixture that hands datagrams to the service from
 * fixed endpoints, moves the tick (now_) and the wall clock (wallClock_) by hand, and keeps what
 * the service sends (sent_) and logs (log_). Each test builds requests, delivers them, then checks
 * the replies' result class and cause, the elements they echo, and the service's state through
 * FindRegistration, Online, ForwardingState and the subscriber store. Proofs are computed as a
 * client would: a key encrypts the challenge's authentication block. Order matters: registration
 * challenges use the session key that only a completed first logon leaves in the store.
 */
#include "server/registration_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/aes_block.h"
#include "server/service_test_fixture.h"

namespace {

using service_test::Block;
using service_test::Encrypt;
using service_test::KeyOf;

// Empty subclass, so the tests group under ServiceTest while ServiceFixture supplies the service,
// the store, the endpoints and the helpers.
class ServiceTest : public service_test::ServiceFixture {};

// ---- First logon -----------------------------------------------------------

TEST_F(ServiceTest, LogonChallengesThenIssuesTheAuthenticationValue) {
  // A logon without an answer is refused with cause 10 and carries the challenge block; IE_USER
  // already names the account's number, 1001.
  Deliver(Logon("alice"), alice_);
  auto challenge = Only();
  EXPECT_EQ(challenge->type(), MSG_LOGONREPLY);
  EXPECT_EQ(challenge->to.sin_port, alice_.sin_port);
  EXPECT_EQ(challenge->m.result[RESULT_CLASS], kResultRefused);
  EXPECT_EQ(challenge->m.result[RESULT_CAUSE], kCauseChallenge);
  EXPECT_STREQ(challenge->m.texts[TEXT_USER], "1001");
  ASSERT_NE(challenge->m.auth, nullptr);

  // The client's 1-second round may ask again before it answers: the answer
  // to the first challenge must still count.
  Deliver(Logon("alice"), alice_);
  // The second ask gets the same block, so an answer computed for the first challenge still
  // matches.
  EXPECT_EQ(Only()->auth(), challenge->auth());

  const Block key = KeyOf("secret");
  // The answer is the challenge block encrypted with the key KeyOf derives from the password.
  const Block answer = Encrypt(key.data(), challenge->m.auth);
  Deliver(Logon("alice", &answer), alice_);
  auto accept = Only();
  EXPECT_EQ(accept->m.result[RESULT_CLASS], kResultAccepted);
  EXPECT_EQ(accept->m.result[RESULT_CAUSE], 0);
  EXPECT_STREQ(accept->m.texts[TEXT_USER], "1001");
  EXPECT_STREQ(accept->m.texts[TEXT_CALLED], "1001");
  ASSERT_NE(accept->m.auth, nullptr);

  Subscriber s;
  ASSERT_EQ(store_.FindByUser("alice", &s), kStoreOk);
  ASSERT_TRUE(s.hasSessionKey);
  // The stored session key equals the password key applied to the accept's block, so client and
  // service reach the same key without sending it.
  const Block expected = Encrypt(key.data(), accept->m.auth);
  EXPECT_EQ(std::memcmp(s.sessionKey, expected.data(), kAesBlock), 0);
}

TEST_F(ServiceTest, LogonRefusals) {
  ASSERT_EQ(store_.Add("carol", "right", "1003", ""), kStoreOk);
  ASSERT_EQ(store_.SetBlocked("carol", true), kStoreOk);
  struct Case {
    const char* name;
    const char* password;
    uint8_t cause;
  };
  // The order of the blocked cases shows the blocked state is told only to someone who proved the
  // password; a wrong password on a blocked account looks like any wrong password.
  const Case cases[] = {
      {"alice", "wrong", kCauseRejected},  // wrong answer
      {"carol", "right", kCauseBlocked},   // blocked, told after the password is proven
      {"carol", "wrong", kCauseRejected},  // blocked, but the password is not proven
  };
  for (const Case& c : cases) {
    Deliver(Logon(c.name), alice_);
    auto challenge = Only();
    const Block answer = Encrypt(KeyOf(c.password).data(), challenge->m.auth);
    Deliver(Logon(c.name, &answer), alice_);
    auto reply = Only();
    EXPECT_EQ(reply->m.result[RESULT_CLASS], kResultRefused) << c.name;
    EXPECT_EQ(reply->m.result[RESULT_CAUSE], c.cause) << c.name;
    // A refusal carries no block, so no session key can be derived from it.
    EXPECT_EQ(reply->m.auth, nullptr) << c.name;
  }
  Subscriber s;
  ASSERT_EQ(store_.FindByUser("carol", &s), kStoreOk);
  // Even carol's proven answer stored no session key, because the account is blocked.
  EXPECT_FALSE(s.hasSessionKey);
}

// An account that does not exist gets no challenge at all, only cause 11 at once.
TEST_F(ServiceTest, LogonOfAnUnknownUserIsRejectedAtOnce) {
  Deliver(Logon("mallory"), alice_);
  auto reply = Only();
  EXPECT_EQ(reply->m.result[RESULT_CAUSE], kCauseRejected);
  EXPECT_EQ(reply->m.auth, nullptr);
}

TEST_F(ServiceTest, AChallengeIsBoundToItsEndpointAndAnsweredOnce) {
  Deliver(Logon("alice"), alice_);
  const Block answer = Encrypt(KeyOf("secret").data(), Only()->m.auth);
  // The right answer from elsewhere is no answer: that sender gets its own challenge.
  Deliver(Logon("alice", &answer), aliceElsewhere_);
  auto other = Only();
  EXPECT_EQ(other->m.result[RESULT_CAUSE], kCauseChallenge);
  EXPECT_NE(other->auth(), Block{});

  Deliver(Logon("alice", &answer), alice_);
  EXPECT_EQ(Only()->m.result[RESULT_CLASS], kResultAccepted);
  // After a success the challenge is spent, so the same answer only earns a new challenge.
  Deliver(Logon("alice", &answer), alice_);  // replayed
  EXPECT_EQ(Only()->m.result[RESULT_CAUSE], kCauseChallenge);
}

// ---- Registration ----------------------------------------------------------

TEST_F(ServiceTest, RegistrationRefusalsEchoUserAndSession) {
  ASSERT_EQ(store_.Add("carol", "pw", "1003", ""), kStoreOk);
  ASSERT_EQ(store_.SetBlocked("carol", true), kStoreOk);
  struct Case {
    const char* number;
    uint8_t cause;
  };
  // The cases are an unknown number (13), a blocked account (19), and an account that never logged
  // on, which is refused with cause 10 but no block since there is no session key.
  const Case cases[] = {
      {"9999", kCauseUnknownNumber},
      {"1003", kCauseBlocked},
      {"1001", kCauseChallenge},  // never logged on: no key to challenge with
  };
  for (const Case& c : cases) {
    Deliver(Register(c.number, 0xABCD0001), alice_);
    auto reply = Only();
    EXPECT_EQ(reply->type(), MSG_REGISTERREPLY);
    EXPECT_EQ(reply->m.result[RESULT_CLASS], kResultRefused) << c.number;
    EXPECT_EQ(reply->m.result[RESULT_CAUSE], c.cause) << c.number;
    EXPECT_STREQ(reply->m.texts[TEXT_USER], c.number);
    EXPECT_TRUE(reply->m.sessionPresent);
    // IE_USER and IE_SESSION come back as sent, whatever the cause.
    EXPECT_EQ(reply->m.session, 0xABCD0001u);
    EXPECT_EQ(reply->m.auth, nullptr);
  }
}

TEST_F(ServiceTest, RegistrationPassesItsChallengeAndIsAccepted) {
  const Block key = LogOn("alice", "secret", alice_);
  // RegisterWithChallenge sends the registration, answers its challenge with the session key and
  // returns the accept.
  auto accept = RegisterWithChallenge("1001", 77, key, alice_);
  EXPECT_EQ(accept->to.sin_port, alice_.sin_port);
  EXPECT_STREQ(accept->m.texts[TEXT_USER], "1001");
  EXPECT_EQ(accept->m.session, 77u);
  EXPECT_STREQ(accept->m.texts[TEXT_ASSIGNED], "1001");
  EXPECT_STREQ(accept->m.texts[TEXT_ALIAS], "Alice A");
  // IE_VERSION and IE_SERVERS are the values the fixture's ServiceOptions give newestVersion and
  // servers.
  EXPECT_EQ(accept->m.version, 0x02030004u);
  // IE_ENDPOINT21 is the sender as the service saw it, here alice_'s own address.
  EXPECT_TRUE(SameEndpoint(accept->m.endpoint21, alice_));
  EXPECT_STREQ(accept->m.texts[TEXT_SERVERS], "127.0.0.1:11675;127.0.0.2");

  Registration r;
  ASSERT_TRUE(service_->FindRegistration("1001", now_, &r));
  EXPECT_TRUE(SameEndpoint(r.seen, alice_));
  // reportedPublic is the IE_PUBLICEP the client put into its registration, not the address it was
  // seen from.
  EXPECT_EQ(EndpointText(r.reportedPublic), "192.168.0.5:5000");
  EXPECT_EQ(r.clientVersion, 0x01000000u);
  Subscriber s;
  ASSERT_EQ(store_.FindByNumber("1001", &s), kStoreOk);
  // Acceptance stamps the store's lastSeen with the wall clock hook.
  EXPECT_EQ(s.lastSeen, wallClock_);
}

TEST_F(ServiceTest, AWrongRegistrationAnswerIsRefusedWithoutANewChallenge) {
  LogOn("alice", "secret", alice_);
  Deliver(Register("1001", 77), alice_);
  const Block wrongKey = KeyOf("not the session key");
  const Block answer = Encrypt(wrongKey.data(), Only()->m.auth);
  Deliver(Register("1001", 77, &answer), alice_);
  auto reply = Only();
  // A wrong answer gets cause 10 with no new block, so the client cannot simply try again against
  // the same challenge.
  EXPECT_EQ(reply->m.result[RESULT_CAUSE], kCauseChallenge);
  EXPECT_EQ(reply->m.auth, nullptr);
  EXPECT_FALSE(Online("1001"));
}

TEST_F(ServiceTest, RefreshFromTheRegisteredEndpointNeedsNoChallenge) {
  const Block key = LogOn("alice", "secret", alice_);
  RegisterWithChallenge("1001", 77, key, alice_);
  // 24 s is well inside the 60 s expiry, so the registration is still live and a plain refresh is
  // enough.
  now_ += 24000;
  Deliver(Register("1001", 77), alice_);
  EXPECT_EQ(Only()->m.result[RESULT_CLASS], kResultAccepted);

  // Same endpoint but another session (the client restarted): challenged.
  Deliver(Register("1001", 78), alice_);
  EXPECT_EQ(Only()->m.result[RESULT_CAUSE], kCauseChallenge);
  // Same session from another endpoint: challenged too.
  Deliver(Register("1001", 77), aliceElsewhere_);
  EXPECT_EQ(Only()->m.result[RESULT_CAUSE], kCauseChallenge);
  // Failed or challenged attempts leave the existing registration online.
  EXPECT_TRUE(Online("1001"));
}

TEST_F(ServiceTest, TheDisplacedHolderIsToldOnceWhoTookOver) {
  const Block key = LogOn("alice", "secret", alice_);
  RegisterWithChallenge("1001", 77, key, alice_);

  // A registration that passes its challenge from a new endpoint replaces the current one; the old
  // holder becomes the displaced record.
  RegisterWithChallenge("1001", 99, key, aliceElsewhere_);
  Registration r;
  ASSERT_TRUE(service_->FindRegistration("1001", now_, &r));
  EXPECT_TRUE(SameEndpoint(r.seen, aliceElsewhere_));

  // The old holder is told at once...
  auto push = Only();
  EXPECT_TRUE(SameEndpoint(push->to, alice_));
  EXPECT_EQ(push->type(), MSG_REGISTERREPLY);
  EXPECT_EQ(push->m.result[RESULT_CAUSE], kCauseDisplaced);
  EXPECT_STREQ(push->m.texts[TEXT_USER], "1001");
  EXPECT_EQ(push->m.session, 77u);  // the old client's own session, or it would ignore it
  EXPECT_TRUE(SameEndpoint(push->m.endpoint19, aliceElsewhere_));
  // IE_ENDPOINT19 names where the new holder was seen and IE_ENDPOINT20 the public endpoint it
  // reported.
  EXPECT_EQ(EndpointText(push->m.endpoint20), "192.168.0.5:5000");

  // ...and its next registration hears it again instead of a challenge (the
  // push may be lost), so two clients do not take the account in turn.
  Deliver(Register("1001", 77), alice_);
  auto told = Only();
  EXPECT_EQ(told->m.result[RESULT_CAUSE], kCauseDisplaced);
  EXPECT_TRUE(SameEndpoint(told->m.endpoint19, aliceElsewhere_));
  // When its user goes online again, it may take the account back.
  Deliver(Register("1001", 77), alice_);
  // The record is used up by that one answer, so the following registration is challenged and may
  // win the account back.
  EXPECT_EQ(Only()->m.result[RESULT_CAUSE], kCauseChallenge);
}

TEST_F(ServiceTest, RegistrationsExpireWhenTheyStop) {
  const Block key = LogOn("alice", "secret", alice_);
  RegisterWithChallenge("1001", 77, key, alice_);
  // At exactly 60000 ms the registration still counts: only registrations older than expiryMs go
  // offline.
  now_ += 60000;
  service_->Expire(now_);
  EXPECT_TRUE(Online("1001"));

  // One more millisecond passes the limit; the wall clock moves too so the lastSeen stamped at
  // expiry can be checked.
  now_ += 1;
  wallClock_ += 61;
  service_->Expire(now_);
  EXPECT_FALSE(Online("1001"));
  EXPECT_EQ(service_->OnlineCount(now_), 0u);
  Subscriber s;
  ASSERT_EQ(store_.FindByNumber("1001", &s), kStoreOk);
  EXPECT_EQ(s.lastSeen, wallClock_);

  // An expired registration is not refreshed: it must prove itself again.
  Deliver(Register("1001", 77), alice_);
  EXPECT_EQ(Only()->m.result[RESULT_CAUSE], kCauseChallenge);
}

TEST_F(ServiceTest, ABlockedSubscriberGoesOfflineAtItsNextRegistration) {
  const Block key = LogOn("alice", "secret", alice_);
  RegisterWithChallenge("1001", 77, key, alice_);
  // Blocking takes effect at the next refresh, which is refused with cause 19 and takes the
  // subscriber offline.
  ASSERT_EQ(store_.SetBlocked("alice", true), kStoreOk);
  Deliver(Register("1001", 77), alice_);
  EXPECT_EQ(Only()->m.result[RESULT_CAUSE], kCauseBlocked);
  EXPECT_FALSE(Online("1001"));
}

TEST_F(ServiceTest, SignOffCountsOnlyFromTheRegisteredEndpoint) {
  const Block key = LogOn("alice", "secret", alice_);
  RegisterWithChallenge("1001", 77, key, alice_);
  // Sign-off from another endpoint, or for a number the endpoint does not hold, is ignored; a real
  // sign-off is not answered either.
  Deliver(WithUser(MSG_UNREGISTER, "1001"), aliceElsewhere_);
  EXPECT_TRUE(Online("1001"));
  Deliver(WithUser(MSG_UNREGISTER, "1002"), alice_);
  EXPECT_TRUE(Online("1001"));
  Deliver(WithUser(MSG_UNREGISTER, "1001"), alice_);
  EXPECT_FALSE(Online("1001"));
  EXPECT_TRUE(sent_.empty());
}

// ---- Forwarding ------------------------------------------------------------

TEST_F(ServiceTest, ForwardingIsStoredAndReported) {
  const Block key = LogOn("alice", "secret", alice_);
  RegisterWithChallenge("1001", 77, key, alice_);
  struct Case {
    uint8_t mode;
    const char* called;
    uint8_t resultClass;
    uint8_t reportedMode;
    const char* reportedNumber;
  };
  // Each reply reports the stored setting after the request: asking changes nothing, off keeps the
  // number, a mode needing a number is refused without one, mode 7 is refused, and a refused
  // request leaves the previous setting.
  const Case cases[] = {
      {kForwardAsk, nullptr, kResultAccepted, kForwardOff, ""},
      {kForwardUnconditional, "+4930123", kResultAccepted, kForwardUnconditional, "+4930123"},
      {kForwardAsk, nullptr, kResultAccepted, kForwardUnconditional, "+4930123"},
      {kForwardOff, nullptr, kResultAccepted, kForwardOff, "+4930123"},  // the number is kept
      {kForwardOffline, nullptr, kResultRefused, kForwardOff, "+4930123"},  // a mode that needs a number
      {7, "1002", kResultRefused, kForwardOff, "+4930123"},
      {kForwardOffline, "1002", kResultAccepted, kForwardOffline, "1002"},
  };
  for (const Case& c : cases) {
    Deliver(Forwarding("1001", c.mode, c.called), alice_);
    auto reply = Only();
    EXPECT_EQ(reply->type(), MSG_FORWARDINGSTATE);
    EXPECT_EQ(reply->m.result[RESULT_CLASS], c.resultClass) << int(c.mode);
    // Refusals use kCauseForwardingRefused; accepts carry cause 0.
    EXPECT_EQ(reply->m.result[RESULT_CAUSE], c.resultClass == kResultAccepted ? 0 : kCauseForwardingRefused);
    EXPECT_EQ(reply->m.result[RESULT_MODE], c.reportedMode) << int(c.mode);
    EXPECT_STREQ(reply->m.texts[TEXT_CALLED], c.reportedNumber) << int(c.mode);
  }
  uint8_t mode = 0;
  std::string number;
  ASSERT_EQ(service_->ForwardingState("1001", &mode, &number), kStoreOk);
  EXPECT_EQ(mode, kForwardOffline);
  EXPECT_EQ(number, "1002");
}

TEST_F(ServiceTest, ForwardingFromAnyoneButTheRegisteredEndpointIsIgnored) {
  const Block key = LogOn("alice", "secret", alice_);
  RegisterWithChallenge("1001", 77, key, alice_);
  Deliver(Forwarding("1001", kForwardUnconditional, "666"), aliceElsewhere_);
  Deliver(Forwarding("1002", kForwardUnconditional, "666"), alice_);  // not alice's number
  // Requests not from the registered endpoint for its own number are dropped without any reply.
  EXPECT_TRUE(sent_.empty());
  uint8_t mode = 0;
  std::string number;
  ASSERT_EQ(service_->ForwardingState("1001", &mode, &number), kStoreOk);
  EXPECT_EQ(mode, kForwardOff);
  ASSERT_EQ(service_->ForwardingState("1002", &mode, &number), kStoreOk);
  EXPECT_EQ(mode, kForwardOff);
}

// ---- Presence pings --------------------------------------------------------

TEST_F(ServiceTest, WatchersHearWhenASubscriberComesOnline) {
  const Block aliceKey = LogOn("alice", "secret", alice_);
  const Block bobKey = LogOn("bob", "hunter2", bob_);
  RegisterWithChallenge("1002", 555, bobKey, bob_);
  // Watch takes the watcher first, then the number it watches.
  ASSERT_EQ(service_->Watch("1002", "1001"), 0);

  RegisterWithChallenge("1001", 77, aliceKey, alice_);
  auto ping = Only();
  EXPECT_EQ(ping->type(), MSG_PING);
  EXPECT_TRUE(SameEndpoint(ping->to, bob_));
  EXPECT_STREQ(ping->m.texts[TEXT_CALLING], "1001");
  // The ping goes to bob's seen endpoint, names alice in IE_CALLING and echoes bob's own
  // registration session, 555.
  EXPECT_EQ(ping->m.session, 555u);
  EXPECT_TRUE(ping->m.idPresent);
  const uint32_t firstId = ping->m.id;

  // A refresh is not coming online.
  Deliver(Register("1001", 77), alice_);
  EXPECT_EQ(Only()->type(), MSG_REGISTERREPLY);

  // Back online after expiry: pinged again, with a new id. (Bob refreshes in
  // between so only alice expires.)
  now_ += 40000;
  Deliver(Register("1002", 555), bob_);
  sent_.clear();
  now_ += 30000;
  service_->Expire(now_);
  EXPECT_FALSE(Online("1001"));
  RegisterWithChallenge("1001", 78, aliceKey, alice_);
  auto again = Only();
  EXPECT_EQ(again->type(), MSG_PING);
  // Each ping takes a fresh id.
  EXPECT_NE(again->m.id, firstId);
  // Session 79 from elsewhere is only challenged, so alice's registration does not change and no
  // ping is sent.
  Deliver(Register("1001", 79), aliceElsewhere_);  // no ping for a mere challenge
  EXPECT_EQ(Only()->type(), MSG_REGISTERREPLY);

  // A ping reply is taken without an answer.
  SignalMessage pingReply;
  pingReply.BeginMessage(kUdpMessageCapacity, MSG_PINGREPLY);
  pingReply.AddU32(IE_SESSION, 555);
  pingReply.AddU32(IE_MSGID, firstId);
  Deliver(pingReply, bob_);
  // A ping reply is taken in silence; nothing is sent back.
  EXPECT_TRUE(sent_.empty());
}

TEST_F(ServiceTest, NoPingWhileHiddenOrWhenTheWatcherIsOffline) {
  const Block aliceKey = LogOn("alice", "secret", alice_);
  const Block bobKey = LogOn("bob", "hunter2", bob_);
  ASSERT_EQ(service_->Watch("1002", "1001"), 0);

  // Watcher offline: nobody to tell.
  RegisterWithChallenge("1001", 77, aliceKey, alice_);
  Deliver(WithUser(MSG_UNREGISTER, "1001"), alice_);
  EXPECT_TRUE(sent_.empty());

  RegisterWithChallenge("1002", 555, bobKey, bob_);
  // Alice shows herself offline: not announced...
  RegisterWithChallenge("1001", 78, aliceKey, alice_, kStatusShowOffline);
  EXPECT_TRUE(sent_.empty());
  // ...until she shows herself again.
  Deliver(Register("1001", 78, nullptr, 0), alice_);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1]->type(), MSG_PING);
  EXPECT_TRUE(SameEndpoint(sent_[1]->to, bob_));
}

TEST_F(ServiceTest, WatchRefusesWhatIsNotAPairOfNumbers) {
  EXPECT_EQ(service_->Watch("1002", "1001"), 0);
  // Watching the same pair twice is accepted; a number watching itself, an empty watcher or a user
  // name instead of a number is refused with -1.
  EXPECT_EQ(service_->Watch("1002", "1001"), 0);
  EXPECT_EQ(service_->Watch("1001", "1001"), -1);
  EXPECT_EQ(service_->Watch("", "1001"), -1);
  EXPECT_EQ(service_->Watch("1002", "alice"), -1);
}

// ---- Redirect, faults, outside input ---------------------------------------

TEST_F(ServiceTest, ARedirectingInstanceNamesItsTarget) {
  ServiceOptions options;
  options.redirect = true;
  options.redirectTo = MakeEndpoint(0x7F000002, 11676);
  // Make rebuilds the service with these options.
  Make(options);
  Deliver(Logon("alice"), alice_);
  auto logon = Only();
  EXPECT_EQ(logon->m.result[RESULT_CAUSE], kCauseRedirect);
  // The refusal names the redirect target in IE_ENDPOINT19 and offers no challenge.
  EXPECT_EQ(EndpointText(logon->m.endpoint19), "127.0.0.2:11676");
  EXPECT_EQ(logon->m.auth, nullptr);

  Deliver(Register("1001", 77), alice_);
  auto reg = Only();
  EXPECT_EQ(reg->m.result[RESULT_CAUSE], kCauseRedirect);
  EXPECT_STREQ(reg->m.texts[TEXT_USER], "1001");
  EXPECT_EQ(reg->m.session, 77u);
}

TEST_F(ServiceTest, FaultHookLosesRequestsRepliesOrRefuses) {
  const Block key = LogOn("alice", "secret", alice_);
  FaultAction action = FaultAction::kIgnoreRequest;
  service_->SetFaultHook([&action](uint8_t type, const Endpoint&) {
    // Only registrations are faulted; a refusal uses the hook's cause, 17.
    return type == MSG_REGISTER ? Fault{action, kCauseRedirect} : Fault{};
  });
  Deliver(Register("1001", 77), alice_);
  // kIgnoreRequest drops the request before any reply.
  EXPECT_TRUE(sent_.empty());

  action = FaultAction::kRefuse;
  Deliver(Register("1001", 77), alice_);
  auto refused = Only();
  EXPECT_EQ(refused->m.result[RESULT_CAUSE], kCauseRedirect);
  // A refusal made by the hook still echoes the client's session.
  EXPECT_EQ(refused->m.session, 77u);

  // Replies lost on the way: the service still acts on the request.
  service_->SetFaultHook({});
  // The challenge is fetched with no hook; the answer is then handled under kDropReplies.
  Deliver(Register("1001", 77), alice_);
  const Block answer = Encrypt(key.data(), Only()->m.auth);
  action = FaultAction::kDropReplies;
  service_->SetFaultHook([&action](uint8_t, const Endpoint&) { return Fault{action, 0}; });
  Deliver(Register("1001", 77, &answer), alice_);
  // The accept is lost on the way, yet the registration took effect.
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(Online("1001"));
}

TEST_F(ServiceTest, MalformedAndForeignDatagramsAreIgnored) {
  // Each datagram is malformed, foreign (audio) or from a sender that is not registered, and none
  // may earn a reply.
  const std::vector<std::vector<uint8_t>> datagrams = {
      {MSG_REGISTER, 0x05},                    // a lone length byte
      {MSG_REGISTER, 0x00, 22},                // zero-length element
      {MSG_LOGON, 0x09, 60, 'a', 'l'},         // element longer than the datagram
      {MSG_SETUP, 0x04, 22, '1', '0', '0'},    // a set-up from nobody registered
      {0x03, 1, 2, 3},                         // audio
      {MSG_LOOKUP, 0x05, 22, '1', '0', '0', '1'},
  };
  for (const auto& d : datagrams) service_->HandleDatagram(d.data(), d.size(), alice_, now_);
  // One byte more than the message buffer holds.
  std::vector<uint8_t> huge(kMessageBufferSize + 1, 0);
  huge[0] = MSG_LOGON;
  service_->HandleDatagram(huge.data(), huge.size(), alice_, now_);
  // A null pointer with length 0 must be taken without reading.
  service_->HandleDatagram(nullptr, 0, alice_, now_);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(ServiceTest, LogLinesHoldNoSecretsAndNoForgedLines) {
  const Block key = LogOn("alice", "secret", alice_);
  RegisterWithChallenge("1001", 77, key, alice_);
  Deliver(Logon("eve\nforged line"), alice_);
  sent_.clear();
  EXPECT_EQ(log_.find("secret"), std::string::npos);
  EXPECT_EQ(log_.find("forged line\n"), std::string::npos);
  // A newline in a user name is logged as '?', so it cannot start a line of its own.
  EXPECT_NE(log_.find("eve?forged line"), std::string::npos);
  const std::string rawKey(reinterpret_cast<const char*>(key.data()), kAesBlock);
  // Neither the password nor the raw session-key bytes appear in the log.
  EXPECT_EQ(log_.find(rawKey), std::string::npos);
}

}  // namespace
