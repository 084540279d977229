/*
 * Checks the header's byte layout and its round trip, the frames-per-packet rule at the edges of
 * each branch, and sample counts taken from the codec table.
 */
#include "audio/audio_packet.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(AudioPacket, HeaderIsSevenBigEndianBytes) {
  uint8_t bytes[kAudioHeaderBytes];
  AudioHeader header;
  header.codec = 4;
  header.sequence = 0xfffe;
  header.captureClock = 0x1234;
  WriteAudioHeader(bytes, header);
  const uint8_t expected[] = {4, 0, 0, 0xff, 0xfe, 0x12, 0x34};
  EXPECT_EQ(0, memcmp(bytes, expected, sizeof expected));

  // 0x44 AND 0x3f is 4, so the codec still reads as 4.
  bytes[0] = 0x44;  // high bits are not part of the codec
  AudioHeader back;
  ASSERT_EQ(ReadAudioHeader(bytes, 7, &back), 0);
  EXPECT_EQ(back.codec, 4);
  EXPECT_EQ(back.sequence, 0xfffe);
  EXPECT_EQ(back.captureClock, 0x1234);
  EXPECT_EQ(ReadAudioHeader(bytes, 6, &back), -1);
}

TEST(AudioPacket, FramesPerPacketRule) {
  struct Case {
    uint32_t kbps;
    int codec;
    int slots;
    int frames;
  };
  // Edges: 400 kbps is not above 400 and takes the slot rule; 50 kbps still uses the low-rate
  // table; 51 kbps with 12 slots reaches the last branch; 0 slots counts as one.
  const Case cases[] = {
      {500, 4, 1, 1},   {401, 7, 9, 1},   {400, 4, 1, 2},   {40, 4, 1, 8},  {50, 7, 1, 2},   {8, 0, 5, 4},
      {100, 3, 0, 2},   {100, 10, 1, 1},  {100, 5, 1, 1},   {100, 8, 2, 4}, {100, 11, 2, 2}, {100, 9, 2, 2},
      {100, 3, 3, 8},   {100, 6, 4, 4},   {100, 7, 3, 2},   {100, 1, 4, 4}, {100, 4, 5, 8},  {100, 6, 7, 6},
      {100, 7, 5, 3},   {51, 2, 12, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FramesPerPacket(c.kbps, c.codec, c.slots), c.frames) << c.kbps << " " << c.codec << " " << c.slots;
  }
}

TEST(AudioPacket, PacketSamplesAt32000) {
  EXPECT_EQ(PacketSamples(3, 4), 2560);
  EXPECT_EQ(PacketSamples(4, 2), 1280);
  EXPECT_EQ(PacketSamples(5, 1), 1280);
  EXPECT_EQ(PacketSamples(0, 1), 1280);
  // Eight frames of codec 7 are the 40960 samples of the largest packet.
  EXPECT_EQ(PacketSamples(7, 8), kMaxPacketSamples);
  EXPECT_EQ(kMaxPacketSamples, 40960);
  EXPECT_EQ(PacketSamples(12, 1), -1);
  EXPECT_EQ(PacketSamples(-1, 1), -1);
}

}  // namespace
