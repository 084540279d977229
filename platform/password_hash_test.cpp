/*
 * Checks the password hash texts end to end. Each hash must verify only its own password,
 * including the empty password. Two hashes of the same password must differ by their salts, new
 * hashes must default to 200000 rounds, and damaged or foreign texts must never verify.
 */
#include "platform/password_hash.h"

#include <gtest/gtest.h>

namespace {

// Few rounds keep the tests quick; the rounds are part of the stored text.
constexpr uint32_t kQuick = 1000;

TEST(PasswordHash, VerifiesTheRightPasswordOnly) {
  const std::string stored = HashPassword("correct horse", kQuick);
  ASSERT_TRUE(IsPasswordHash(stored)) << stored;
  EXPECT_TRUE(VerifyPasswordHash(stored, "correct horse"));
  EXPECT_FALSE(VerifyPasswordHash(stored, "correct hors"));
  EXPECT_FALSE(VerifyPasswordHash(stored, "Correct horse"));
  EXPECT_FALSE(VerifyPasswordHash(stored, ""));
}

TEST(PasswordHash, TheEmptyPasswordHasAHashToo) {
  const std::string stored = HashPassword("", kQuick);
  EXPECT_TRUE(VerifyPasswordHash(stored, ""));
  EXPECT_FALSE(VerifyPasswordHash(stored, " "));
}

TEST(PasswordHash, EachHashHasItsOwnSalt) {
  const std::string a = HashPassword("same", kQuick), b = HashPassword("same", kQuick);
  EXPECT_NE(a, b);
  EXPECT_TRUE(VerifyPasswordHash(a, "same"));
  EXPECT_TRUE(VerifyPasswordHash(b, "same"));
}

TEST(PasswordHash, NewHashesUseTheSlowDefault) {
  const std::string stored = HashPassword("pw");
  // rfind at position 0 tests for a prefix only.
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$200000$", 0), 0u) << stored;
}

TEST(PasswordHash, DamagedOrForeignTextsNeverVerify) {
  const std::string good = HashPassword("pw", kQuick);
  // The scheme's '$' is at index 13, so searching from 15 finds the '$' after the round count; the
  // next 32 characters are the 16-byte salt in hex.
  const std::string salt = good.substr(good.find('$', 15) + 1, 32);
  const std::string hash = good.substr(good.rfind('$') + 1);
  struct Case {
    const char* name;
    std::string stored;
  } cases[] = {
      {"empty", ""},
      {"old number", "123456789"},
      {"other scheme", "pbkdf2-sha1$1000$" + salt + "$" + hash},
      {"no rounds", "pbkdf2-sha256$0$" + salt + "$" + hash},
      {"too many rounds", "pbkdf2-sha256$4000000000$" + salt + "$" + hash},
      {"rounds not a number", "pbkdf2-sha256$1e3$" + salt + "$" + hash},
      {"odd salt", "pbkdf2-sha256$1000$" + salt.substr(1) + "$" + hash},
      {"short hash", "pbkdf2-sha256$1000$" + salt + "$" + hash.substr(2)},
      {"not hex", "pbkdf2-sha256$1000$" + salt + "$" + std::string(64, 'z')},
      {"extra part", good + "$00"},
      {"other rounds", "pbkdf2-sha256$1001$" + salt + "$" + hash},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(VerifyPasswordHash(c.stored, "pw")) << c.name;
  }
  // Zero rounds already fail the form check, not only verification.
  EXPECT_FALSE(IsPasswordHash("pbkdf2-sha256$0$" + salt + "$" + hash));
  EXPECT_TRUE(VerifyPasswordHash(good, "pw"));
}

}  // namespace
