/*
 * Tests fragment sizes and headers, the refused cases, and the joiner's show rules. Frames are cut
 * with FragmentVideoFrame and fed to Receive, sometimes with fragments dropped.
 */
#include "video/video_packet.h"

#include <gtest/gtest.h>

namespace {

// The bytes depend on the seed, so frames with different numbers differ and a mix-up shows in the
// Frame() comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

TEST(FragmentVideoFrame, AKeyFrameOf1200BytesIn548ByteDatagrams) {
  const std::vector<uint8_t> frame = Bytes(1200, 3);
  const auto packets = FragmentVideoFrame(9, true, 0x12345, frame.data(), frame.size(), 548);
  ASSERT_EQ(3u, packets.size());
  const size_t sizes[] = {540, 540, 120};
  // The third index is 2 with the last-fragment bit set: 0x82.
  const uint8_t indexes[] = {0x00, 0x01, 0x82};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(8 + sizes[i], packets[i].size()) << i;
    const std::vector<uint8_t> header(packets[i].begin(), packets[i].begin() + 8);
    EXPECT_EQ((std::vector<uint8_t>{0x7E, 0, 0, 9, 1, indexes[i], 0x23, 0x45}), header) << i;
  }
  EXPECT_EQ(frame.back(), packets[2].back());
}

TEST(FragmentVideoFrame, RefusesWhatCannotBeSent) {
  const std::vector<uint8_t> frame = Bytes(2000, 1);
  EXPECT_TRUE(FragmentVideoFrame(0, false, 0, frame.data(), 0, 548).empty());
  // A datagram of 8 bytes is all header; one of 20 leaves 12 bytes, and 2000 bytes need 167
  // fragments, more than 128.
  EXPECT_TRUE(FragmentVideoFrame(0, false, 0, frame.data(), frame.size(), 8).empty());
  EXPECT_TRUE(FragmentVideoFrame(0, false, 0, frame.data(), frame.size(), 20).empty());  // 167 fragments
  // 2000 bytes fit one datagram of 2008 bytes exactly.
  EXPECT_EQ(1u, FragmentVideoFrame(0, false, 0, frame.data(), frame.size(), 2008).size());
}

// Sends frames through a joiner, dropping the listed fragments, and
// returns which frame numbers were shown.
struct Sent {
  uint8_t number;
  bool key;
  std::vector<int> dropped;  // fragment indexes that never arrive
};
// Records a number only on kShow, after checking the joined bytes and the key flag against what
// was sent.
std::vector<int> Shown(const std::vector<Sent>& frames) {
  VideoFrameJoiner joiner;
  std::vector<int> shown;
  for (const Sent& s : frames) {
    const std::vector<uint8_t> frame = Bytes(1200, s.number);
    const auto packets = FragmentVideoFrame(s.number, s.key, 0, frame.data(), frame.size(), 548);
    for (size_t i = 0; i < packets.size(); ++i) {
      if (std::find(s.dropped.begin(), s.dropped.end(), static_cast<int>(i)) != s.dropped.end()) continue;
      if (joiner.Receive(packets[i].data(), packets[i].size()) == VideoFrameJoiner::Result::kShow) {
        EXPECT_EQ(frame, joiner.Frame());
        EXPECT_EQ(s.key, joiner.FrameIsKey());
        shown.push_back(s.number);
      }
    }
  }
  return shown;
}

// With fragment 0 of key frame 1 lost, its other fragments find nothing being joined. A frame lost
// whole leaves the expectation on its number, so every later frame is hidden.
TEST(VideoFrameJoiner, ShowsOnlyAfterACompleteKeyFrameAndAcrossTheWrap) {
  struct Case {
    const char* name;
    std::vector<Sent> frames;
    std::vector<int> shown;
  } cases[] = {
      {"key then inter", {{7, true, {}}, {8, false, {}}, {9, false, {}}}, {7, 8, 9}},
      {"nothing before a key frame", {{7, false, {}}, {8, false, {}}, {9, true, {}}, {10, false, {}}}, {9, 10}},
      {"a lost middle fragment freezes until the next key frame",
       {{6, true, {}}, {7, false, {1}}, {8, false, {}}, {9, false, {}}, {10, true, {}}, {11, false, {}}},
       {6, 10, 11}},
      {"a lost key frame", {{1, true, {0}}, {2, false, {}}, {3, true, {}}}, {3}},
      {"255 to 0", {{254, true, {}}, {255, false, {}}, {0, false, {}}, {1, false, {}}}, {254, 255, 0, 1}},
      {"a whole lost frame", {{4, true, {}}, {5, false, {0, 1, 2}}, {6, false, {}}}, {4}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, Shown(c.frames)) << c.name;
}

TEST(VideoFrameJoiner, IgnoresShortStrayAndOversizedPackets) {
  VideoFrameJoiner joiner;
  const uint8_t headerOnly[] = {0x7E, 0, 0, 1, 1, 0x80, 0, 0};
  // Exactly 8 bytes means no data, which is ignored.
  EXPECT_EQ(VideoFrameJoiner::Result::kIgnored, joiner.Receive(headerOnly, sizeof headerOnly));
  const uint8_t stray[] = {0x7E, 0, 0, 1, 1, 0x83, 0, 0, 5};  // fragment 3 of nothing
  // Fragment 3 arrives while no frame is being joined.
  EXPECT_EQ(VideoFrameJoiner::Result::kIgnored, joiner.Receive(stray, sizeof stray));
  // 127 fragments of 600 bytes exceed the 64000-byte frame.
  std::vector<uint8_t> packet(8 + 600, 1);
  packet[0] = 0x7E;
  VideoFrameJoiner::Result last = VideoFrameJoiner::Result::kPending;
  // After 106 fragments, 63600 bytes are held; fragment 106 would make 64200, so it is refused and
  // the loop stops there.
  for (int i = 0; i < 127 && last != VideoFrameJoiner::Result::kIgnored; ++i) {
    packet[5] = static_cast<uint8_t>(i);
    last = joiner.Receive(packet.data(), packet.size());
  }
  EXPECT_EQ(VideoFrameJoiner::Result::kIgnored, last);
}

}  // namespace
