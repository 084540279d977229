/*
 * Tests the profile store on an in-memory subscriber store seeded with three profiled subscribers.
 * A fourth, number 2004, has no profile and has pattern characters in its display name. The
 * fixture's Numbers helper runs a search and keeps only the numbers, in result order, so each case
 * checks order as well as membership. The tests cover prefix matching per field, refusal of
 * queries without a name or number, hiding blocked accounts, profile validation and whole-row
 * replacement, and the result cap with its sort order.
 */
#include "server/directory_profiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class DirectoryProfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(store_.Open(kInMemoryStore), kStoreOk);
    Add("ann", "1001", "Annie", {"Ann", "Lee", "Oslo", "0150", 47, 3, kGenderFemale});
    Add("bob", "1002", "Bobby", {"Bob", "Lee", "Bergen", "5003", 47, 4, kGenderMale});
    Add("cat", "1003", "Cat", {"Cathy", "Ng", "Oslo", "0151", 46, 3, kGenderFemale});
    ASSERT_EQ(store_.Add("dan", "pw", "2004", "Dan_100%"), kStoreOk);  // no profile
  }

  void Add(const char* user, const char* number, const char* display, const DirectoryProfile& p) {
    ASSERT_EQ(store_.Add(user, "pw", number, display), kStoreOk);
    // Set needs the account to exist, so the account is added first.
    ASSERT_EQ(profiles_.Set(number, p), kStoreOk);
  }

  std::vector<std::string> Numbers(const DirectoryQuery& q, size_t limit = kMaxDirectoryResults) {
    std::vector<DirectoryEntry> found;
    // Search returns a count or a negative code; a negative one fails the test here.
    EXPECT_GE(profiles_.Search(q, limit, &found), 0);
    std::vector<std::string> numbers;
    for (const DirectoryEntry& e : found) numbers.push_back(e.number);
    return numbers;
  }

  SubscriberStore store_;
  DirectoryProfiles profiles_{store_};
};

TEST_F(DirectoryProfilesTest, SearchesMatchTheStartOfEachGivenField) {
  struct Case {
    const char* name;
    DirectoryQuery query;
    std::vector<std::string> numbers;
  };
  auto q = [](auto fill) {
    DirectoryQuery query;
    fill(query);
    return query;
  };
  const Case cases[] = {
      {"last name, any case", q([](DirectoryQuery& d) { d.lastName = "lee"; }), {"1001", "1002"}},
      {"first name prefix", q([](DirectoryQuery& d) { d.firstName = "CAT"; }), {"1003"}},
      {"display name", q([](DirectoryQuery& d) { d.userName = "bob"; }), {"1002"}},
      {"number prefix", q([](DirectoryQuery& d) { d.number = "100"; }), {"1001", "1002", "1003"}},
      {"number and city", q([](DirectoryQuery& d) { d.number = "100", d.city = "oslo"; }), {"1001", "1003"}},
      {"gender", q([](DirectoryQuery& d) { d.lastName = "Lee", d.gender = kGenderMale; }), {"1002"}},
      {"age group", q([](DirectoryQuery& d) { d.number = "1", d.ageGroup = 3; }), {"1001", "1003"}},
      {"country", q([](DirectoryQuery& d) { d.number = "1", d.country = 46; }), {"1003"}},
      {"postal code", q([](DirectoryQuery& d) { d.number = "1", d.postalCode = "015"; }), {"1001", "1003"}},
      {"no profile, by number", q([](DirectoryQuery& d) { d.number = "2004"; }), {"2004"}},
      {"pattern characters are plain", q([](DirectoryQuery& d) { d.userName = "Dan_100%"; }), {"2004"}},
      {"a wildcard finds nothing", q([](DirectoryQuery& d) { d.userName = "%"; }), {}},
      {"an underscore is no joker", q([](DirectoryQuery& d) { d.userName = "C_t"; }), {}},
      {"only the city is refused", q([](DirectoryQuery& d) { d.city = "Oslo"; }), {}},
      {"empty query finds nothing", DirectoryQuery{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Numbers(c.query), c.numbers) << c.name;
}

TEST_F(DirectoryProfilesTest, BlockedSubscribersAreNotListed) {
  ASSERT_EQ(store_.SetBlocked("bob", true), kStoreOk);
  DirectoryQuery q;
  q.lastName = "Lee";
  EXPECT_EQ(Numbers(q), (std::vector<std::string>{"1001"}));
}

TEST_F(DirectoryProfilesTest, ProfilesAreCheckedAndBelongToAnAccount) {
  DirectoryProfile p;
  // 9999 has no account, so the profile is refused before anything is written.
  EXPECT_EQ(profiles_.Set("9999", p), kStoreNotFound);
  p.city = std::string(kMaxProfileCity + 1, 'c');
  EXPECT_EQ(profiles_.Set("1001", p), kStoreInvalid);
  p.city = "tab\there";
  EXPECT_EQ(profiles_.Set("1001", p), kStoreInvalid);
  p.city = "Rome";
  p.ageGroup = kMaxAgeGroup + 1;
  EXPECT_EQ(profiles_.Set("1001", p), kStoreInvalid);
  p.ageGroup = 2;
  ASSERT_EQ(profiles_.Set("1001", p), kStoreOk);
  DirectoryProfile stored;
  ASSERT_EQ(profiles_.Find("1001", &stored), kStoreOk);
  EXPECT_EQ(stored.city, "Rome");
  EXPECT_EQ(stored.firstName, "");  // replaced whole
  // 2004 has an account but no profile row, which Find reports as not found.
  EXPECT_EQ(profiles_.Find("2004", &stored), kStoreNotFound);
}

TEST_F(DirectoryProfilesTest, ManyMatchesAreCappedInNameOrder) {
  for (int i = 0; i < 1200; ++i) {
    const std::string number = std::to_string(5000000 + i);
    ASSERT_EQ(store_.Add("u" + number, "pw", number, ""), kStoreOk);
    DirectoryProfile p;
    p.lastName = "Many";
    char first[8];
    // i = 0 gives F10000 and i = 1199 gives F08801, so first names ascend as numbers descend.
    std::snprintf(first, sizeof first, "F%05d", 10000 - i);  // the reverse of number order
    p.firstName = first;
    ASSERT_EQ(profiles_.Set(number, p), kStoreOk);
  }
  DirectoryQuery q;
  q.lastName = "many";
  const std::vector<std::string> numbers = Numbers(q);
  ASSERT_EQ(numbers.size(), kMaxDirectoryResults);
  // Sorted by first name, F08801 (number 5001199) comes first. The thousandth row is F09800, from
  // i = 200, which is number 5000200.
  EXPECT_EQ(numbers.front(), "5001199");
  EXPECT_EQ(numbers.back(), "5000200");
}

}  // namespace
