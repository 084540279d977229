/*
 * Checks the upgrade rules against fixed cases. Version text must survive a round trip and
 * malformed texts must be rejected. A table of refusals checks what gets stored, and the offer
 * check is run against those stored values. Progress is checked at large sizes and a zero size,
 * and each download result is checked against its message. kOwn, 2.1.10, is the running version in
 * every case.
 */
#include "app/shell/upgrade_offer.h"

#include <gtest/gtest.h>

#include "skin/string_table.h"

namespace {

// 2.1.10 is the running version that all refusals and offers below compare against.
constexpr uint32_t kOwn = VersionWord(2, 1, 10);

TEST(UpgradeOffer, VersionTextRoundTrips) {
  uint32_t word = 0;
  ASSERT_TRUE(ParseVersionText("2.1.40", &word));
  EXPECT_EQ(word, VersionWord(2, 1, 40));
  EXPECT_EQ(VersionText(word), "2.1.40");
  // Each bad text fails on one rule: too few parts, an empty or extra part, a field above its
  // limit, letters, a sign, or trailing text.
  for (const char* bad : {"", "2", "2.1", "2.1.", "2.1.40.1", "256.0.0", "1.256.0", "1.0.65536", "a.b.c", "2.1.40 ",
                          "-1.0.0", "2..1"}) {
    EXPECT_FALSE(ParseVersionText(bad, &word)) << bad;
  }
}

TEST(UpgradeOffer, RefusalSilencesAsTheBoxSays) {
  struct Case {
    uint32_t stored, newest;
    bool dontRemind;
    uint32_t expected;
  } cases[] = {
      // Unchecked: ask again next time, whatever was stored.
      {0, VersionWord(2, 2, 5), false, 0},
      {VersionWord(2, 2, 0xFFFF), VersionWord(2, 2, 5), false, 0},
      // First refusal with the box: exactly that version.
      {0, VersionWord(2, 2, 5), true, VersionWord(2, 2, 5)},
      {VersionWord(2, 0, 3), VersionWord(2, 2, 5), true, VersionWord(2, 2, 5)},
      // Second refusal, same minor release: the rest of that minor release.
      {VersionWord(2, 2, 5), VersionWord(2, 2, 9), true, VersionWord(2, 2, 0xFFFF)},
      // Second refusal, the minor changed: the rest of the major release.
      {VersionWord(2, 2, 5), VersionWord(2, 3, 1), true, VersionWord(2, 0xFF, 0xFFFF)},
  };
  // A stored 2.0.3 lies below kOwn, so it counts as no earlier refusal and gives exactly the
  // newest version.
  for (const Case& c : cases) {
    EXPECT_EQ(LastVersionAfterRefusal(c.stored, kOwn, c.newest, c.dontRemind), c.expected)
        << VersionText(c.stored) << " -> " << VersionText(c.newest);
  }
}

TEST(UpgradeOffer, SilencedVersionsAreNotOfferedAgain) {
  const uint32_t newest = VersionWord(2, 2, 9);
  EXPECT_TRUE(ShouldOfferUpgrade(newest, kOwn, 0));
  // A refusal of 2.2.9 after 2.2.5 stores 2.2.65535, which 2.2.9 does not exceed, so no offer is
  // made.
  EXPECT_FALSE(ShouldOfferUpgrade(newest, kOwn, LastVersionAfterRefusal(VersionWord(2, 2, 5), kOwn, newest, true)));
  // A new minor release lies above the silenced rest of 2.2, so it is offered again.
  EXPECT_TRUE(ShouldOfferUpgrade(VersionWord(2, 3, 0), kOwn, VersionWord(2, 2, 0xFFFF)));
  EXPECT_FALSE(ShouldOfferUpgrade(kOwn, kOwn, 0));
}

TEST(UpgradeOffer, ProgressNeitherWrapsNorDividesByZero) {
  EXPECT_EQ(UpgradePercent(10, 0), 0);
  EXPECT_EQ(UpgradePercent(0, 100), 0);
  // Here 50 MiB times 100 is above 2^32, so the product would wrap in 32 bits.
  EXPECT_EQ(UpgradePercent(50ull << 20, 100ull << 20), 50);  // beyond 42 MB
  EXPECT_EQ(UpgradePercent(3ull << 30, 4ull << 30), 75);
  EXPECT_EQ(UpgradePercent(200, 100), 100);
}

TEST(UpgradeOffer, EachFailureHasItsMessage) {
  EXPECT_EQ(UpgradeResultStringId(kUpgradeAborted), STR_UPGRADEABORTED);
  EXPECT_EQ(UpgradeResultStringId(kUpgradeHostUnknown), STR_ERRORCONNECTINGFORUPGRADE);
  EXPECT_EQ(UpgradeResultStringId(kUpgradeConnectFailed), STR_ERRORCONNECTINGFORUPGRADE);
  EXPECT_EQ(UpgradeResultStringId(kUpgradeNotFound), STR_ERRORFILENOTFOUNDFORUPGRADE);
  for (int other : {kUpgradeFileError, kUpgradeNoBody, kUpgradeNotVerified}) {
    EXPECT_EQ(UpgradeResultStringId(other), STR_ERRORFORUPGRADE);
  }
}

}  // namespace
