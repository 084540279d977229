#include "audio/codec_g711.h"

#include <gtest/gtest.h>

namespace {

struct G711Case {
  int16_t sample;
  uint8_t aLaw;
  uint8_t muLaw;
};

// Worked by hand from the coding rules: A-law divides by 8 toward zero, so
// -1 to -7 code as positive zero; mu-law shifts right by 2, so -1 stays
// negative.
constexpr G711Case kCases[] = {
    {0, 0xD5, 0xFF},      {7, 0xD5, 0xFE},      {-7, 0xD5, 0x7E},     {-1, 0xD5, 0x7E},
    {-8, 0x55, 0x7E},     {16, 0xD4, 0xFD},     {-16, 0x54, 0x7D},    {255, 0xDA, 0xE7},
    {256, 0xC5, 0xE7},    {1000, 0xFA, 0xCE},   {-1000, 0x7A, 0x4E},  {4096, 0x85, 0xAF},
    {32124, 0xAA, 0x80},  {32767, 0xAA, 0x80},  {-32767, 0x2A, 0x00}, {-32768, 0x2A, 0x00},
};

TEST(G711, CodesSamplesByTheRules) {
  for (const G711Case& c : kCases) {
    EXPECT_EQ(LinearToALaw(c.sample), c.aLaw) << c.sample;
    EXPECT_EQ(LinearToMuLaw(c.sample), c.muLaw) << c.sample;
  }
}

TEST(G711, DecodesToTheMiddleOfEachStep) {
  EXPECT_EQ(ALawToLinear(0xD5), 8);
  EXPECT_EQ(ALawToLinear(0x55), -8);
  EXPECT_EQ(ALawToLinear(0xAA), 32256);
  EXPECT_EQ(ALawToLinear(0x2A), -32256);
  EXPECT_EQ(ALawToLinear(0xFA), 1008);
  EXPECT_EQ(MuLawToLinear(0xFF), 0);
  EXPECT_EQ(MuLawToLinear(0x7F), 0);
  EXPECT_EQ(MuLawToLinear(0xFE), 8);
  EXPECT_EQ(MuLawToLinear(0x80), 32124);
  EXPECT_EQ(MuLawToLinear(0x00), -32124);
  EXPECT_EQ(MuLawToLinear(0xCE), 988);
}

// Every decoded value codes back to the code it came from (mu-law's negative
// zero aside), and coding is monotonic over the whole 16-bit range.
TEST(G711, DecodingAndCodingAreInverseAndOrdered) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(LinearToALaw(ALawToLinear(static_cast<uint8_t>(code))), code);
    if (code != 0x7F) {
      EXPECT_EQ(LinearToMuLaw(MuLawToLinear(static_cast<uint8_t>(code))), code);
    }
  }
  int lastA = ALawToLinear(LinearToALaw(-32768));
  int lastMu = MuLawToLinear(LinearToMuLaw(-32768));
  for (int s = -32767; s <= 32767; ++s) {
    const int a = ALawToLinear(LinearToALaw(static_cast<int16_t>(s)));
    const int mu = MuLawToLinear(LinearToMuLaw(static_cast<int16_t>(s)));
    ASSERT_GE(a, lastA) << s;
    ASSERT_GE(mu, lastMu) << s;
    lastA = a;
    lastMu = mu;
  }
}

}  // namespace
