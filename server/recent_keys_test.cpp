/*
 * Checks that RecentKeys keeps keys exactly for the window across a wrap of the tick count, that
 * renewal moves both the time and the value, and that a full set evicts the least recently added
 * key.
 */
#include "server/recent_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(RecentKeys, RemembersForTheWindow) {
  RecentKeys keys(1000);
  const uint32_t start = 0xFFFFFF00;  // the tick count wraps meanwhile
  keys.Add("a", start);
  EXPECT_TRUE(keys.Contains("a", start + 999));
  EXPECT_FALSE(keys.Contains("a", start + 1000));
  EXPECT_FALSE(keys.Contains("b", start));
  // Renewed at start+900, the key stays live until start+1899, so it is found at +1500 and gone at
  // +1900.
  keys.Add("a", start + 900, "value");  // renewed
  EXPECT_TRUE(keys.Contains("a", start + 1500));
  std::string value;
  ASSERT_TRUE(keys.Find("a", start + 1500, &value));
  EXPECT_EQ(value, "value");
  EXPECT_FALSE(keys.Find("a", start + 1900, &value));
  keys.Expire(start + 1900);
  EXPECT_EQ(keys.size(), 0u);
}

TEST(RecentKeys, TheOldestGoesWhenFull) {
  RecentKeys keys(60000, 2);
  keys.Add("a", 1);
  keys.Add("b", 2);
  keys.Add("a", 3);  // renewing keeps one entry, and makes "b" the oldest
  keys.Add("c", 4);
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys.Contains("a", 5));
  EXPECT_FALSE(keys.Contains("b", 5));
  EXPECT_TRUE(keys.Contains("c", 5));
}

}  // namespace
