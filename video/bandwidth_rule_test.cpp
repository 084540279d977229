/*
 * Checks ApplyBandwidthRule against a table of links, audio shares and call counts, including both
 * clamps and no video call, then AudioBitsPerSecond alone.
 */
#include "video/bandwidth_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(BandwidthRule, SharesTheLinkAmongVideoCalls) {
  const AudioShare speex{32, 4, 16000, 640};
  struct Case {
    const char* name;
    int maxKbps;
    AudioShare audio;
    int calls;
    int dataRate, frameRate;
  } cases[] = {
      {"one call on 100 kbit/s, clamped", 100, speex, 1, 6000, 10},
      {"two calls on 40 kbit/s", 40, {32, 8, 16000, 640}, 2, 1060, 5},
      {"no video call", 10, speex, 0, 6000, 10},
      {"a slow link, clamped low", 20, speex, 3, 500, 2},
      {"just below 3000", 40, {32, 8, 16000, 640}, 1, 2120, 5},
  };
  for (const Case& c : cases) {
    const VideoBudget b = ApplyBandwidthRule(c.maxKbps, c.audio, c.calls);
    EXPECT_EQ(c.dataRate, b.dataRate) << c.name;
    EXPECT_EQ(c.frameRate, b.frameRate) << c.name;
  }
  // (4 × 32 + 35) × 16000 × 16 / (640 × 4) = 16300; with eight frames (256 + 35) × 256000 / 5120 =
  // 14550.
  EXPECT_EQ(16300, AudioBitsPerSecond(speex));
  EXPECT_EQ(14550, AudioBitsPerSecond({32, 8, 16000, 640}));
}

}  // namespace
