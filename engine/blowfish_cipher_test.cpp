/*
 * Checks BlowfishCipher against the published ECB test vectors in both directions. It also checks
 * that identical blocks encipher identically, and that bad keys and partial blocks are refused.
 */
#include "engine/blowfish_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  // Two hex digits at a time; a trailing odd digit is dropped.
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The published ECB vectors: 8-byte keys, and one of the variable-length
// key set (16 bytes, the length the directory uses).
TEST(BlowfishCipherTest, PublishedEcbVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
  };
  // Each case builds a fresh cipher, enciphers one block in place, then deciphers it back to the
  // plaintext.
  for (const Case& c : cases) {
    const std::vector<uint8_t> key = Hex(c.key);
    BlowfishCipher cipher(key.data(), key.size());
    ASSERT_TRUE(cipher.ok()) << c.key;
    std::vector<uint8_t> block = Hex(c.plain);
    ASSERT_TRUE(cipher.Encipher(block.data(), block.size()));
    EXPECT_EQ(block, Hex(c.cipher)) << c.key;
    ASSERT_TRUE(cipher.Decipher(block.data(), block.size()));
    EXPECT_EQ(block, Hex(c.plain)) << c.key;
  }
}

TEST(BlowfishCipherTest, EachBlockStandsAlone) {
  const std::vector<uint8_t> key = Hex("0000000000000000");
  BlowfishCipher cipher(key.data(), key.size());
  // Three identical 8-byte blocks in one call.
  std::vector<uint8_t> blocks(24, 0);
  ASSERT_TRUE(cipher.Encipher(blocks.data(), blocks.size()));
  for (size_t at = 0; at < blocks.size(); at += 8) {
    // ECB chains nothing, so every block must equal the single-block result of the first published
    // case.
    EXPECT_EQ(std::vector<uint8_t>(blocks.begin() + at, blocks.begin() + at + 8), Hex("4EF997456198DD78"));
  }
}

TEST(BlowfishCipherTest, RefusesBadKeysAndPartialBlocks) {
  // Sixty bytes, so the 57-byte case reads inside the array.
  const uint8_t key[60] = {};
  // Lengths 3 and 57 lie just outside the accepted 4 to 56 bytes.
  EXPECT_FALSE(BlowfishCipher(key, 3).ok());
  EXPECT_FALSE(BlowfishCipher(key, 57).ok());
  EXPECT_FALSE(BlowfishCipher(nullptr, 16).ok());
  BlowfishCipher cipher(key, 16);
  uint8_t data[12] = {};
  // Twelve bytes is not a multiple of the 8-byte block, so the call fails; 8 bytes succeeds.
  EXPECT_FALSE(cipher.Encipher(data, sizeof data));
  EXPECT_TRUE(cipher.Encipher(data, 8));
}

}  // namespace
