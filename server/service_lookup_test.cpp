/*
 * Exercises number lookups and presence queries against the registration service through the
 * shared fixture. Each test delivers signalling messages from a client endpoint and inspects the
 * replies captured in sent_. LookupTest stores carol and dave offline and brings alice and bob
 * online. QueryTest adds subscribers under an area prefix and a seven-digit one. Tests take the
 * replies they expect and then check that sent_ is empty, which shows that no other message, such
 * as a probe request, went out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/target_text.h"
#include "server/registration_service.h"
#include "server/service_test_fixture.h"

namespace {

using service_test::Block;

// Alice (1001) and bob (1002) are online; carol (1003) and dave (1004) exist only in the store.
// The service knows its own endpoint, so gateway answers can name it.
class LookupTest : public service_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    ASSERT_EQ(store_.Add("carol", "pw3", "1003", "Carol"), kStoreOk);
    ASSERT_EQ(store_.Add("dave", "pw4", "1004", "Dave"), kStoreOk);
    service_->SetOwnEndpoint(serviceEndpoint_);
    GoOnline("alice", "secret", "1001", 77, alice_);
    GoOnline("bob", "hunter2", "1002", 555, bob_);
  }

  // The lookup reply to alice; what else was sent stays.
  std::unique_ptr<service_test::Reply> Ask(const SignalMessage& lookup) {
    Deliver(lookup, alice_);
    return TakeTo(alice_, MSG_LOOKUPREPLY);
  }

  // An accepted answer that routes the set-up to the service: zero address and port, no gateway
  // flag, and the given number and display name.
  static void ExpectOffline(const service_test::Reply& reply, const char* number, const char* name) {
    EXPECT_EQ(reply.m.result[RESULT_CLASS], kResultAccepted);
    EXPECT_EQ(reply.m.endpoint19.sin_addr.s_addr, 0u);  // send the set-up to the service
    EXPECT_EQ(reply.m.endpoint19.sin_port, 0u);
    EXPECT_EQ(reply.m.flag40, 0);
    EXPECT_STREQ(reply.m.texts[TEXT_CALLING], number);
    EXPECT_STREQ(reply.m.texts[TEXT_ALIAS], name);
  }

  const Endpoint serviceEndpoint_ = MakeEndpoint(0xC0000201, 11675);
  const Endpoint carol_ = LoopbackEndpoint(40005);
};

TEST_F(LookupTest, AnOnlineCalleeIsFoundAndAskedToProbeTheCaller) {
  auto reply = Ask(Lookup("1001", "1002", nullptr, 0xABCD));
  EXPECT_EQ(reply->m.result[RESULT_CLASS], kResultAccepted);
  EXPECT_EQ(reply->m.result[RESULT_CAUSE], 0);
  // The first endpoint is where the service saw bob; the second is the private address bob
  // reported at registration.
  EXPECT_TRUE(SameEndpoint(reply->m.endpoint19, bob_));             // as the service saw it
  EXPECT_EQ(EndpointText(reply->m.endpoint20), "192.168.0.5:5000");  // bob's own report
  EXPECT_FALSE(EndpointIsSet(reply->m.endpoint21));
  EXPECT_STREQ(reply->m.texts[TEXT_ALIAS], "Bob");
  EXPECT_STREQ(reply->m.texts[TEXT_CALLING], "1002");
  EXPECT_EQ(reply->m.session, 0xABCDu);
  EXPECT_EQ(reply->m.flag40, 0);

  // The probe goes to bob carrying alice's endpoint as seen by the service and the caller's
  // session, so bob opens its address translator toward alice.
  auto probe = TakeTo(bob_, MSG_PROBEREQUEST);
  EXPECT_TRUE(SameEndpoint(probe->m.endpoint19, alice_));
  EXPECT_EQ(probe->m.session, 0xABCDu);
  EXPECT_TRUE(sent_.empty());

  // Every repeated lookup (always IE_CALLED, even for a name) asks again.
  for (const char* called : {"1002", "Bob"}) {
    Ask(Lookup("1001", called, nullptr, 0xABCD));
    auto again = TakeTo(bob_, MSG_PROBEREQUEST);
    EXPECT_EQ(again->m.session, 0xABCDu) << called;
  }
  // No session, or no flag: nothing to probe for.
  Ask(Lookup("1001", "1002", nullptr, 0));
  // A zero session, or a zero fifth argument, sends the lookup reply but no probe request.
  Ask(Lookup("1001", "1002", nullptr, 0xABCD, 0));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(LookupTest, TargetsResolveByNumberNameGatewayOrNotAtAll) {
  struct Case {
    const char* called;
    const char* alias;
    uint8_t resultClass;
    uint8_t cause;
    const char* number;  // IE_CALLING expected
  };
  // Class 1 is accepted and 0 refused, and refusals carry no IE_CALLING. The directory and data
  // service names are unknown here because no hook or endpoint is configured for them.
  const Case cases[] = {
      {"1002", nullptr, 1, 0, "1002"},
      {"ko10-02", nullptr, 1, 0, "1002"},  // prefix and hyphens as the client may write them
      {"KO1002", nullptr, 1, 0, "1002"},
      {nullptr, "bob", 1, 0, "1002"},      // display names match without regard to case
      {nullptr, "CAROL", 1, 0, "1003"},
      {"1003", nullptr, 1, 0, "1003"},     // known but offline
      {"+49-30-1", nullptr, 1, 0, "+49301"},
      {"9999", nullptr, 0, kCauseUnknownNumber, ""},
      {nullptr, "nobody", 0, kCauseUnknownNumber, ""},
      {"+", nullptr, 0, kCauseUnknownNumber, ""},
      {"10a2", nullptr, 0, kCauseUnknownNumber, ""},
      {kDirectoryServiceName, nullptr, 0, kCauseUnknownNumber, ""},
      {nullptr, kDataServiceName, 0, kCauseUnknownNumber, ""},
  };
  for (const Case& c : cases) {
    const std::string what = c.called ? c.called : c.alias;
    // Every case uses session 42 and a zero probe argument, so the only message sent is the lookup
    // reply, which echoes the session.
    auto reply = Ask(Lookup("1001", c.called, c.alias, 42, 0));
    EXPECT_EQ(reply->m.result[RESULT_CLASS], c.resultClass) << what;
    EXPECT_EQ(reply->m.result[RESULT_CAUSE], c.cause) << what;
    EXPECT_STREQ(reply->m.texts[TEXT_CALLING], c.number) << what;
    EXPECT_EQ(reply->m.session, 42u) << what;
  }
  EXPECT_TRUE(sent_.empty());
}

// Carol is offline, so the answer points to the service. The lookup also makes alice a watcher of
// 1003, so carol's later registration pings alice with carol's number.
TEST_F(LookupTest, AnOfflineCalleeIsReachedThroughTheServiceAndWatched) {
  auto reply = Ask(Lookup("1001", "1003", nullptr, 9));
  ExpectOffline(*reply, "1003", "Carol");
  EXPECT_TRUE(sent_.empty());  // nobody to probe

  // The asker hears when the callee comes online.
  const Block key = LogOn("carol", "pw3", carol_);
  RegisterWithChallenge("1003", 3, key, carol_);
  auto ping = TakeTo(alice_, MSG_PING);
  EXPECT_STREQ(ping->m.texts[TEXT_CALLING], "1003");
}

// A telephone number resolves to the gateway: the answer names the service's own endpoint and sets
// the gateway flag.
TEST_F(LookupTest, TelephoneNumbersGoThroughTheGateway) {
  auto reply = Ask(Lookup("1001", "+4930123", nullptr, 5));
  EXPECT_EQ(reply->m.result[RESULT_CLASS], kResultAccepted);
  EXPECT_TRUE(SameEndpoint(reply->m.endpoint19, serviceEndpoint_));
  EXPECT_EQ(reply->m.flag40, 1);
  EXPECT_STREQ(reply->m.texts[TEXT_CALLING], "+4930123");

  // Bound to any address and told no public one: the client is sent back to
  // the service it asked, without the gateway flag that would name 0.0.0.0.
  service_->SetOwnEndpoint(MakeEndpoint(0, 11675));
  auto unbound = Ask(Lookup("1001", "+4930123", nullptr, 5));
  EXPECT_EQ(unbound->m.result[RESULT_CLASS], kResultAccepted);
  // A zero port together with flag40 0 tells the client to use the service it asked.
  EXPECT_EQ(unbound->m.endpoint19.sin_port, 0u);
  EXPECT_EQ(unbound->m.flag40, 0);
}

// The hook names only the data service. The directory name falls through to directoryEndpoint,
// which is unset, so it stays unknown.
TEST_F(LookupTest, ServiceNamesAreAnsweredByTheirHook) {
  ServiceHooks hooks;
  hooks.serviceEndpoint = [](const std::string& name, Endpoint* where) {
    if (name != kDataServiceName) return false;
    *where = MakeEndpoint(0xC0000202, 8000);
    return true;
  };
  Make(ServiceOptions{}, hooks);
  // Make builds a new service, so alice must register again before she may look anything up.
  GoOnline("alice", "secret", "1001", 77, alice_);
  auto data = Ask(Lookup("1001", kDataServiceName, nullptr, 0, 0));
  EXPECT_EQ(data->m.result[RESULT_CLASS], kResultAccepted);
  EXPECT_EQ(EndpointText(data->m.endpoint19), "192.0.2.2:8000");
  EXPECT_EQ(data->m.flag40, 1) << "the data service is reached as through the service";
  auto directory = Ask(Lookup("1001", "KSEARCH", nullptr, 0, 0));
  EXPECT_EQ(directory->m.result[RESULT_CAUSE], kCauseUnknownNumber);
}

TEST_F(LookupTest, TheDirectoryNameIsAnsweredWithTheDirectoryEndpoint) {
  ServiceOptions options;
  options.directoryEndpoint = MakeEndpoint(0xC0000203, 11675);
  Make(options, ServiceHooks{});
  GoOnline("alice", "secret", "1001", 77, alice_);
  // The directory name matches without regard to case. With no data service endpoint configured,
  // the data service name is refused.
  for (const char* name : {"ksearch", "KSearch"}) {
    auto directory = Ask(Lookup("1001", name, nullptr, 0, 0));
    EXPECT_EQ(directory->m.result[RESULT_CLASS], kResultAccepted) << name;
    EXPECT_EQ(EndpointText(directory->m.endpoint19), "192.0.2.3:11675") << name;
  }
  auto data = Ask(Lookup("1001", kDataServiceName, nullptr, 0, 0));
  EXPECT_EQ(data->m.result[RESULT_CAUSE], kCauseUnknownNumber);
}

// With both endpoints set, only the data service answer carries the gateway flag, because
// viaService is set only for that name.
TEST_F(LookupTest, TheDataServiceNameIsAnsweredWithTheDataServiceEndpoint) {
  ServiceOptions options;
  options.dataServiceEndpoint = MakeEndpoint(0xC0000204, 11700);
  options.directoryEndpoint = MakeEndpoint(0xC0000203, 11675);
  Make(options, ServiceHooks{});
  GoOnline("alice", "secret", "1001", 77, alice_);
  auto data = Ask(Lookup("1001", kDataServiceName, nullptr, 0, 0));
  EXPECT_EQ(data->m.result[RESULT_CLASS], kResultAccepted);
  EXPECT_EQ(EndpointText(data->m.endpoint19), "192.0.2.4:11700");
  EXPECT_EQ(data->m.flag40, 1);
  auto directory = Ask(Lookup("1001", "ksearch", nullptr, 0, 0));
  EXPECT_EQ(directory->m.flag40, 0) << "the directory is reached directly";
}

TEST_F(LookupTest, ForwardingAlwaysAndWhenOfflineAnswersWithTheForwardToParty) {
  // Always, to someone offline: the set-up goes to the service for carol.
  Deliver(Forwarding("1002", kForwardUnconditional, "1003"), bob_);
  // Bob sets his forwarding through the service itself; the clear discards the reply to that
  // request.
  sent_.clear();
  ExpectOffline(*Ask(Lookup("1001", "1002", nullptr, 7)), "1003", "Carol");
  EXPECT_TRUE(sent_.empty());

  // ...and once carol is online, to her, and she is the one asked to probe.
  GoOnline("carol", "pw3", "1003", 1, carol_);
  auto reply = Ask(Lookup("1001", "1002", nullptr, 7));
  EXPECT_TRUE(SameEndpoint(reply->m.endpoint19, carol_));
  EXPECT_STREQ(reply->m.texts[TEXT_CALLING], "1003");
  EXPECT_STREQ(reply->m.texts[TEXT_ALIAS], "Carol");
  // The probe goes to the forward-to party, carol, not to bob, who was looked up.
  EXPECT_EQ(TakeTo(carol_, MSG_PROBEREQUEST)->m.session, 7u);
  EXPECT_TRUE(sent_.empty());

  // When offline: bob is online, so bob answers himself.
  Deliver(Forwarding("1002", kForwardOffline, "1003"), bob_);
  sent_.clear();
  EXPECT_STREQ(Ask(Lookup("1001", "1002", nullptr, 0))->m.texts[TEXT_CALLING], "1002");
  // Dave is offline and forwards when offline: bob answers for him.
  ASSERT_EQ(store_.SetForwarding("1004", kForwardOffline, "1002"), kStoreOk);
  auto forDave = Ask(Lookup("1001", "1004", nullptr, 0));
  EXPECT_TRUE(SameEndpoint(forDave->m.endpoint19, bob_));
  EXPECT_STREQ(forDave->m.texts[TEXT_CALLING], "1002");

  // To a telephone number: the gateway answers.
  ASSERT_EQ(store_.SetForwarding("1004", kForwardUnconditional, "+4930123"), kStoreOk);
  auto toPhone = Ask(Lookup("1001", "1004", nullptr, 0));
  EXPECT_EQ(toPhone->m.flag40, 1);
  EXPECT_STREQ(toPhone->m.texts[TEXT_CALLING], "+4930123");
  // To a number nobody has: the subscriber itself answers.
  ASSERT_EQ(store_.SetForwarding("1004", kForwardUnconditional, "5555"), kStoreOk);
  ExpectOffline(*Ask(Lookup("1001", "1004", nullptr, 0)), "1004", "Dave");
}

TEST_F(LookupTest, AForwardingLoopOrALongChainEnds) {
  ASSERT_EQ(store_.SetForwarding("1003", kForwardUnconditional, "1004"), kStoreOk);
  ASSERT_EQ(store_.SetForwarding("1004", kForwardUnconditional, "1003"), kStoreOk);
  // 1003 forwards to 1004, and 1004 back to 1003; 1003 is already visited, so the answer stays at
  // 1004.
  ExpectOffline(*Ask(Lookup("1001", "1003", nullptr, 0)), "1004", "Dave");

  // 2001 -> 2002 -> ... -> 2008: five hops are followed.
  for (int i = 1; i <= 8; ++i) {
    const std::string number = "200" + std::to_string(i);
    ASSERT_EQ(store_.Add("user" + number, "pw", number, ""), kStoreOk);
    ASSERT_EQ(store_.SetForwarding(number, kForwardUnconditional, "200" + std::to_string(i + 1)), kStoreOk);
  }
  // Hop one reaches 2002 and hop five reaches 2006. There the hop limit ends the chain, so 2006
  // answers with its empty display name.
  ExpectOffline(*Ask(Lookup("1001", "2001", nullptr, 0)), "2006", "");
}

TEST_F(LookupTest, ACallerAskingTheServiceToCarryAShortMessageGetsTheRelay) {
  // Bob is online, but a short message the service is asked to carry is answered as for an offline
  // callee, and no probe goes out.
  auto reply = Ask(Lookup("1001", "1002", nullptr, 8, 1, kBearerShortMessage, 1));
  ExpectOffline(*reply, "1002", "Bob");
  EXPECT_TRUE(sent_.empty());  // the service carries it: no probe
  // A voice call cannot be carried: the callee's endpoints as usual.
  auto voice = Ask(Lookup("1001", "1002", nullptr, 8, 1, 0, 1));
  EXPECT_TRUE(SameEndpoint(voice->m.endpoint19, bob_));
}

TEST_F(LookupTest, OnlyTheRegisteredEndpointMayLookUpOrQuery) {
  // Each of these is ignored without any reply: a lookup from an endpoint other than alice's
  // registration, a lookup for a number not registered online, a lookup with no user, and a query
  // from the wrong endpoint.
  Deliver(Lookup("1001", "1002", nullptr, 1), aliceElsewhere_);
  Deliver(Lookup("1003", "1002", nullptr, 1), alice_);  // not alice's number, and carol is offline
  Deliver(Lookup("", "1002", nullptr, 1), alice_);
  Deliver(Query("1001", 100, 1, {2}), aliceElsewhere_);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(LookupTest, ARedirectingInstanceSendsLookupsAndQueriesOn) {
  ServiceOptions options;
  options.redirect = true;
  options.redirectTo = MakeEndpoint(0x7F000002, 11676);
  Make(options);
  // A redirecting instance refuses before checking the sender, sends redirectTo, and echoes the
  // session.
  Deliver(Lookup("1001", "1002", nullptr, 31), alice_);
  auto lookup = Only();
  EXPECT_EQ(lookup->type(), MSG_LOOKUPREPLY);
  EXPECT_EQ(lookup->m.result[RESULT_CAUSE], kCauseRedirect);
  EXPECT_EQ(EndpointText(lookup->m.endpoint19), "127.0.0.2:11676");
  EXPECT_EQ(lookup->m.session, 31u);

  Deliver(Query("1001", 271, 4, {5550101}), alice_);
  auto query = Only();
  EXPECT_EQ(query->type(), MSG_QUERYREPLY);
  EXPECT_EQ(query->m.result[RESULT_CAUSE], kCauseRedirect);
  EXPECT_EQ(query->m.requestId, 271u);
  EXPECT_EQ(EndpointText(query->m.endpoint19), "127.0.0.2:11676");
  // The query refusal echoes the request id but carries no list.
  EXPECT_EQ(query->m.listCount, 0);
}

// ---- Presence query --------------------------------------------------------

class QueryTest : public LookupTest {
 protected:
  // p1 to p3 live under prefix 271 and p4 is a seven-digit number. p2 registers with
  // kStatusShowOffline, so it counts as online with status, and p3 stays offline.
  void SetUp() override {
    LookupTest::SetUp();
    ASSERT_EQ(store_.Add("p1", "pw", "2715550101", ""), kStoreOk);
    ASSERT_EQ(store_.Add("p2", "pw", "2715550102", ""), kStoreOk);
    ASSERT_EQ(store_.Add("p3", "pw", "2715550103", ""), kStoreOk);
    ASSERT_EQ(store_.Add("p4", "pw", "5550104", ""), kStoreOk);
    GoOnline("p1", "pw", "2715550101", 1, LoopbackEndpoint(41001));
    const Block key = LogOn("p2", "pw", LoopbackEndpoint(41002));
    RegisterWithChallenge("2715550102", 2, key, LoopbackEndpoint(41002), kStatusShowOffline);
    GoOnline("p4", "pw", "5550104", 4, LoopbackEndpoint(41004));
    sent_.clear();
  }

  // Sends the prefix as the request id and the batch as IE_MSGID, expects exactly one reply to
  // alice that echoes both, and returns its list.
  std::vector<uint32_t> Ask(uint32_t prefix, const std::vector<uint32_t>& locals, uint32_t batch = 3) {
    Deliver(Query("1001", prefix, batch, locals), alice_);
    auto reply = Only();
    EXPECT_EQ(reply->type(), MSG_QUERYREPLY);
    EXPECT_TRUE(SameEndpoint(reply->to, alice_));
    EXPECT_EQ(reply->m.requestId, prefix);
    EXPECT_EQ(reply->m.id, batch);
    return reply->list();
  }
};

// For example, Value(5550101, p) is 5550101 | p << 24; every local number up to 9999999 fits below
// 2^24.
constexpr uint32_t Value(uint32_t local, uint32_t presence) { return local | (presence << 24); }

TEST_F(QueryTest, EveryEntryIsAnsweredInItsPlace) {
  const std::vector<uint32_t> locals = {5550103, 5550101, 9999999, 5550102, 12345678};
  // Entry 12345678 exceeds kMaxLocalNumber (9999999) and is answered offline; 9999999 is in range
  // but no subscriber has it.
  EXPECT_EQ(Ask(271, locals), (std::vector<uint32_t>{
                                  Value(5550103, kPresenceOffline),
                                  Value(5550101, kPresenceOnline),
                                  Value(9999999, kPresenceOffline),            // nobody has it
                                  Value(5550102, kPresenceOnlineWithStatus),  // online, status 1
                                  Value(12345678 & 0xFFFFFF, kPresenceOffline),  // not a local number
                              }));
  // Another prefix: the same local numbers belong to nobody.
  EXPECT_EQ(Ask(272, {5550101, 5550102}),
            (std::vector<uint32_t>{Value(5550101, kPresenceOffline), Value(5550102, kPresenceOffline)}));
  // 1271 exceeds kMaxQueryPrefix (999), so the entry is offline without a lookup.
  EXPECT_EQ(Ask(1271, {5550101}), (std::vector<uint32_t>{Value(5550101, kPresenceOffline)}));
  // Prefix 0 stands for 7-digit numbers.
  EXPECT_EQ(Ask(0, {5550104, 1001}),
            (std::vector<uint32_t>{Value(5550104, kPresenceOnline), Value(1001, kPresenceOffline)}));
  // An empty list is answered with an empty list, not ignored.
  EXPECT_EQ(Ask(271, {}), std::vector<uint32_t>{});
}

TEST_F(QueryTest, AQueriedSubscriberIsWatched) {
  // Querying p3 makes alice a watcher, so p3's registration pings her.
  Ask(271, {5550103});
  const Block key = LogOn("p3", "pw", LoopbackEndpoint(41003));
  RegisterWithChallenge("2715550103", 5, key, LoopbackEndpoint(41003));
  EXPECT_STREQ(TakeTo(alice_, MSG_PING)->m.texts[TEXT_CALLING], "2715550103");
}

// One entry over kMaxQueryEntries drops the whole query without a reply, while exactly
// kMaxQueryEntries entries are all answered.
TEST_F(QueryTest, AQueryLongerThanABatchIsIgnored) {
  const std::vector<uint32_t> locals(kMaxQueryEntries + 1, 5550101);
  SignalMessage query;
  query.BeginMessage(kMessageBufferSize, MSG_QUERY);
  query.AddText(IE_USER, "1001");
  query.AddU32(IE_REQUEST, 271);
  query.AddU32List(locals.data(), static_cast<uint32_t>(locals.size()));
  Deliver(query, alice_);
  EXPECT_TRUE(sent_.empty());
  const std::vector<uint32_t> full(kMaxQueryEntries, 5550101);
  EXPECT_EQ(Ask(271, full).size(), kMaxQueryEntries);
}

}  // namespace
