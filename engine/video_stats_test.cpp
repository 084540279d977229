/*
 * Drives UpdateVideoStats with made-up packets and checks its counters, the last-packet fields,
 * the gap and quality values, and CountCompleteVideoFrame. Feed places frame, key and fragment at
 * bytes 3 to 5, where the statistics code reads them, and spaces the packets 50 ms apart. Each
 * record starts with received at 0, so its first packet only sets where counting starts.
 */
#include "engine/video_stats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Packet {
  uint8_t frame;
  uint8_t key;
  uint8_t fragment;  // index, bit 7 on the last
};

VideoStats Feed(const std::vector<Packet>& packets) {
  VideoStats stats;
  uint32_t now = 1000;
  for (const Packet& p : packets) {
    const uint8_t bytes[9] = {0x7E, 0, 0, p.frame, p.key, p.fragment, 0, 0, 0xAA};
    UpdateVideoStats(stats, bytes, sizeof bytes, now);
    now += 50;
  }
  return stats;
}

struct Case {
  const char* what;
  std::vector<Packet> packets;
  uint32_t lost, framesLost, keyFramesLost, duplicated, outOfOrder;
};

TEST(VideoStats, CountsLossOrderAndRepeatsPerPacket) {
  const Case cases[] = {
      {"whole frames in order", {{1, 1, 0}, {1, 1, 0x81}, {2, 0, 0x80}, {3, 0, 0x80}}, 0, 0, 0, 0, 0},
      {"frame numbers wrap without loss", {{254, 0, 0x80}, {255, 0, 0x80}, {0, 0, 0x80}, {1, 0, 0x80}}, 0, 0, 0, 0, 0},
      {"frame 7 loses fragment 1", {{6, 0, 0x80}, {7, 0, 0}, {7, 0, 0x82}, {8, 0, 0x80}}, 1, 1, 0, 0, 0},
      {"a key frame loses fragment 1", {{6, 0, 0x80}, {7, 1, 0}, {7, 1, 2}, {7, 1, 0x83}}, 1, 1, 1, 0, 0},
      {"a frame's start is lost", {{6, 0, 0x80}, {7, 0, 0x81}}, 1, 1, 0, 0, 0},
      {"a frame's end is lost", {{6, 0, 0}, {7, 0, 0x80}}, 0, 1, 0, 0, 0},
      {"a repeated packet", {{6, 0, 0}, {6, 0, 0}, {6, 0, 0x81}}, 0, 0, 0, 1, 0},
      {"a packet of an older frame", {{6, 0, 0x80}, {7, 0, 0x80}, {6, 0, 0x80}}, 0, 0, 0, 0, 1},
      {"an earlier fragment", {{6, 0, 0}, {6, 0, 2}, {6, 0, 1}}, 1, 1, 0, 0, 1},
      // The last fragment after a later index: never a negative loss.
      {"an earlier last fragment", {{6, 0, 0}, {6, 0, 1}, {6, 0, 5}, {6, 0, 0x83}}, 3, 1, 0, 0, 1},
  };
  // In the last case, fragment 5 arriving after 1 counts fragments 2 to 4 as lost (3) and frame 6
  // as one lost frame. Then 0x83 has index 3, which is below the expected 6, so it counts as out
  // of order and never as a negative loss.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VideoStats s = Feed(c.packets);
    EXPECT_EQ(s.received, c.packets.size());
    EXPECT_EQ(s.lost, c.lost);
    EXPECT_EQ(s.framesLost, c.framesLost);
    EXPECT_EQ(s.keyFramesLost, c.keyFramesLost);
    EXPECT_EQ(s.duplicated, c.duplicated);
    EXPECT_EQ(s.outOfOrder, c.outOfOrder);
  }
}

TEST(VideoStats, LastPacketFieldsAndGapsBetweenFrameEnds) {
  const VideoStats s = Feed({{3, 1, 0}, {3, 1, 0x81}, {4, 0, 0x80}, {5, 0, 0x80}});
  EXPECT_EQ(LastVideoFrame(s), 5);
  EXPECT_EQ(LastVideoFragment(s), 0x80);
  EXPECT_EQ(LastVideoKey(s), 0);
  // The tick is that of the fourth packet: 1000 plus three 50 ms steps, kept to 16 bits.
  EXPECT_EQ(LastVideoTime(s), static_cast<uint16_t>(1000 + 3 * 50));
  // Packets arrive every 50 ms: the gaps at frame ends are all 50.
  EXPECT_EQ(s.minGap, 50u);
  EXPECT_EQ(s.maxGap, 50u);
  EXPECT_EQ(s.maxJitter, 0u);
  // With no loss counted, the loss meter stays 0, so every quality test falls through to 5.
  EXPECT_EQ(s.quality, 5u);
  EXPECT_GT(s.bytesMeter.accumulator + s.bytesMeter.value, 0u);
}

TEST(VideoStats, ManyLossesLowerTheQuality) {
  std::vector<Packet> packets;
  for (int frame = 1; frame <= 40; ++frame) {
    packets.push_back({static_cast<uint8_t>(frame), 0, 0});
    // Fragment 0 of the next frame follows a last fragment (0x82), so no loss is counted there.
    // Only the skip from 0 to 2 inside each frame is lost, one fragment per frame.
    packets.push_back({static_cast<uint8_t>(frame), 0, 0x82});  // fragment 1 lost every time
  }
  const VideoStats s = Feed(packets);
  EXPECT_EQ(s.lost, 40u);
  EXPECT_EQ(s.framesLost, 40u);
  EXPECT_LE(s.quality, 2u);
}

TEST(VideoStats, CompleteFramesAreCountedApart) {
  VideoStats s;
  CountCompleteVideoFrame(s, true);
  CountCompleteVideoFrame(s, false);
  EXPECT_EQ(s.framesOk, 2u);
  EXPECT_EQ(s.keyFramesOk, 1u);
}

}  // namespace
