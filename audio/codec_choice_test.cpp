/*
 * Checks codec negotiation against table cases with stub usability and then the real probe. It
 * also checks the own mask, the fallback of the preferred codec and the preferences list.
 */
#include "audio/codec_choice.h"

#include <gtest/gtest.h>

#include "audio/codec_coder.h"

namespace {

// Stubs for ChooseCodec's usable parameter; they only decide whether the peer's own preference is
// taken.
bool AllUsable(int) { return true; }
bool NoneUsable(int) { return false; }

struct ChoiceCase {
  const char* what;
  bool offered;
  CodecOffer offer;
  uint32_t ownMask;
  int ownPreferred;
  bool (*usable)(int);
  int expected;
};

// Traced: in 'lowest common', 11 is not in 0x01FB, 0x0180 & 0x01FB leaves codecs 7 and 8, and own
// preference 4 is not among them, so the answer is 7. In 'peer's preference unusable here', 6 is
// refused and 4 is not in 0x0048, so the lowest common codec, 3, is chosen.
constexpr ChoiceCase kCases[] = {
    {"peer's preference is ours", true, {6, 0, 0x0040}, 0x01FB, 4, AllUsable, 6},
    {"G.711 only, not ours", true, {10, 0, 0x0C00}, 0x01FB, 4, AllUsable, -1},
    {"own preference in both", true, {10, 0, 0x0C18}, 0x01FB, 4, AllUsable, 4},
    {"no mask, takes codec 0", true, {10, 1, 0}, 0x01FA, 4, AllUsable, 0},
    {"no mask, no flags", true, {10, 0, 0}, 0x01FB, 4, AllUsable, -1},
    {"peer's preference unusable here", true, {6, 0, 0x0048}, 0x01FB, 4, NoneUsable, 3},
    {"lowest common", true, {11, 0, 0x0180}, 0x01FB, 4, AllUsable, 7},
    {"preference out of range", true, {40, 0, 0x0100}, 0x01FB, 4, AllUsable, 8},
    {"calling, own preference", false, {}, 0x01FB, 4, AllUsable, 4},
    {"calling, preference not offered", false, {}, 0x01F8, 1, AllUsable, 3},
    {"calling, empty mask", false, {}, 0, 4, AllUsable, 0},
};

TEST(ChooseCodec, FollowsTheOrderOfRules) {
  for (const ChoiceCase& c : kCases) {
    EXPECT_EQ(ChooseCodec(c.offered ? &c.offer : nullptr, c.ownMask, c.ownPreferred, c.usable), c.expected) << c.what;
  }
}

TEST(ChooseCodec, AsksTheProbeByDefault) {
  const CodecOffer offer{9, 0, 0x0209};
  // 9 is in this made-up own mask but never usable, so the own preference wins.
  EXPECT_EQ(ChooseCodec(&offer, 0x0209, 3), 3);
  const CodecOffer speex36{6, 0, 0x0040};
  // 6 lies in the low-rate mask and the probe finds it usable, so the peer's preference is taken
  // at once.
  EXPECT_EQ(ChooseCodec(&speex36, kLowRateOwnCodecMask, 4), 6);
}

TEST(OwnCodecMask, DependsOnTheRateAndDropsUnusableCodecs) {
  // Codec 1 has no coder here, so it never stays in the mask.
  EXPECT_EQ(OwnCodecMask(100), kLowRateOwnCodecMask & ~0x2u);
  EXPECT_EQ(OwnCodecMask(199), kLowRateOwnCodecMask & ~0x2u);
  // 200 is the lowest rate that gets the full set.
  EXPECT_EQ(OwnCodecMask(200), kInitialOwnCodecMask & ~0x2u);
  // Bits 2 and 9 are not in 0x0DFB, so they stay out whatever the probe says.
  EXPECT_EQ(OwnCodecMask(200) & ((1u << 2) | (1u << 9)), 0u);
}

TEST(UsablePreferredCodec, FallsBackToZeroForUnusableCodecs) {
  EXPECT_EQ(UsablePreferredCodec(4), 4);
  EXPECT_EQ(UsablePreferredCodec(9), 0);
  EXPECT_EQ(UsablePreferredCodec(1), 0);
  // 38 % 32 = 6.
  EXPECT_EQ(UsablePreferredCodec(32 + 6), 6);
  EXPECT_EQ(UsablePreferredCodec(20), 0);
}

TEST(CodecListEntries, ShowsUsableCodecsButNeverG723OrG729) {
  const std::vector<CodecListEntry> entries = CodecListEntries();
  std::vector<int> indices;
  for (const CodecListEntry& e : entries) {
    indices.push_back(e.index);
    EXPECT_EQ(e.name, CodecRowAt(e.index)->name);
  }
  // 1, 2 and 9 are absent because MakeCoder has no coder for them, and the entries come in index
  // order.
  EXPECT_EQ(indices, (std::vector<int>{0, 3, 4, 5, 6, 7, 8, 10, 11}));
}

}  // namespace
