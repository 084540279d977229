/*
 * Fills the list past its capacity and checks the oldest-first order, the capped unread count and
 * MarkAllRead.
 */
#include "app/shell/received_sms_list.h"

#include <gtest/gtest.h>

namespace {

ReceivedSms Message(int n) { return {"27155500" + std::to_string(n), "Bob", "text " + std::to_string(n), n}; }

TEST(ReceivedSmsListTest, KeepsTheNewestHundredAndCountsTheUnread) {
  ReceivedSmsList list;
  EXPECT_EQ(list.newest(), nullptr);
  for (int n = 1; n <= 100; ++n) list.Add(Message(n));
  EXPECT_EQ(list.entries().size(), 100u);
  EXPECT_EQ(list.unread(), 100u);
  list.Add(Message(101));  // the 101st drops the oldest
  ASSERT_EQ(list.entries().size(), 100u);
  EXPECT_EQ(list.entries().front().text, "text 2");
  EXPECT_EQ(list.newest()->text, "text 101");
  // 101 messages arrived, but the count stays at kCapacity.
  EXPECT_EQ(list.unread(), 100u);
}

TEST(ReceivedSmsListTest, OpeningClearsTheCountButKeepsTheMessages) {
  ReceivedSmsList list;
  list.Add(Message(1));
  list.Add(Message(2));
  EXPECT_EQ(list.unread(), 2u);
  list.MarkAllRead();
  EXPECT_EQ(list.unread(), 0u);
  EXPECT_EQ(list.entries().size(), 2u);
  list.Add(Message(3));
  // Reading clears only the count; a later message counts from zero.
  EXPECT_EQ(list.unread(), 1u);
}

}  // namespace
