/*
 * Exercises MessageStore over a SubscriberStore, opened in memory by the fixture or on a temporary
 * file in the last test. The tests check per-recipient order and an exact round trip of every
 * field, the limits per recipient and per box, and the length bounds on fields. They also check
 * that messages survive closing and reopening the database file, and that calls made while it is
 * closed report kStoreError.
 */
#include "server/message_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Fills every field the tests later compare, with a fixed name, code page and creation time, so a
// round trip can be checked against known values.
StoredMessage Message(const char* from, const char* to, uint32_t msgid, const char* text) {
  StoredMessage m;
  m.fromNumber = from;
  m.fromName = "Name";
  m.toNumber = to;
  m.msgid = msgid;
  m.text = text;
  m.codePage = 1251;
  m.created = 1700000000;
  return m;
}

class MessageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(database_.Open(kInMemoryStore), kStoreOk); }

  SubscriberStore database_;
};

TEST_F(MessageStoreTest, MessagesComeBackInOrderPerRecipientAndGo) {
  MessageStore store(database_);
  StoredMessage a = Message("1001", "1002", 1, "first");
  StoredMessage b = Message("1003", "1004", 2, "other recipient");
  StoredMessage c = Message("1001", "1002", 3, "'); DROP TABLE subscribers; --");
  c.missedTime = 1700000001;
  c.missedCount = 2;
  c.missedBearer = 1;
  for (StoredMessage* m : {&a, &b, &c}) ASSERT_EQ(store.Add(MessageBox::kSubscribers, m), kStoreOk);
  // Ids grow with insertion order, which NextFor relies on to hand out the oldest first.
  EXPECT_LT(a.id, c.id);

  StoredMessage next;
  ASSERT_EQ(store.NextFor("1002", 0, &next), kStoreOk);
  EXPECT_EQ(next.id, a.id);
  EXPECT_EQ(next.text, "first");
  // With afterId at a's id, b is skipped because it is for another recipient, so c comes next.
  ASSERT_EQ(store.NextFor("1002", a.id, &next), kStoreOk);
  EXPECT_EQ(next.text, c.text);  // stored as written, not run
  EXPECT_EQ(next.fromNumber, "1001");
  EXPECT_EQ(next.fromName, "Name");
  EXPECT_EQ(next.msgid, 3u);
  EXPECT_EQ(next.codePage, 1251);
  EXPECT_EQ(next.missedTime, 1700000001u);
  EXPECT_EQ(next.missedCount, 2);
  EXPECT_EQ(next.missedBearer, 1);
  EXPECT_EQ(next.created, 1700000000);
  EXPECT_EQ(store.NextFor("1002", c.id, &next), kStoreNotFound);

  EXPECT_EQ(store.Count(MessageBox::kSubscribers), 3);
  EXPECT_EQ(store.Count(MessageBox::kSubscribers, "1002"), 2);
  EXPECT_EQ(store.Remove(a.id), kStoreOk);
  EXPECT_EQ(store.Remove(a.id), kStoreNotFound);
  EXPECT_EQ(store.Count(MessageBox::kSubscribers, "1002"), 1);
  EXPECT_EQ(store.Count(MessageBox::kGateway), 0);
  Subscriber none;
  EXPECT_EQ(database_.FindByNumber("1001", &none), kStoreNotFound);  // the table is still there
}

TEST_F(MessageStoreTest, BoxesAreBoundedPerRecipientAndInTotal) {
  // Two per recipient and three per box: the third message to +4930 is refused by the recipient
  // limit, +4931 fills the box to three, and +4932 is refused by the box limit.
  MessageStore store(database_, MessageLimits{2, 3});
  StoredMessage m = Message("1001", "+4930", 1, "x");
  EXPECT_EQ(store.Add(MessageBox::kGateway, &m), kStoreOk);
  EXPECT_EQ(store.Add(MessageBox::kGateway, &m), kStoreOk);
  EXPECT_EQ(store.Add(MessageBox::kGateway, &m), kStoreFull);
  m.toNumber = "+4931";
  EXPECT_EQ(store.Add(MessageBox::kGateway, &m), kStoreOk);
  m.toNumber = "+4932";
  EXPECT_EQ(store.Add(MessageBox::kGateway, &m), kStoreFull);
  // The other box has its own room.
  EXPECT_EQ(store.Add(MessageBox::kSubscribers, &m), kStoreOk);
  std::vector<StoredMessage> outbox;
  EXPECT_EQ(store.List(MessageBox::kGateway, &outbox), 3);
  // Gateway messages are never handed out for delivery.
  StoredMessage next;
  // +4930 holds two gateway messages, yet NextFor finds none.
  EXPECT_EQ(store.NextFor("+4930", 0, &next), kStoreNotFound);
}

TEST_F(MessageStoreTest, FieldsBeyondTheWireAreRefused) {
  MessageStore store(database_);
  // In order: empty sender, 16-character sender, empty recipient, 31-character recipient and
  // 401-character text.
  const std::vector<StoredMessage> bad = {
      Message("", "1002", 1, "x"),
      Message("1234567890123456", "1002", 1, "x"),
      Message("1001", "", 1, "x"),
      Message("1001", "1234567890123456789012345678901", 1, "x"),
      Message("1001", "1002", 1, std::string(401, 'x').c_str()),
  };
  for (StoredMessage m : bad) EXPECT_EQ(store.Add(MessageBox::kSubscribers, &m), kStoreInvalid);
  // The accepted maximum: a 15-character sender, a 30-character recipient, 400 characters of text
  // and a 20-character name.
  StoredMessage longest = Message("123456789012345", "123456789012345678901234567890", 1,
                                  std::string(400, 'x').c_str());
  longest.fromName = std::string(20, 'n');
  EXPECT_EQ(store.Add(MessageBox::kSubscribers, &longest), kStoreOk);
}

TEST(MessageStore, KeepsItsTablesInTheSubscriberFile) {
  char dir[] = "/tmp/korvo-messages-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/subscribers.db";
  SubscriberStore database;
  MessageStore store(database);
  StoredMessage m = Message("1001", "1002", 1, "kept");
  // The store is usable only while the SubscriberStore is open.
  EXPECT_EQ(store.Add(MessageBox::kSubscribers, &m), kStoreError);  // not open yet
  ASSERT_EQ(database.Open(path), kStoreOk);
  ASSERT_EQ(store.Add(MessageBox::kSubscribers, &m), kStoreOk);
  database.Close();
  EXPECT_EQ(store.Count(MessageBox::kSubscribers), kStoreError);
  // After reopening, the tables are prepared again and the message written before Close is still
  // there.
  ASSERT_EQ(database.Open(path), kStoreOk);
  StoredMessage next;
  ASSERT_EQ(store.NextFor("1002", 0, &next), kStoreOk);
  EXPECT_EQ(next.text, "kept");
  database.Close();
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
