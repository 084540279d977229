#include "server/logon_throttle.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/aes_block.h"
#include "server/service_test_fixture.h"

namespace {

using service_test::Block;
using service_test::Encrypt;
using service_test::KeyOf;

ThrottlePolicy SmallPolicy() {
  ThrottlePolicy policy;
  policy.freeFailures = 3;
  policy.firstDelayMs = 1000;
  policy.maxDelayMs = 8000;
  policy.forgetMs = 60000;
  policy.capacity = 4;
  return policy;
}

// ---- The table -------------------------------------------------------------

TEST(FailureTableTest, DelaysStartAfterTheFreeFailuresDoubleAndStopAtTheCap) {
  struct Case {
    uint32_t failures;
    uint32_t delayMs;
  };
  const Case cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 1000}, {5, 2000}, {6, 4000}, {7, 8000}, {8, 8000}, {60, 8000}};
  FailureTable table(SmallPolicy());
  uint32_t failures = 0;
  for (const Case& c : cases) {
    uint32_t delay = 0;
    while (failures < c.failures) {
      delay = table.Fail("k", 5000);
      ++failures;
    }
    EXPECT_EQ(delay, c.delayMs) << c.failures << " failures";
    EXPECT_EQ(table.WaitLeft("k", 5000), c.delayMs) << c.failures << " failures";
  }
}

TEST(FailureTableTest, TheWaitCountsDownAcrossATickWrap) {
  FailureTable table(SmallPolicy());
  const uint32_t start = 0xFFFFFC00u;  // the tick wraps 1024 ms later
  for (int i = 0; i < 5; ++i) table.Fail("k", start);  // two beyond the free ones: 2 s
  EXPECT_EQ(table.WaitLeft("k", start), 2000u);
  EXPECT_EQ(table.WaitLeft("k", start + 1500), 500u);
  EXPECT_EQ(table.WaitLeft("k", start + 1999), 1u);
  EXPECT_EQ(table.WaitLeft("k", start + 2000), 0u);
  EXPECT_EQ(table.Failures("k", start + 2000), 5u);
}

TEST(FailureTableTest, AKeyWithoutFailuresForAWhileStartsAfresh) {
  FailureTable table(SmallPolicy());
  for (int i = 0; i < 6; ++i) table.Fail("k", 1000);
  EXPECT_EQ(table.Failures("k", 1000 + 60000), 6u);
  EXPECT_EQ(table.Failures("k", 1000 + 60001), 0u);
  EXPECT_EQ(table.Fail("k", 1000 + 60001), 0u);  // counted as the first again
  table.Expire(1000 + 60001 + 60001);
  EXPECT_EQ(table.size(), 0u);
}

TEST(FailureTableTest, AFullTableDropsTheKeyWhoseLastFailureIsOldest) {
  FailureTable table(SmallPolicy());  // four keys
  for (uint32_t k = 0; k < 10; ++k) {
    for (int i = 0; i < 4; ++i) table.Fail("key" + std::to_string(k), 1000 + k);
    EXPECT_LE(table.size(), 4u);
  }
  EXPECT_EQ(table.size(), 4u);
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(table.Failures("key" + std::to_string(k), 1100), 0u) << k;
  for (uint32_t k = 6; k < 10; ++k) EXPECT_EQ(table.Failures("key" + std::to_string(k), 1100), 4u) << k;
}

TEST(FailureTableTest, OnlyTheFirstRequestHeldInAWaitIsReported) {
  FailureTable table(SmallPolicy());
  EXPECT_FALSE(table.Hold("unknown"));
  for (int i = 0; i < 4; ++i) table.Fail("k", 1000);
  EXPECT_TRUE(table.Hold("k"));
  EXPECT_FALSE(table.Hold("k"));
  EXPECT_FALSE(table.Hold("k"));
  table.Fail("k", 3000);  // the next wait
  EXPECT_TRUE(table.Hold("k"));
}

// ---- Sources and accounts -------------------------------------------------

TEST(LogonThrottleTest, AnAccountsDelayHoldsBackOnlySourcesThatFailedThemselves) {
  ThrottlePolicy sources = SmallPolicy();
  sources.capacity = 100;
  ThrottlePolicy accounts = SmallPolicy();
  accounts.freeFailures = 1;
  LogonThrottle throttle(sources, accounts);
  const uint32_t now = 5000;
  // Two guessers, one failure each: free for each address, but the account
  // has had two.
  throttle.Failed(1, "alice", now);
  throttle.Failed(2, "alice", now);
  EXPECT_TRUE(throttle.CheckSource(1, now).go);
  const ThrottleCheck held = throttle.CheckAccount(1, "alice", now);
  EXPECT_FALSE(held.go);
  EXPECT_TRUE(held.firstHeld);
  EXPECT_EQ(held.failures, 2u);
  EXPECT_EQ(held.waitMs, 1000u);
  EXPECT_FALSE(throttle.CheckAccount(2, "alice", now).firstHeld);
  // A clean address and other accounts are not slowed.
  EXPECT_TRUE(throttle.CheckAccount(3, "alice", now).go);
  EXPECT_TRUE(throttle.CheckAccount(1, "bob", now).go);
  // The proven password starts the account afresh.
  throttle.Succeeded("alice");
  EXPECT_TRUE(throttle.CheckAccount(1, "alice", now).go);
}

// ---- Through the service ---------------------------------------------------

class ThrottledServiceTest : public service_test::ServiceFixture {
 protected:
  static constexpr uint32_t kGuesser = 0x0A000042;  // 10.0.0.66

  // One round of the first logon with the given password; true when a
  // challenge came back (the request was not held back).
  bool TryPassword(const char* name, const char* password, const Endpoint& from, uint8_t* resultClass = nullptr) {
    Deliver(Logon(name), from);
    if (sent_.empty()) return false;
    auto challenge = Only();
    EXPECT_EQ(challenge->m.result[RESULT_CAUSE], kCauseChallenge);
    const Block answer = Encrypt(KeyOf(password).data(), challenge->m.auth);
    Deliver(Logon(name, &answer), from);
    auto reply = Only();
    if (resultClass != nullptr) *resultClass = reply->m.result[RESULT_CLASS];
    return true;
  }

  size_t Count(const std::string& text) const {
    size_t count = 0;
    for (size_t at = log_.find(text); at != std::string::npos; at = log_.find(text, at + 1)) ++count;
    return count;
  }
};

TEST_F(ThrottledServiceTest, AUserWhoMistypesIsNotHeldBack) {
  uint8_t result = 0xFF;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(TryPassword("alice", "secreT", alice_, &result)) << i;
    EXPECT_EQ(result, kResultRefused);
  }
  ASSERT_TRUE(TryPassword("alice", "secret", alice_, &result));
  EXPECT_EQ(result, kResultAccepted);
  EXPECT_EQ(Count("held back"), 0u);
}

TEST_F(ThrottledServiceTest, AGuessingSourceWaitsLongerAfterEachFailureAndIsLoggedOncePerWait) {
  const Endpoint guesser = MakeEndpoint(kGuesser, 5000);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(TryPassword("alice", "guess", guesser)) << i;
  // The fourth failure costs 1 s; a flood in that second gets nothing and
  // one log line, from any port of the address.
  for (uint16_t port = 5000; port < 5100; ++port) Deliver(Logon("alice"), MakeEndpoint(kGuesser, port));
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(Count("held back"), 1u);
  EXPECT_NE(log_.find("logons from 10.0.0.66 held back for 1000 ms after 4 failures"), std::string::npos) << log_;

  // Each wait is the one the failure before it started.
  const uint32_t waits[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
  for (const uint32_t ms : waits) {
    now_ += ms - 1;
    EXPECT_FALSE(TryPassword("alice", "guess", guesser)) << ms;
    now_ += 1;
    EXPECT_TRUE(TryPassword("alice", "guess", guesser)) << ms;
  }
  EXPECT_EQ(Count("held back"), 8u);  // one per wait: the flood's and seven more
  // Other people's logons go on meanwhile.
  uint8_t result = 0xFF;
  ASSERT_TRUE(TryPassword("bob", "hunter2", bob_, &result));
  EXPECT_EQ(result, kResultAccepted);
}

TEST_F(ThrottledServiceTest, TheOwnerFromACleanAddressIsNotSlowedWhileGuessersAreHeld) {
  // Guessers on six addresses, one failure each: each address is within its
  // free failures, but the account has had six.
  for (uint32_t a = 1; a <= 6; ++a) ASSERT_TRUE(TryPassword("alice", "guess", MakeEndpoint(kGuesser + a, 7000)));
  EXPECT_FALSE(TryPassword("alice", "guess", MakeEndpoint(kGuesser + 1, 7000)));
  EXPECT_NE(log_.find("logons for \"alice\" from 10.0.0.67 held back for 1000 ms after 6 failures"), std::string::npos)
      << log_;
  // The owner's right answer from a clean address is taken at once...
  uint8_t result = 0xFF;
  ASSERT_TRUE(TryPassword("alice", "secret", alice_, &result));
  EXPECT_EQ(result, kResultAccepted);
  // ... and clears the account's count, while the guessers keep their own.
  EXPECT_TRUE(TryPassword("alice", "guess", MakeEndpoint(kGuesser + 1, 7000)));
}

TEST_F(ThrottledServiceTest, UnknownNamesCountAgainstTheSource) {
  const Endpoint guesser = MakeEndpoint(kGuesser, 5000);
  for (int i = 0; i < 4; ++i) {
    Deliver(Logon(("nobody" + std::to_string(i)).c_str()), guesser);
    EXPECT_EQ(Only()->m.result[RESULT_CAUSE], kCauseRejected);
  }
  Deliver(Logon("nobody"), guesser);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(TryPassword("alice", "secret", guesser));
  now_ += 1000;
  EXPECT_TRUE(TryPassword("alice", "secret", guesser));
}

}  // namespace
