/*
 * Tests the logon password rules on a settings fixture: an old 32-bit hash is replaced by the slow
 * hash on the first correct check, and automatic or required logon survives the replacement. The
 * tests also cover each outcome of a password change, the AutoLogon value the security page
 * stores, and the growth and bound of the attempt delay across a tick-count wrap. Helpers read
 * values straight from the store, so each test checks stored state as well as return values.
 */
#include "app/logon_password.h"

#include <gtest/gtest.h>

#include "app/setting_names.h"
#include "app/settings_test_util.h"
#include "platform/password_hash.h"

namespace {

// A fixed account number, since the 32-bit hash and the check value both depend on the account.
constexpr char kAccount[] = "2715550001";

class LogonPasswordTest : public SettingsFixture {
 protected:
  // The stored state of an older version: the 32-bit hash, and AutoLogon
  // either matching its check value (automatic logon) or not.
  void StoreLegacy(const std::string& password, bool automatic) {
    const uint32_t hash = PasswordHash(kAccount, password);
    ASSERT_EQ(settings_->WriteNumber(kRootKey, setting::LogonPassword, hash), 0);
    const uint32_t check = AutoLogonCheckValue(kAccount, hash);
    // XOR with a nonzero constant always changes the value, so the non-automatic case never
    // matches the check value.
    ASSERT_EQ(settings_->WriteNumber(kRootKey, setting::AutoLogon, automatic ? check : check ^ 0x5a5a), 0);
  }
  std::string StoredHash() const {
    std::string hash;
    settings_->ReadText(kRootKey, setting::LogonPasswordHash, &hash);
    return hash;
  }
  uint32_t Number(const char* name) const {
    uint32_t value = 0;
    settings_->ReadNumber(kRootKey, name, &value);
    return value;
  }
  // The same rule LogonPasswordRequired applies once an account exists: automatic only when
  // AutoLogon equals the check value of the stored stamp.
  bool Automatic() const {
    return Number(setting::AutoLogon) == AutoLogonCheckValue(kAccount, Number(setting::LogonPassword));
  }
};

TEST_F(LogonPasswordTest, AnOldHashVerifiesOnceAndIsThenReplaced) {
  StoreLegacy("letmein", false);
  const uint32_t legacy = Number(setting::LogonPassword);
  // A wrong password must leave the old form untouched.
  EXPECT_FALSE(CheckLogonPassword(*settings_, kAccount, "wrong"));
  EXPECT_TRUE(StoredHash().empty()) << "a wrong password upgrades nothing";

  EXPECT_TRUE(CheckLogonPassword(*settings_, kAccount, "letmein"));
  EXPECT_TRUE(IsPasswordHash(StoredHash()));
  EXPECT_NE(Number(setting::LogonPassword), legacy) << "the weak hash is gone";
  // StoreLegacy gave a non-matching AutoLogon, and ReplaceStoredPassword bumps it to check + 1
  // should it equal the new check value.
  EXPECT_FALSE(Automatic()) << "a required logon stays required";

  EXPECT_TRUE(CheckLogonPassword(*settings_, kAccount, "letmein"));
  EXPECT_FALSE(CheckLogonPassword(*settings_, kAccount, "wrong"));
  // Something else with the old 32-bit hash no longer gets in.
  ASSERT_EQ(settings_->WriteNumber(kRootKey, setting::LogonPassword, legacy), 0);
  EXPECT_FALSE(CheckLogonPassword(*settings_, kAccount, "wrong"));
}

TEST_F(LogonPasswordTest, AnUpgradeKeepsAnAutomaticLogonAutomatic) {
  // An empty password also goes through the upgrade and must yield a well-formed slow hash.
  StoreLegacy("", true);
  ASSERT_TRUE(Automatic());
  EXPECT_TRUE(CheckLogonPassword(*settings_, kAccount, ""));
  EXPECT_TRUE(IsPasswordHash(StoredHash()));
  EXPECT_TRUE(Automatic());
}

TEST_F(LogonPasswordTest, ChangeCases) {
  struct Case {
    const char* name;
    const char* current;
    const char* fresh;
    const char* repeated;
    PasswordChange want;
  } cases[] = {
      {"wrong current", "nope", "new1", "new1", PasswordChange::kWrongPassword},
      {"empty new", "old", "", "", PasswordChange::kEmptyPassword},
      {"mismatched", "old", "new1", "new2", PasswordChange::kPasswordsDiffer},
      {"case differs", "old", "new1", "NEW1", PasswordChange::kPasswordsDiffer},
      {"correct", "old", "new1", "new1", PasswordChange::kChanged},
  };
  for (const Case& c : cases) {
    // Each case starts again from the old form with automatic logon.
    StoreLegacy("old", true);
    // An empty text is no well-formed hash, so CheckLogonPassword falls back to the 32-bit value.
    ASSERT_EQ(settings_->WriteText(kRootKey, setting::LogonPasswordHash, ""), 0);  // back to the old form
    const PasswordChange got = ChangeLogonPassword(*settings_, kAccount, c.current, c.fresh, c.repeated);
    EXPECT_EQ(got, c.want) << c.name;
    if (c.want == PasswordChange::kChanged) {
      EXPECT_TRUE(CheckLogonPassword(*settings_, kAccount, "new1")) << c.name;
      EXPECT_FALSE(CheckLogonPassword(*settings_, kAccount, "old")) << c.name;
      // The check of "old" keeps the logon automatic, but the store that follows passes false, so
      // the new stamp leaves AutoLogon unmatched.
      EXPECT_FALSE(Automatic()) << "until the security page's OK, the next start asks";
    } else {
      // In the failing cases other than a wrong current password, the check of "old" has already
      // upgraded to the slow hash of "old", so "old" still opens and "new1" does not.
      EXPECT_TRUE(CheckLogonPassword(*settings_, kAccount, "old")) << c.name;
      EXPECT_FALSE(CheckLogonPassword(*settings_, kAccount, "new1")) << c.name;
    }
  }
}

TEST_F(LogonPasswordTest, RequireLogonNeverMatchesTheCheckValue) {
  EXPECT_EQ(AutoLogonValue(false, 77, [] { return 5u; }), 77u);
  EXPECT_EQ(AutoLogonValue(true, 77, [] { return 5u; }), 5u);
  // A tick equal to the check value is moved to 78.
  EXPECT_NE(AutoLogonValue(true, 77, [] { return 77u; }), 77u);
}

TEST(LogonAttemptDelay, GrowsWithFailuresAndIsBounded) {
  LogonAttemptDelay delay;
  // The first delays stay below 2^32, but allowedAt_ = now + 30000 after the last loop wraps past
  // zero.
  uint32_t now = 0xFFFFF000u;  // across the tick count's wrap
  EXPECT_EQ(delay.MsUntilAllowed(now), 0u);
  delay.RecordFailure(now);
  // After one failure the wait is 1000 ms, 600 ms after 400 ms, and none once 1000 ms have passed.
  EXPECT_EQ(delay.MsUntilAllowed(now), 1000u);
  EXPECT_EQ(delay.MsUntilAllowed(now + 400), 600u);
  EXPECT_EQ(delay.MsUntilAllowed(now + 1000), 0u);
  // The second failure doubles the wait to 2000 ms.
  delay.RecordFailure(now + 1000);
  EXPECT_EQ(delay.MsUntilAllowed(now + 1000), 2000u);
  // Twenty further failures push the count to its limit of 16, and the delay stays at 30000 ms.
  for (int i = 0; i < 20; ++i) delay.RecordFailure(now);
  EXPECT_EQ(delay.MsUntilAllowed(now), LogonAttemptDelay::kMaxDelayMs);
}

}  // namespace
