/*
 * Checks the token codec against fixed compression cases, the output limit, raw peer bytes
 * including broken marker pairs, and random round trips. The helpers Compressed and Expanded turn
 * results into byte vectors so that cases compare as lists.
 */
#include "engine/rtf_tokens.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compressed(std::string_view text, size_t limit = 500) {
  std::string out;
  // A failed compression is reported with its text. The partial output is still returned, so the
  // caller's comparison fails as well.
  EXPECT_GE(CompressRtf(text, &out, limit), 0) << text;
  return Bytes(out.begin(), out.end());
}

std::string Expanded(const Bytes& bytes) { return ExpandRtf(bytes.data(), bytes.size()); }

TEST(RtfTokensTest, CompressionTakesTheLongestTokenAtEachPosition) {
  struct Case {
    const char* text;
    Bytes expected;
  };
  // In the "\cf9\cf10" case the table has no "\cf10", so "\cf1" (index 48) is the longest match
  // and the "0" stays literal. Likewise, "\deflang2052" gives "\deflang" (4) and then four literal
  // digits.
  const Case cases[] = {
      {"{\\rtf1\\ansi", {0, 0, 0, 2}},
      {"\\fs20", {0, 36}},                 // not "\fs" and then "20"
      {"\\fs2", {0, 32, '2'}},             // no whole token beyond "\fs"
      {"\\ansicpg1252\\ansi", {0, 1, 0, 2}},
      {"\\deflang1033\\deflang2052", {0, 3, 0, 4, '2', '0', '5', '2'}},
      {"\\par \\par}", {0, 30, 0, 31, '}'}},
      {"\\b0\\b \\i0\\i", {0, 40, 0, 41, ' ', 0, 42, 0, 43}},
      {"\\ulnone\\ul", {0, 44, 0, 45}},
      {"Times New Roman;Arial", {0, 21, 'A', 'r', 'i', 'a', 'l'}},
      {"\\cf9\\cf10", {0, 56, 0, 48, '0'}},
      {"plain words", {'p', 'l', 'a', 'i', 'n', ' ', 'w', 'o', 'r', 'd', 's'}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Compressed(c.text), c.expected) << c.text;
}

TEST(RtfTokensTest, TextEndsAtItsFirstZeroByte) {
  EXPECT_EQ(Compressed(std::string_view("ab\0\\par", 7)), (Bytes{'a', 'b'}));
}

TEST(RtfTokensTest, CompressionRefusesWhatExceedsTheLimit) {
  std::string out;
  // 500 one-byte characters fill the limit exactly, and a 501st character makes the result -1.
  EXPECT_EQ(CompressRtf(std::string(500, 'x'), &out, 500), 500);
  EXPECT_EQ(CompressRtf(std::string(501, 'x'), &out, 500), -1);
  std::string tokens;
  for (int i = 0; i < 250; ++i) tokens += "\\par";
  // 250 four-character "\par" tokens compress to 2 bytes each, 500 bytes in total, so one more
  // literal character crosses the limit.
  EXPECT_EQ(CompressRtf(tokens, &out, 500), 500);
  EXPECT_EQ(CompressRtf(tokens + "x", &out, 500), -1);
  // Long raw text that shrinks under the limit is fine.
  std::string shrinking;
  for (int i = 0; i < 100; ++i) shrinking += "\\ansicpg1252";
  // 100 copies of the 12-character "\ansicpg1252" make 1200 characters of input but only 200 bytes
  // of output.
  EXPECT_EQ(CompressRtf(shrinking, &out, 500), 200);
}

TEST(RtfTokensTest, ExpansionOfPeerData) {
  struct Case {
    const char* name;
    Bytes data;
    std::string expected;
  };
  // In "marker then marker" the second zero byte is read as index 0, which gives "{\rtf1".
  const Case cases[] = {
      {"tokens", {0, 0, 0, 2}, "{\\rtf1\\ansi"},
      {"last index", {0, 56}, "\\cf9"},
      {"index 57 is outside", {0, 57, 'a'}, "a"},
      {"index 60 becomes nothing", {0, 0x3c}, ""},
      {"index 255", {'x', 0, 255, 'y'}, "xy"},
      {"marker as the last byte", {'a', 'b', 0}, "ab"},
      {"lone marker", {0}, ""},
      {"marker then marker", {0, 0, 0}, "{\\rtf1"},
      {"high bytes copied", {0xe4, 0x80, 0xff}, "\xe4\x80\xff"},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    // Exactly sized heap copies: a read past the end is caught by the
    // sanitizer build.
    auto copy = std::make_unique<uint8_t[]>(c.data.size());
    std::copy(c.data.begin(), c.data.end(), copy.get());
    EXPECT_EQ(ExpandRtf(copy.get(), c.data.size()), c.expected) << c.name;
  }
  // A null pointer yields empty text whatever length comes with it.
  EXPECT_EQ(ExpandRtf(nullptr, 5), "");
}

TEST(RtfTokensTest, ExpandingCompressedTextGivesTheTextBack) {
  const std::string document =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}"
      "{\\f1\\fnil Courier New;}}{\\colortbl ;\\red255\\green0\\blue0;}\\viewkind4\\uc1\\pard"
      "\\cf1\\b\\f0\\fs20 Hello \\i world\\i0\\b0\\ulnone\\tab\\par }";
  EXPECT_EQ(Expanded(Compressed(document)), document);
  // The sample document must compress to under half its size.
  EXPECT_LT(Compressed(document).size(), document.size() / 2);

  // Random texts from the characters tokens are made of.
  const std::string alphabet = "\\{}; 0123456789abcdefilnprstuvwxyzTACNR";
  // The fixed seed makes every run use the same texts, so a failure can be reproduced.
  std::mt19937 random(5);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 120);
    for (int i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
    std::string out;
    // The limit of 1000 cannot be reached. Texts are under 120 characters, and no code is longer
    // than its token, because the shortest tokens ("\b", "\i") have two characters.
    ASSERT_GE(CompressRtf(text, &out, 1000), 0);
    ASSERT_EQ(ExpandRtf(reinterpret_cast<const uint8_t*>(out.data()), out.size()), text) << text;
  }
}

TEST(RtfTokensTest, TableHasFiftySevenTokens) {
  EXPECT_EQ(RtfToken(0), "{\\rtf1");
  EXPECT_EQ(RtfToken(30), "\\par ");
  EXPECT_EQ(RtfToken(56), "\\cf9");
  EXPECT_EQ(RtfToken(57), "");
  EXPECT_EQ(RtfToken(-1), "");
}

}  // namespace
