/*
 * Tests the dialled-text helpers, the names cache files and NumberLookup against a fake server.
 * LookupFixture gives a phone a manual clock and a UdpPeer as its server, then runs LookupTarget
 * on a second thread. The test thread plays the server: NextRequest reads what the phone sent and
 * Reply answers it. Moving the clock drives the lookup's resends, so no test waits out real time
 * for them. QueryFixture answers every presence batch by echoing its values back, and records each
 * batch's id and size.
 */
#include "engine/number_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <memory>

#include "engine/engine_test_util.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "engine/target_text.h"
#include "platform/sync.h"
#include "platform/test_folder_test_util.h"

namespace {

std::string TempFolder() { return MakeTestFolder("lookup"); }

// Reads the whole file in binary, so the tests compare exact bytes, newlines included. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Seven digits (5550101) or ten (271-555-0101) are numbers, with or without the ko prefix. Six
// digits or eight are neither numbers nor names. The upper-case form of a service text counts as a
// name.
TEST(TargetTextTest, ClassifiesDialledTexts) {
  const std::pair<const char*, int> cases[] = {
      {"ipaddr:10.0.0.5:9000", TARGET_ADDRESS}, {"IPADDR:host", TARGET_ADDRESS},
      {"+", TARGET_GATEWAY},                     {"+49-30*1#", TARGET_GATEWAY},
      {"+49a", TARGET_NONE},                     {"ksearch", TARGET_SERVICE},
      {"KSEARCH", TARGET_SERVICE},               {"Zozezu-zedazizi-dov", TARGET_SERVICE},
      {"ZOZEZU-ZEDAZIZI-DOV", TARGET_NAME},      {"ko555-0101", TARGET_NUMBER},
      {"5550101", TARGET_NUMBER},                {"271-555-0101", TARGET_NUMBER},
      {"123456", TARGET_NONE},                   {"ko12", TARGET_NAME},
      {"Alice", TARGET_NAME},                    {"", TARGET_NONE},
      {"ko", TARGET_NAME},                       {"55501011", TARGET_NONE},
  };
  // Streaming the text names the failing case in the test output.
  for (const auto& [text, cls] : cases) EXPECT_EQ(ClassifyTarget(text), cls) << text;
}

TEST(TargetTextTest, NormalizesAndTellsNames) {
  // Numbers and gateway texts lose their prefix and separators, while a name comes back as it was.
  // Each call returns the text's class.
  std::string a = "KO271-555-0101", b = "+49-30-1", c = "Alice";
  EXPECT_EQ(NormalizeTarget(&a), TARGET_NUMBER);
  EXPECT_EQ(a, "2715550101");
  EXPECT_EQ(NormalizeTarget(&b), TARGET_GATEWAY);
  EXPECT_EQ(b, "+49301");
  EXPECT_EQ(NormalizeTarget(&c), TARGET_NAME);
  EXPECT_EQ(c, "Alice");

  // A text that is not a valid number, such as one with a space, comes back unchanged, and an
  // empty text stays empty.
  EXPECT_EQ(NormalizeNumber("ko271-555-0101"), "2715550101");
  EXPECT_EQ(NormalizeNumber("271 555"), "271 555");
  EXPECT_EQ(NormalizeNumber(""), "");

  // ko followed by too few digits is still a name, and the service text and gateway digits are not
  // names.
  const std::pair<const char*, bool> names[] = {
      {"Alice", true}, {"5550101", false}, {"ko5550101", false}, {"ko555", true},
      {"ko", true},    {"koala", true},    {"+4930", false},    {"ksearch", false},
  };
  for (const auto& [text, isName] : names) EXPECT_EQ(IsNameTarget(text), isName) << text;
}

TEST(NamesCacheTest, StoresReplacesAndKeepsABackup) {
  const std::string folder = TempFolder();
  NamesCache cache(folder);
  std::string text = "alice";
  EXPECT_EQ(cache.Lookup(&text), 0);

  // After the second store the backup holds the file as it was before that store, so it lists only
  // Alice.
  ASSERT_EQ(cache.Store("Alice", "1000001"), 0);
  ASSERT_EQ(cache.Store("Bob", "1000002"), 0);
  EXPECT_EQ(ReadFile(cache.path()), "Alice\t1000001\nBob\t1000002\n");
  EXPECT_EQ(ReadFile(cache.backupPath()), "Alice\t1000001\n");

  // The same pair again: neither file changes.
  struct stat before{}, after{};
  stat(cache.backupPath().c_str(), &before);
  ASSERT_EQ(cache.Store("ALICE", "1000001"), 0);
  stat(cache.backupPath().c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(ReadFile(cache.path()), "Alice\t1000001\nBob\t1000002\n");

  // A new number for a name already held, matched without regard to case, replaces that line where
  // it stands and takes the new spelling of the name.
  ASSERT_EQ(cache.Store("alice", "1000009"), 0);
  EXPECT_EQ(ReadFile(cache.path()), "alice\t1000009\nBob\t1000002\n");
  text = "ALICE";
  // Lookup returns 1 and overwrites the text with the number; it returns 0 when the name is
  // absent.
  EXPECT_EQ(cache.Lookup(&text), 1);
  EXPECT_EQ(text, "1000009");
}

TEST(NamesCacheTest, HostileTextsCannotForgeLinesAndLongNumbersAreCut) {
  const std::string folder = TempFolder();
  NamesCache cache(folder);
  // The newline and the tab are dropped, so a stored name or number can never add a line or a
  // field to the file.
  ASSERT_EQ(cache.Store("Eve\nMallory", "1\t2"), 0);
  EXPECT_EQ(ReadFile(cache.path()), "EveMallory\t12\n");
  // Writes the file by hand: the first line has no tab and the second has a 400-digit number.
  // Lookup skips the bad line and cuts the number to kMaxNumber.
  std::ofstream(cache.path()) << "no tab here\nLong\t" << std::string(400, '7') << "\n";
  std::string text = "long";
  EXPECT_EQ(cache.Lookup(&text), 1);
  EXPECT_EQ(text.size(), NamesCache::kMaxNumber);
}

TEST(NamesCacheTest, CrashBeforeTheNewFileTookTheNameLeavesTheBackup) {
  const std::string folder = TempFolder();
  NamesCache cache(folder);
  // Only the backup holds Carol, and Lookup still finds her there.
  std::ofstream(cache.backupPath()) << "Carol\t1000003\n";
  std::string text = "carol";
  EXPECT_EQ(cache.Lookup(&text), 1);
  EXPECT_EQ(text, "1000003");
}

// A fake server answering lookups as the test says.
struct LookupFixture : ::testing::Test {
  // Time moves only when a test calls Advance, which is what lets the lookup's resends run on
  // demand.
  ManualTickClock clock;
  EventRecorder events;
  std::unique_ptr<tPhone> phone;
  UdpPeer server;
  std::string folder = TempFolder();

  void SetUp() override {
    // The server address is set after the socket opens, and tests reach the phone through
    // phone->port().
    phone = std::make_unique<tPhone>(events.sink(), clock);
    phone->settings.port = 0;
    phone->dataDir = folder;
    phone->session().SetOwnNumber("1000001");
    ASSERT_EQ(phone->OpenSocket(), 1);
    phone->SetServerEndpoint(server.endpoint());
  }
  std::future<int> Start(const std::string& target, Endpoint* out, LookupFound* found = nullptr) {
    // LookupTarget blocks until an answer or a timeout comes, so it runs asynchronously with
    // session 7, bearer 0 and viaServer 0. The out and found pointers must outlive the future.
    return std::async(std::launch::async, [=, this] { return phone->lookup().LookupTarget(target, out, 7, 0, 0, found); });
  }
  bool NextRequest(ParsedMessage* parsed, std::vector<uint8_t>* keep) {
    // Skips up to ten datagrams that are not lookups, waiting up to 3000 ms for each.
    for (int i = 0; i < 10; ++i) {
      auto bytes = server.Receive(3000);
      if (!bytes) return false;
      if ((*bytes)[0] != MSG_LOOKUP) continue;
      *keep = *bytes;
      // A zero byte is added after the message but left out of the length passed to ParseMessage.
      keep->push_back(0);
      ParseMessage(keep->data(), static_cast<uint32_t>(keep->size() - 1), parsed);
      return true;
    }
    return false;
  }
  void Reply(uint8_t cls, uint8_t cause, uint32_t address, uint16_t port, const char* name, const char* number,
             bool gateway = false) {
    // Builds a lookup reply carrying the result class and cause, and the public endpoint in
    // network byte order. The alias, calling number and gateway flag are added only when asked
    // for.
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_LOOKUPREPLY);
    m.AddByte2(IE_RESULT, cls, cause);
    m.AddEndpoint(IE_PUBLICEP, htonl(address), htons(port));
    if (name) m.AddText(IE_ALIAS, name);
    if (number) m.AddText(IE_CALLING, number);
    if (gateway) m.AddByte(IE_GATEWAY, 1);
    server.SendTo(phone->port(), {m.data, m.data + m.MessageLength()});
  }
};

TEST_F(LookupFixture, FoundNumberGivesTheEndpointAndTeachesTheCache) {
  Endpoint out{};
  LookupFound found;
  auto result = Start("ko100-0002", &out, &found);
  ParsedMessage request;
  std::vector<uint8_t> keep;
  ASSERT_TRUE(NextRequest(&request, &keep));
  // The request carries the dialled text as typed, and the own number as user.
  EXPECT_STREQ(request.texts[TEXT_CALLED], "ko100-0002");
  EXPECT_STREQ(request.texts[TEXT_USER], "1000001");
  EXPECT_EQ(request.session, 7u);
  EXPECT_EQ(request.value24, 1);
  EXPECT_EQ(request.bearer, 0);
  EXPECT_EQ(request.codecA, 4);
  // The reply's number has a prefix and dashes, yet found.number and the cache hold the bare
  // digits.
  Reply(1, 0, 0x7F000001, 4000, "Bob", "ko-100-0002");
  EXPECT_EQ(result.get(), LOOKUP_FOUND);
  EXPECT_EQ(EndpointText(out), "127.0.0.1:4000");
  EXPECT_EQ(found.number, "1000002");
  auto resolved = events.WaitFor(EV_NAMERESOLVED);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(phone->lookup().lastResolved().first, "Bob");
  std::string cached = "bob";
  EXPECT_EQ(phone->lookup().namesCache().Lookup(&cached), 1);
  EXPECT_EQ(cached, "1000002");
}

// Class 1 with no address, or with the gateway flag, means the set-up goes via the server. Class 0
// means not found for causes 13 and 22, even when an address is given.
TEST_F(LookupFixture, ReplyOutcomesMapToResults) {
  struct Case {
    uint8_t cls, cause;
    uint32_t address;
    bool gateway;
    int result;
  } cases[] = {
      {1, 0, 0, false, LOOKUP_VIASERVER},            // no address: via the server
      {1, 0, 0x7F000001, true, LOOKUP_VIASERVER},    // gateway flag
      {0, 13, 0, false, LOOKUP_NOTFOUND},
      {0, 22, 0x7F000001, false, LOOKUP_NOTFOUND},
  };
  for (const Case& c : cases) {
    Endpoint out{};
    auto result = Start("1000002", &out);
    ParsedMessage request;
    std::vector<uint8_t> keep;
    ASSERT_TRUE(NextRequest(&request, &keep));
    Reply(c.cls, c.cause, c.address, 4000, nullptr, nullptr, c.gateway);
    EXPECT_EQ(result.get(), c.result) << int(c.cls) << "/" << int(c.cause);
    // With no address in the reply, the endpoint handed back is the server's own.
    if (c.result == LOOKUP_VIASERVER && c.address == 0) {
      EXPECT_TRUE(SameEndpoint(out, server.endpoint()));
    }
  }
}

TEST_F(LookupFixture, FiveUnansweredRequestsGiveNoAnswerAndLoseTheServer) {
  Endpoint out{};
  auto result = Start("1000002", &out);
  int requests = 0;
  // Each Advance matches kRequestWaitMs, and the five requests match kRequestsPerRound. After five
  // unanswered requests the phone drops its server endpoint.
  for (int i = 0; i < 5; ++i) {
    ParsedMessage request;
    std::vector<uint8_t> keep;
    ASSERT_TRUE(NextRequest(&request, &keep));
    ++requests;
    clock.Advance(1000);
  }
  EXPECT_EQ(result.get(), LOOKUP_NOANSWER);
  EXPECT_EQ(requests, 5);
  EXPECT_FALSE(phone->serverEndpoint().has_value());
}

// Class 0 with cause 17 and an endpoint is a redirect: the same request goes to that endpoint, and
// its reply, not the server's, completes the lookup.
TEST_F(LookupFixture, RedirectAsksTheNamedEndpointAndAcceptsItsReply) {
  UdpPeer other;
  Endpoint out{};
  auto result = Start("1000002", &out);
  ParsedMessage request;
  std::vector<uint8_t> keep;
  ASSERT_TRUE(NextRequest(&request, &keep));
  Reply(0, 17, 0x7F000001, other.port(), nullptr, nullptr);
  auto redirected = other.Receive(3000);
  ASSERT_TRUE(redirected);
  EXPECT_EQ((*redirected)[0], MSG_LOOKUP);
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_LOOKUPREPLY);
  m.AddByte2(IE_RESULT, 1, 0);
  m.AddEndpoint(IE_PUBLICEP, htonl(0x7F000001), htons(5000));
  other.SendTo(phone->port(), {m.data, m.data + m.MessageLength()});
  EXPECT_EQ(result.get(), LOOKUP_FOUND);
  EXPECT_EQ(EndpointPort(out), 5000);
}

// A second lookup started while the first waits for its answer (the data
// service's at logon while the search window asks for the directory) must
// wait its turn: it may not lend the first its target nor wipe its answer.
TEST_F(LookupFixture, ASecondLookupWaitsAndLeavesTheFirstOnesTargetAndAnswerAlone) {
  UdpPeer other;
  Endpoint firstOut{}, secondOut{};
  LookupFound firstFound, secondFound;
  auto first = Start("1000002", &firstOut, &firstFound);
  ParsedMessage request;
  std::vector<uint8_t> keep;
  ASSERT_TRUE(NextRequest(&request, &keep));
  auto second = Start("1000003", &secondOut, &secondFound);
  SleepMs(300);  // ample time for the second lookup to reach the lookup lock

  // The first is redirected: it asks the named server for its own target.
  Reply(0, 17, 0x7F000001, other.port(), nullptr, nullptr);
  auto redirected = other.Receive(3000);
  ASSERT_TRUE(redirected);
  redirected->push_back(0);
  ParsedMessage asked;
  ParseMessage(redirected->data(), static_cast<uint32_t>(redirected->size() - 1), &asked);
  EXPECT_EQ((*redirected)[0], MSG_LOOKUP);
  EXPECT_STREQ(asked.texts[TEXT_CALLED], "1000002");
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_LOOKUPREPLY);
  m.AddByte2(IE_RESULT, 1, 0);
  m.AddEndpoint(IE_PUBLICEP, htonl(0x7F000001), htons(5002));
  m.AddText(IE_ALIAS, "Bob");
  m.AddText(IE_CALLING, "1000002");
  other.SendTo(phone->port(), {m.data, m.data + m.MessageLength()});
  EXPECT_EQ(first.get(), LOOKUP_FOUND);
  EXPECT_EQ(EndpointPort(firstOut), 5002);
  EXPECT_EQ(firstFound.number, "1000002");

  // Only then does the second ask, for its own target.
  ASSERT_TRUE(NextRequest(&request, &keep));
  EXPECT_STREQ(request.texts[TEXT_CALLED], "1000003");
  Reply(1, 0, 0x7F000001, 5003, "Carl", "1000003");
  EXPECT_EQ(second.get(), LOOKUP_FOUND);
  EXPECT_EQ(EndpointPort(secondOut), 5003);
  // The second lookup's name comes from its own reply.
  EXPECT_EQ(secondFound.name, "Carl");
}

// The cache turns Alice into 1000005, so the first request asks by number. The reply names Zed, so
// the lookup asks again by name, and the new number replaces the cached one.
TEST_F(LookupFixture, StaleCachedNumberIsAskedAgainByName) {
  phone->lookup().namesCache().Store("Alice", "1000005");
  Endpoint out{};
  auto result = Start("Alice", &out);
  ParsedMessage first, second;
  std::vector<uint8_t> keep1, keep2;
  ASSERT_TRUE(NextRequest(&first, &keep1));
  EXPECT_STREQ(first.texts[TEXT_CALLED], "1000005");
  Reply(1, 0, 0x7F000001, 4000, "Zed", "1000005");  // that number is someone else now
  ASSERT_TRUE(NextRequest(&second, &keep2));
  EXPECT_STREQ(second.texts[TEXT_ALIAS], "Alice");
  Reply(1, 0, 0x7F000001, 4001, "Alice", "1000007");
  EXPECT_EQ(result.get(), LOOKUP_FOUND);
  EXPECT_EQ(EndpointPort(out), 4001);
  std::string cached = "alice";
  phone->lookup().namesCache().Lookup(&cached);
  EXPECT_EQ(cached, "1000007");
}

TEST_F(LookupFixture, UnreachableServerEndsTheLookupAtOnce) {
  Endpoint out{};
  auto result = Start("1000002", &out);
  ParsedMessage request;
  std::vector<uint8_t> keep;
  ASSERT_TRUE(NextRequest(&request, &keep));
  // Advancing the clock triggers the resend that draws the unreachable error, and the lookup ends
  // then rather than after five unanswered requests.
  server.Close();  // the next request draws "port unreachable"
  clock.Advance(1000);
  EXPECT_EQ(result.get(), LOOKUP_UNREACHABLE);
}

struct QueryFixture : LookupFixture {
  std::vector<std::pair<uint32_t, size_t>> Batches(int answerWithPrefix = -1) {
    std::vector<std::pair<uint32_t, size_t>> batches;  // (msgid, values)
    // Collects queries until 1500 ms pass in silence. A query with the same id as the one before
    // is a resend: it is not recorded or answered again.
    while (auto bytes = server.Receive(1500)) {
      if ((*bytes)[0] != MSG_QUERY) continue;
      bytes->push_back(0);
      ParsedMessage q;
      ParseMessage(bytes->data(), static_cast<uint32_t>(bytes->size() - 1), &q);
      if (!batches.empty() && batches.back().first == q.id) continue;  // a resend
      batches.push_back({q.id, q.listCount});
      // Everyone is online (top byte 0) for the prefix asked, unless told otherwise.
      SignalMessage reply;
      reply.BeginMessage(kUdpMessageCapacity, MSG_QUERYREPLY);
      // The reply echoes the query's request id, unless the test forces answerWithPrefix in its
      // place.
      reply.AddU32(IE_REQUEST, answerWithPrefix >= 0 ? static_cast<uint32_t>(answerWithPrefix) : q.requestId);
      std::vector<uint32_t> values;
      for (int i = 0; i < q.listCount; ++i) values.push_back(ListValue(q, i));
      reply.AddU32List(values.data(), static_cast<uint32_t>(values.size()));
      server.SendTo(phone->port(), {reply.data, reply.data + reply.MessageLength()});
    }
    return batches;
  }
};

// All 300 entries share prefix 271 and go out 130, 130 and 40, with ids 1 to 3.
TEST_F(QueryFixture, ThreeHundredEntriesGoOutInBatchesThatFit) {
  QueryList list;
  list.mode = 2;
  for (uint32_t i = 0; i < 300; ++i) list.entries.push_back({271, 5550000 + i, i, 0});
  phone->lookup().QueryPresence(&list);
  auto batches = Batches();
  ASSERT_TRUE(events.WaitFor(EV_QUERYDONE));
  // Waits up to three seconds for the thread to finish before the test reads the results it writes
  // into the list.
  for (int i = 0; i < 300 && phone->lookup().queryRunning(); ++i) SleepMs(10);
  EXPECT_EQ(batches, (std::vector<std::pair<uint32_t, size_t>>{{1, 130}, {2, 130}, {3, 40}}));
  int online = 0;
  for (const QueryEntry& e : list.entries) online += e.result == 1;
  EXPECT_EQ(online, 300);
  EXPECT_EQ(events.Count(EV_QUERYDONE), 4);  // three batches and the end
}

TEST_F(QueryFixture, LongOwnNumberShrinksTheBatchSoNoEntryIsLost) {
  phone->session().SetOwnNumber("123456789012345");
  // A 15-digit own number leaves room for 128 values, so the batches are 128, 128 and 44, still
  // 300 in all.
  EXPECT_EQ(NumberLookup::BatchCapacity("123456789012345"), 128);
  QueryList list;
  list.mode = 2;
  for (uint32_t i = 0; i < 300; ++i) list.entries.push_back({271, 5550000 + i, i, 0});
  phone->lookup().QueryPresence(&list);
  auto batches = Batches();
  for (int i = 0; i < 300 && phone->lookup().queryRunning(); ++i) SleepMs(10);
  EXPECT_EQ(batches, (std::vector<std::pair<uint32_t, size_t>>{{1, 128}, {2, 128}, {3, 44}}));
  int online = 0;
  for (const QueryEntry& e : list.entries) online += e.result == 1;
  EXPECT_EQ(online, 300);
}

TEST_F(QueryFixture, ReplyForAnotherPrefixIsIgnored) {
  QueryList list;
  list.mode = 2;
  list.entries.push_back({271, 5550001, 0, 0});
  phone->lookup().QueryPresence(&list);
  // Every reply names request 999, so it matches no batch and the entry keeps result 0.
  Batches(999);
  // The list lives on this stack, so the query is cancelled before the list goes out of scope.
  phone->lookup().CancelQuery();
  EXPECT_EQ(list.entries[0].result, 0u);
}

}  // namespace
