/*
 * Checks the Theora-to-VP3.1 header rewrite bit by bit on small packets, then runs the real
 * encoder and decoder together. The round trip checks picture quality, that only the first frame
 * is a key frame, that a restart gives a key frame a fresh decoder can join, and that the encoder
 * and decoder refuse bad input.
 */
#include "video/vp31_codec.h"

#include <gtest/gtest.h>

#include "video/test_pattern_camera.h"

namespace {

// The whole input byte is copied, its trailing zero bits included, so 12 payload bits follow 24
// header bits: 36 bits, which pad out to the five bytes expected below.
TEST(TheoraFrameToVp31, KeyFrameHeaderIsWidenedAndTheRestFollowsBitForBit) {
  // Theora key frame: 0 (data), 0 (key), quantiser 0b101010, 0 (one
  // quantiser), 000 (reserved), then payload bits 1 1 0 1 1.
  const uint8_t theora[] = {0b00101010, 0b00001101, 0b10000000};
  std::vector<uint8_t> vp31;
  ASSERT_EQ(0, TheoraFrameToVp31(theora, sizeof theora, &vp31));
  // 0 0 101010 | 00000000 | 00001 0 00 | 11011 (then padding)
  const std::vector<uint8_t> expected = {0b00101010, 0b00000000, 0b00001000, 0b11011000, 0b00000000};
  EXPECT_EQ(expected, vp31);
  EXPECT_TRUE(IsVp31KeyFrame(vp31.data(), vp31.size()));
}

// An inter header shrinks from 9 Theora bits to 8 VP3.1 bits, so the 15 payload bits shift left by
// one and 23 bits fill exactly three bytes.
TEST(TheoraFrameToVp31, InterFrameHeaderLosesTheTheoraBits) {
  // 0 (data), 1 (inter), 000111, 0, then payload 1010101 ...
  const uint8_t theora[] = {0b01000111, 0b01010101, 0b11110000};
  std::vector<uint8_t> vp31;
  ASSERT_EQ(0, TheoraFrameToVp31(theora, sizeof theora, &vp31));
  // 1 0 000111 | 1010101 1 | 1110000 (pad)
  const std::vector<uint8_t> expected = {0b10000111, 0b10101011, 0b11100000};
  EXPECT_EQ(expected, vp31);
  EXPECT_FALSE(IsVp31KeyFrame(vp31.data(), vp31.size()));
}

// Each case hits one refusal: fewer than two bytes, a set first bit (header packet), or a set
// ninth bit (more than one quantiser).
TEST(TheoraFrameToVp31, RefusesWhatIsNotACompatibleDataPacket) {
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x00}},
      {"header packet", {0x80, 0x74}},
      {"several quantisers", {0b00101010, 0b10000000}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    EXPECT_EQ(-1, TheoraFrameToVp31(c.packet.data(), c.packet.size(), &out)) << c.name;
  }
}

// The encoder sets a key frame interval it never reaches, so over 60 frames only frame 0 may come
// out as a key frame.
TEST(Vp31Codec, SixtyPatternFramesRoundTripAtAbout30DbOrBetter) {
  // 6000 bytes per second at 10 frames: what the bandwidth rule gives one
  // video call on a 100 kbit/s link.
  Vp31Encoder encoder;
  ASSERT_EQ(0, encoder.Start(6000, 10));
  Vp31Decoder decoder;
  ASSERT_EQ(0, decoder.Open(kVp31Fourcc, kQcifWidth, kQcifHeight));
  double worst = 99;
  double total = 0;
  int keyFrames = 0;
  for (uint32_t i = 0; i < 60; ++i) {
    VideoImage source;
    DrawTestPattern(i * 3, &source);  // 30 pictures per second thinned to 10
    std::vector<uint8_t> frame;
    bool key = false;
    ASSERT_EQ(0, encoder.Encode(source, &frame, &key)) << "frame " << i;
    ASSERT_FALSE(frame.empty()) << "frame " << i;
    EXPECT_EQ(i == 0, key) << "frame " << i;
    // The bool adds as 0 or 1.
    keyFrames += key;
    VideoImage decoded;
    ASSERT_EQ(0, decoder.Decode(frame.data(), frame.size(), &decoded)) << "frame " << i;
    const double psnr = LumaPsnr(source, decoded);
    worst = std::min(worst, psnr);
    total += psnr;
  }
  EXPECT_EQ(1, keyFrames);
  // The average must reach 30 dB, while single frames only need 25 dB.
  EXPECT_GE(total / 60, 30.0);
  // The rate control spends less on some frames, never ruinously less.
  EXPECT_GE(worst, 25.0);
}

// Restarting with a new data rate and frame rate must still yield a key frame.
TEST(Vp31Codec, RestartBeginsWithAKeyFrameTheDecoderCanJoinAt) {
  Vp31Encoder encoder;
  ASSERT_EQ(0, encoder.Start(4000, 10));
  std::vector<uint8_t> frame;
  bool key = false;
  VideoImage picture;
  for (uint32_t i = 0; i < 5; ++i) {
    DrawTestPattern(i, &picture);
    ASSERT_EQ(0, encoder.Encode(picture, &frame, &key));
  }
  // The fifth frame of an unbroken run must be an inter frame, so the key frame after the restart
  // comes from Start itself.
  EXPECT_FALSE(key);
  ASSERT_EQ(0, encoder.Start(2000, 5));
  DrawTestPattern(5, &picture);
  ASSERT_EQ(0, encoder.Encode(picture, &frame, &key));
  EXPECT_TRUE(key);
  // A receiver that saw nothing before decodes from here.
  Vp31Decoder decoder;
  ASSERT_EQ(0, decoder.Open(kVp31Fourcc, kQcifWidth, kQcifHeight));
  VideoImage decoded;
  ASSERT_EQ(0, decoder.Decode(frame.data(), frame.size(), &decoded));
  EXPECT_GE(LumaPsnr(picture, decoded), 30.0);
}

// Encode refuses before Start, and after Start refuses any size but QCIF.
TEST(Vp31Codec, EncoderRefusesWhenStoppedOrTheSizeIsWrong) {
  Vp31Encoder encoder;
  VideoImage picture;
  DrawTestPattern(0, &picture);
  std::vector<uint8_t> frame;
  bool key = false;
  EXPECT_EQ(-1, encoder.Encode(picture, &frame, &key));
  ASSERT_EQ(0, encoder.Start(4000, 10));
  VideoImage wrong;
  wrong.Resize(160, 120);
  EXPECT_EQ(-1, encoder.Encode(wrong, &frame, &key));
}

// Masking 0x2020 clears the case bit of bytes 0 and 1 only, so "vp31" matches "VP31", while VP30
// differs in byte 3. Sizes must lie between 16 and the maximum inclusive and be even.
TEST(Vp31Decoder, OnlyVp31AtBoundedSizesIsOpened) {
  struct Case {
    const char* name;
    uint32_t fourcc;
    int width, height;
    int result;
  } cases[] = {
      {"VP31 QCIF", kVp31Fourcc, 176, 144, 0},
      {"vp31 lower case", 0x31337076, 176, 144, 0},
      {"VP30", 0x30335056, 176, 144, -1},
      {"theora", 0x6f656874, 176, 144, -1},
      {"huge", kVp31Fourcc, 100000, 100000, -1},
      {"zero", kVp31Fourcc, 0, 0, -1},
      {"odd", kVp31Fourcc, 175, 144, -1},
      {"largest", kVp31Fourcc, kMaxDecodeWidth, kMaxDecodeHeight, 0},
  };
  for (const Case& c : cases) {
    Vp31Decoder decoder;
    EXPECT_EQ(c.result, decoder.Open(c.fourcc, c.width, c.height)) << c.name;
  }
}

TEST(Vp31Decoder, GarbageAndInterFramesWithoutAKeyFrameAreRefused) {
  Vp31Decoder decoder;
  ASSERT_EQ(0, decoder.Open(kVp31Fourcc, kQcifWidth, kQcifHeight));
  VideoImage picture;
  // The first byte 0x85 has its top bit set, marking an inter frame, and no key frame has come
  // before it.
  const uint8_t inter[] = {0x85, 0x12, 0x34, 0x56};
  EXPECT_EQ(-1, decoder.Decode(inter, sizeof inter, &picture));
  EXPECT_EQ(-1, decoder.Decode(inter, 0, &picture));
  // One byte over kMaxVideoFrameBytes is refused before the codec sees it.
  std::vector<uint8_t> huge(kMaxVideoFrameBytes + 1, 0);
  EXPECT_EQ(-1, decoder.Decode(huge.data(), huge.size(), &picture));
}

}  // namespace
