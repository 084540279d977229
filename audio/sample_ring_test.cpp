/*
 * Exercises SampleRing, a ring of int16 samples addressed by a 32-bit stream position. Append adds
 * at the end, Advance moves the base forward and drops what lies before it, and ReadAt and MixAt
 * use held samples without consuming them. The tests pin down the edge cases: a ring of capacity n
 * holds n - 1, and input longer than the free room is cut rather than refused. A position of 0
 * means the base, positions behind the base are moved up to it, and stream time wraps at 2^32.
 */
#include "audio/sample_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Returns n consecutive values from start, so each sample's value tells where it came from;
// Ramp(6) is 1..6.
std::vector<int16_t> Ramp(int n, int start = 1) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), static_cast<int16_t>(start));
  return v;
}

TEST(SampleRing, AppendReadAndAdvanceAcrossTheWrap) {
  SampleRing ring(10);  // holds 9
  const auto first = Ramp(6);
  ASSERT_EQ(ring.Append(first.data(), 6), 0);
  ring.Advance(4);  // drops 1..4
  EXPECT_EQ(ring.Fill(), 2);
  EXPECT_EQ(ring.base(), 4u);
  const auto second = Ramp(7, 7);  // wraps the write index
  ASSERT_EQ(ring.Append(second.data(), 7), 0);
  EXPECT_EQ(ring.Fill(), 9);

  uint32_t pos = 5;
  int16_t out[8] = {};
  // Samples 1..6 sat at positions 0..5, so after the advance position 5 holds 6, and the next
  // eight reads run through 13 across the wrap; pos stays 5 because it is not behind the base.
  ASSERT_EQ(ring.ReadAt(pos, out, 8), 0);
  EXPECT_EQ(pos, 5u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 6 + i) << i;
  EXPECT_EQ(ring.Fill(), 9) << "reading consumes nothing";
}

TEST(SampleRing, FullRingRefusesAndLongInputIsCutNotOverrun) {
  SampleRing ring(100);
  const auto longer = Ramp(250);
  // Also into an empty ring, where a plain copy would run past the buffer.
  ASSERT_EQ(ring.Append(longer.data(), 250), 0);
  // One slot of the 100 stays free, so 99 of the 250 are kept and the rest are dropped.
  EXPECT_EQ(ring.Fill(), 99);
  EXPECT_EQ(ring.Append(longer.data(), 1), -1);
  ring.Advance(10);
  ASSERT_EQ(ring.Append(longer.data(), 250), 0);
  EXPECT_EQ(ring.Fill(), 99);
  uint32_t pos = 0;
  int16_t out[99];
  ASSERT_EQ(ring.ReadAt(pos, out, 99), 0);
  // Reading from position 0 starts at base 10, whose sample is the eleventh value.
  EXPECT_EQ(out[0], 11);
  EXPECT_EQ(out[88], 99);
  EXPECT_EQ(out[89], 1) << "the second append follows the first";
}

TEST(SampleRing, ReadAtMovesEarlyPositionsToBaseAndRefusesShortData) {
  SampleRing ring(1000);
  const auto data = Ramp(300);
  ring.Append(data.data(), 300);
  ring.Advance(1000);  // base 1000, nothing held
  EXPECT_EQ(ring.Fill(), 0);
  ring.Append(data.data(), 300);

  struct Case {
    uint32_t position;
    int n;
    int result;
    uint32_t positionAfter;
  };
  // The distance from the base behaves as a signed 32-bit difference: 1000u - 0x7fffffffu is
  // 2147484649, which is 2^31 + 1 ahead and so counts as 2^31 - 1 behind; 1000 + 2^31 is exactly
  // 2^31 ahead, which is negative too.
  const Case cases[] = {
      {0, 10, 0, 1000},             // 0 means the base
      {999, 10, 0, 1000},           // behind the base
      {1000u - 0x7fffffffu, 10, 0, 1000},  // far behind, still behind
      {1100, 200, 0, 1100},         // exactly the rest
      {1100, 201, -1, 1100},
      {1300, 1, -1, 1300},
      {1000u + 0x80000000u, 1, 0, 1000},  // 2^31 ahead counts as behind
  };
  int16_t out[300];
  for (const Case& c : cases) {
    uint32_t pos = c.position;
    EXPECT_EQ(ring.ReadAt(pos, out, c.n), c.result) << c.position << " " << c.n;
    EXPECT_EQ(pos, c.positionAfter) << c.position;
  }
  uint32_t pos = 1250;
  ASSERT_EQ(ring.ReadAt(pos, out, 5), 0);
  // Position 1250 is 250 past the base, so it holds the 251st value of the second append.
  EXPECT_EQ(out[0], 251);
}

TEST(SampleRing, MixAtAddsWhatIsHeldWithSaturation) {
  SampleRing ring(100);
  const int16_t held[] = {30000, -30000, 100, 5};
  ring.Advance(40);
  ring.Append(held, 4);
  int16_t mix[6] = {10000, -10000, 1, 1, 7, 7};
  // Six samples are asked for and only four are held, yet the call succeeds; the sums saturate, so
  // 10000 + 30000 clips to 32767 and -10000 - 30000 clips to -32768.
  EXPECT_EQ(ring.MixAt(40, mix, 6), 0);
  EXPECT_EQ(mix[0], 32767);
  EXPECT_EQ(mix[1], -32768);
  EXPECT_EQ(mix[2], 101);
  EXPECT_EQ(mix[3], 6);
  EXPECT_EQ(mix[4], 7) << "only what is held is added";
  int16_t more[2] = {1, 1};
  EXPECT_EQ(ring.MixAt(42, more, 2), 0);
  EXPECT_EQ(more[0], 101);
  // Nothing is held at 44, the end of what was appended, so MixAt refuses.
  EXPECT_EQ(ring.MixAt(44, more, 2), -1);
  EXPECT_EQ(ring.MixAt(0, more, 1), 0) << "0 means the base";
  EXPECT_EQ(more[0], 30101);
}

TEST(SampleRing, AdvanceBeyondTheEndEmptiesAndStreamTimeWraps) {
  SampleRing ring(64);
  const auto data = Ramp(20);
  // Starting the base 16 short of 2^32 makes the 20 appended samples run past the wrap, up to
  // position 3.
  ring.Advance(0xfffffff0u);
  ring.Append(data.data(), 20);
  ring.Advance(0xfffffffau);  // 10 later
  EXPECT_EQ(ring.Fill(), 10);
  uint32_t pos = 2;  // 18 after the old base, past the wrap of stream time
  int16_t out[2];
  ASSERT_EQ(ring.ReadAt(pos, out, 2), 0);
  EXPECT_EQ(out[0], 19);
  // Advancing past everything held empties the ring and sets the base to the new position.
  ring.Advance(500);
  EXPECT_EQ(ring.Fill(), 0);
  EXPECT_EQ(ring.base(), 500u);
  ring.Append(data.data(), 3);
  ring.Resize(32);
  EXPECT_EQ(ring.Fill(), 0);
  EXPECT_EQ(ring.capacity(), 32);
  ring.Clear();
  EXPECT_EQ(ring.base(), 0u);
}

}  // namespace
