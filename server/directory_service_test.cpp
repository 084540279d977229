/*
 * Tests the directory service end to end over loopback TCP, and AnswerDirectoryRequest directly.
 * The fixture opens one database file through two stores: an admin store for adding accounts and
 * profiles, and one used by the running service. It sends framed requests with ImsRequest and
 * collects the parsed rows and the final record. The cases cover full rows, digit-only number
 * search, result codes for other or broken requests, dropping an oversized request while staying
 * up, a wrong key, the result cap, and the client's DirectorySearch against the service.
 */
#include "server/directory_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "engine/directory_search.h"
#include "engine/request_transport.h"
#include "platform/test_folder_test_util.h"

namespace {

// Writes every search element, including the empty and zero ones, so only the last name and number
// vary between requests.
std::vector<uint8_t> SearchRequest(const std::string& lastName, const std::string& number = "") {
  ImsBodyWriter w;
  w.Command(PKT_KSEARCH);
  w.Text(IMS_USERNAME, "");
  w.Text(IMS_FIRSTNAME, "");
  w.Text(IMS_LASTNAME, lastName);
  w.Text(IMS_POSTALCODE, "");
  w.Text(IMS_CITY, "");
  w.Text(IMS_NUMBER, number);
  w.Byte(IMS_AGEGROUP, 0);
  w.Byte(IMS_GENDER, 0);
  w.U16(IMS_COUNTRY, 0);
  return w.body();
}

// The service on loopback with its own connection to a database file, as
// the program runs it; the test adds accounts through a second connection.
class DirectoryServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = MakeTestFolder("directory") + "/subscribers.db";
    ASSERT_EQ(admin_.Open(path), kStoreOk);
    ASSERT_EQ(serviceStore_.Open(path), kStoreOk);
    Add("ann", "1001", "Annie", "Ann", "Lee", "Oslo", 47);
    // The tab in "Ber\tgen" makes Set refuse the profile, so Add stores "Bergen" instead. Country
    // 0 lets the test check that a zero is sent rather than the previous row's 47.
    Add("bob", "1002", "Bobby", "Bob", "Lee", "Ber\tgen", 0);
    service_ = std::make_unique<DirectoryService>(serviceStore_);
    ASSERT_EQ(service_->Start(MakeLoopback()), 0) << service_->error();
  }

  static Endpoint MakeLoopback() {
    Endpoint e{};
    e.sin_family = AF_INET;
    e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return e;
  }

  void Add(const char* user, const char* number, const char* display, const char* first, const char* last,
           const char* city, uint16_t country) {
    ASSERT_EQ(admin_.Add(user, "pw", number, display), kStoreOk);
    DirectoryProfile p;
    p.firstName = first;
    p.lastName = last;
    p.city = city;
    p.country = country;
    // The store refuses control bytes; a hostile directory could still
    // send them, which is what the client tests cover.
    if (DirectoryProfiles(admin_).Set(number, p) != kStoreOk) p.city = "Bergen";
    ASSERT_EQ(DirectoryProfiles(admin_).Set(number, p), kStoreOk);
  }

  std::vector<ImsReply> Request(const std::vector<uint8_t>& body, int* result = nullptr) {
    std::vector<ImsReply> rows;
    ImsReply record;
    const int rc = ImsRequest(service_->localEndpoint(), MakeImsFrame(body), ImsRequestOptions{}, &record,
                              [&](const ImsReply& row) { rows.push_back(row); });
    if (result != nullptr) *result = rc;
    // The record after the rows carries the result element, which later tests read through last_.
    last_ = record;
    return rows;
  }

  SubscriberStore admin_;
  SubscriberStore serviceStore_;
  std::unique_ptr<DirectoryService> service_;
  ImsReply last_;
};

TEST_F(DirectoryServiceTest, AClientRequestFindsSubscribersWithEveryField) {
  int result = -9;
  const std::vector<ImsReply> rows = Request(SearchRequest("lee"), &result);
  EXPECT_EQ(result, kImsOk);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].firstName, "Ann");
  EXPECT_EQ(rows[0].lastName, "Lee");
  EXPECT_EQ(rows[0].number, "1001");
  EXPECT_EQ(rows[0].city, "Oslo");
  EXPECT_EQ(rows[0].country, 47);
  EXPECT_EQ(rows[0].userName, "Annie");
  // The second row carries its own values, none inherited from the first.
  EXPECT_EQ(rows[1].number, "1002");
  // Bergen is the fallback city from Add, because the store refused the tab.
  EXPECT_EQ(rows[1].city, "Bergen");
  EXPECT_EQ(rows[1].country, 0);
  EXPECT_EQ(rows[1].userName, "Bobby");
}

TEST_F(DirectoryServiceTest, NumbersAreSearchedByTheirDigits) {
  // The service drops "Ko" and the dash and searches for "1002", which matches one subscriber.
  EXPECT_EQ(Request(SearchRequest("", "Ko10-02")).size(), 1u);
  // All texts are empty, so the search is refused and no rows come back.
  EXPECT_EQ(Request(SearchRequest("", "")).size(), 0u);
}

TEST_F(DirectoryServiceTest, OtherCommandsAndBrokenRequestsGetAResultAndNoRows) {
  ImsBodyWriter nop;
  nop.Command(PKT_NOP);
  EXPECT_TRUE(Request(nop.body()).empty());
  // Result 1 is the service's reply to any command other than PKT_KSEARCH.
  EXPECT_EQ(last_.result, 1);
  std::vector<uint8_t> broken = SearchRequest("lee");
  broken.push_back(9);  // an element that runs past the end
  EXPECT_TRUE(Request(broken).empty());
  // A body that fails to parse gets the same result 1 as an unknown command.
  EXPECT_EQ(last_.result, 1);
}

TEST_F(DirectoryServiceTest, AnOversizedRequestIsDroppedAndTheServiceGoesOn) {
  std::vector<uint8_t> huge(1, PKT_KSEARCH);
  huge.resize(kMaxImsRequestLength + 1, 0);
  int result = 0;
  ImsReply record;
  std::vector<uint8_t> frame = MakeImsFrame(huge);
  // ImsRequest itself refuses to send it; send it by hand.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const Endpoint to = service_->localEndpoint();
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  ASSERT_EQ(ImsSendAll(fd, frame.data(), frame.size(), MakeImsDeadline(2000, 2000)), 0);
  uint8_t field[4];
  // The service sends nothing for a refused length, so reading a reply length field fails.
  EXPECT_NE(ImsReceiveExactly(fd, field, sizeof field, MakeImsDeadline(2000, 2000)), 0);
  close(fd);
  // The next connection is served normally, so the refusal did not stop the listener thread.
  EXPECT_EQ(Request(SearchRequest("lee"), &result).size(), 2u);
  EXPECT_EQ(result, kImsOk);
}

TEST_F(DirectoryServiceTest, AWrongKeyGivesNothingUsable) {
  ImsRequestOptions options;
  // With one key bit flipped, neither side deciphers the other's bytes as sent. Any rows that do
  // parse must not carry subscriber 1001.
  options.key[0] ^= 1;
  ImsReply record;
  std::vector<ImsReply> rows;
  ImsRequest(service_->localEndpoint(), MakeImsFrame(SearchRequest("lee")), options, &record,
             [&](const ImsReply& row) { rows.push_back(row); });
  for (const ImsReply& row : rows) EXPECT_NE(row.number, "1001");
}

TEST(DirectoryAnswer, ManyMatchesAreCappedAtTheResultLimit) {
  SubscriberStore store;
  ASSERT_EQ(store.Open(kInMemoryStore), kStoreOk);
  DirectoryProfiles profiles(store);
  for (int i = 0; i < 1200; ++i) {
    const std::string number = std::to_string(3000000 + i);
    // All 1200 subscribers share the display name "Same" and have no profile, so they match
    // through the left join with empty profile fields.
    ASSERT_EQ(store.Add("u" + number, "pw", number, "Same"), kStoreOk);
  }
  ImsBodyWriter w;
  w.Command(PKT_KSEARCH);
  w.Text(IMS_USERNAME, "same");
  const std::vector<uint8_t> body = w.body();
  // maxResults defaults to kMaxDirectoryResults, so 1000 of the 1200 matches are written.
  const std::vector<uint8_t> reply = AnswerDirectoryRequest(profiles, body.data(), body.size());
  ImsReply record;
  size_t rows = 0;
  EXPECT_EQ(ParseImsReply(reply.data(), reply.size(), &record, [&](const ImsReply&) { ++rows; }), kImsParseOk);
  EXPECT_EQ(rows, kMaxDirectoryResults);
  // Even at the cap, the reply stays under the reply length limit.
  EXPECT_LT(reply.size(), kMaxImsReplyLength);
}

}  // namespace

namespace {

// The client's search, thread and all, against the reference directory.
TEST_F(DirectoryServiceTest, TheClientSearchFindsAndMarksTheRunningSearch) {
  const Endpoint directory = service_->localEndpoint();
  // The first lambda hands the client this service's endpoint. The second maps country 47 to a
  // name, so the row's country comes back as text.
  DirectorySearch search([directory](Endpoint* where) { *where = directory; return 0; },
                         [](uint16_t c) { return c == 47 ? std::string("Norway - NO") : std::string(); },
                         ImsRequestOptions{});
  SearchQuery q;
  // The surrounding spaces are deliberate; the expected rows show that the client search still
  // finds both Lee subscribers.
  q.lastName = " lee ";
  std::promise<std::vector<SearchResult>> done;
  ASSERT_TRUE(search.Start(q, [&](std::vector<SearchResult> rows) { done.set_value(std::move(rows)); }));
  EXPECT_FALSE(search.Start(q, {}));  // one at a time
  const std::vector<SearchResult> rows = done.get_future().get();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "1001");
  EXPECT_EQ(rows[0].country, "Norway - NO");
  EXPECT_EQ(rows[1].userName, "Bobby");
}

}  // namespace
