/*
 * Checks the single-block AES helpers against the standard's example in both directions, how a
 * password string becomes a 16-byte key, and that authdata built from a server value, a password
 * key and a local key gives back the session key without itself being that key.
 */
#include "engine/aes_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(AesBlockTest, MatchesTheFips197Example) {
  // FIPS-197 appendix C.1.
  const uint8_t key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                           0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
  const uint8_t plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  uint8_t out[16], back[16];
  ASSERT_TRUE(AesEncryptBlock(key, plain, out));
  EXPECT_EQ(0, std::memcmp(out, expected, 16));
  ASSERT_TRUE(AesDecryptBlock(key, out, back));
  EXPECT_EQ(0, std::memcmp(back, plain, 16));
}

TEST(AesBlockTest, PasswordKeyRepeatsTheCharacters) {
  uint8_t key[16];
  // Five characters repeat to fill 16 bytes: three whole copies make 15, and the last byte is the
  // "a" of a fourth.
  PasswordKey("abcde", key);
  EXPECT_EQ(0, std::memcmp(key, "abcdeabcdeabcdea", 16));
  PasswordKey("0123456789abcdefXYZ", key);  // longer than a key: cut
  EXPECT_EQ(0, std::memcmp(key, "0123456789abcdef", 16));
}

TEST(AesBlockTest, AuthdataGivesBackTheSessionKey) {
  uint8_t serverAuth[16], passwordKey[16], localKey[16], authdata[16], sessionKey[16], expected[16];
  // Two distinct, fixed byte patterns, so a mix-up between the server value and the local key
  // would change the result.
  for (int i = 0; i < 16; ++i) {
    serverAuth[i] = static_cast<uint8_t>(i * 7);
    localKey[i] = static_cast<uint8_t>(0xA0 + i);
  }
  PasswordKey("secret", passwordKey);
  ASSERT_TRUE(ComputeAuthdata(serverAuth, passwordKey, localKey, authdata));
  ASSERT_TRUE(SessionKeyFromAuthdata(authdata, localKey, sessionKey));
  // The reference session key is the server value encrypted under the password key, computed
  // directly here.
  ASSERT_TRUE(AesEncryptBlock(passwordKey, serverAuth, expected));
  EXPECT_EQ(0, std::memcmp(sessionKey, expected, 16));
  EXPECT_NE(0, std::memcmp(authdata, expected, 16));  // the stored value is not the key
}

}  // namespace
