// What the data service keeps per subscriber: voice messages capped in
// size and number, one greeting and one address-book copy each, and every
// subscriber's files apart from the others'.

#include "server/data_service_store.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh in-memory database with subscribers 1001 and 1002 and tight limits: files
// of at most 1000 bytes and at most 3 voice messages.
class DataStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Open(kInMemoryStore), kStoreOk);
    ASSERT_EQ(db_.Add("alice", "pw", "1001", "Alice"), kStoreOk);
    ASSERT_EQ(db_.Add("bob", "pw", "1002", "Bob"), kStoreOk);
  }
  // The default time is non-zero, because AddVoiceMessage refuses a time of 0.
  static StoredVoiceMessage Message(size_t bytes, uint32_t time = 1800000000) {
    StoredVoiceMessage m;
    m.time = time;
    m.callingNumber = "1002";
    m.callingName = "Bob";
    m.wav.assign(bytes, 0x55);
    return m;
  }
  SubscriberStore db_;
  DataServiceStore store_{db_, DataStoreLimits{1000, 3}};
};

TEST_F(DataStore, VoiceMessagesAreCheckedAndCapped) {
  struct Case {
    const char* what;
    std::string number;
    StoredVoiceMessage message;
    int result;
  };
  StoredVoiceMessage longName = Message(10);
  // 21 characters is one more than the 20 that kMaxCallingName allows.
  longName.callingName = std::string(21, 'x');
  // 1000 bytes sits exactly at the limit and is accepted; 1001 is one byte over. Only the "fits"
  // case stores a row, so two more messages reach the cap of 3.
  const Case cases[] = {
      {"fits", "1001", Message(1000), kStoreOk},
      {"too large", "1001", Message(1001), kStoreInvalid},
      {"empty", "1001", Message(0), kStoreInvalid},
      {"no time", "1001", Message(10, 0), kStoreInvalid},
      {"name longer than the wire carries", "1001", longName, kStoreInvalid},
      {"no such subscriber", "1003", Message(10), kStoreNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(store_.AddVoiceMessage(c.number, c.message), c.result) << c.what;
  EXPECT_EQ(store_.AddVoiceMessage("1001", Message(5)), kStoreOk);
  EXPECT_EQ(store_.AddVoiceMessage("1001", Message(6)), kStoreOk);
  EXPECT_EQ(store_.AddVoiceMessage("1001", Message(7)), kStoreFull) << "three per subscriber";
  EXPECT_EQ(store_.AddVoiceMessage("1002", Message(7)), kStoreOk) << "the cap is per subscriber";

  std::vector<StoredVoiceMessage> messages;
  ASSERT_EQ(store_.VoiceMessages("1001", &messages), 3);
  EXPECT_EQ(messages[0].wav.size(), 1000u) << "oldest first";
  EXPECT_EQ(messages[1].callingName, "Bob");
  // This passes subscriber 1002's number with one of 1001's ids. It returns kStoreOk but removes
  // nothing, as the count that follows shows.
  EXPECT_EQ(store_.DeleteVoiceMessage("1002", messages[0].id), kStoreOk);
  ASSERT_EQ(store_.VoiceMessages("1001", &messages), 3) << "another subscriber's id deletes nothing";
  EXPECT_EQ(store_.DeleteVoiceMessage("1001", messages[0].id), kStoreOk);
  EXPECT_EQ(store_.VoiceMessages("1001", &messages), 2);
}

TEST_F(DataStore, EachSubscriberKeepsOneFileOfEachKind) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(store_.GetFile("1001", SubscriberFile::kAddressBook, &bytes), kStoreNotFound);
  ASSERT_EQ(store_.PutFile("1001", SubscriberFile::kAddressBook, {1, 2, 3}), kStoreOk);
  // The second put replaces the first copy rather than adding to it.
  ASSERT_EQ(store_.PutFile("1001", SubscriberFile::kAddressBook, {4, 5}), kStoreOk);
  ASSERT_EQ(store_.PutFile("1001", SubscriberFile::kGreeting, {9}, 2), kStoreOk);
  // At 1001 bytes this is refused, and the greeting {9} stored just before stays in place.
  EXPECT_EQ(store_.PutFile("1001", SubscriberFile::kGreeting, std::vector<uint8_t>(1001)), kStoreInvalid);
  ASSERT_EQ(store_.GetFile("1001", SubscriberFile::kAddressBook, &bytes), kStoreOk);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 5}));
  ASSERT_EQ(store_.GetFile("1001", SubscriberFile::kGreeting, &bytes), kStoreOk);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{9})) << "a refused upload keeps the last copy";
  EXPECT_EQ(store_.GetFile("1002", SubscriberFile::kAddressBook, &bytes), kStoreNotFound);
  // Storing an empty file turns a later GetFile from kStoreNotFound into kStoreOk with no bytes.
  ASSERT_EQ(store_.PutFile("1002", SubscriberFile::kAddressBook, {}), kStoreOk);
  ASSERT_EQ(store_.GetFile("1002", SubscriberFile::kAddressBook, &bytes), kStoreOk);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
