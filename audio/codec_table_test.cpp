/*
 * Checks the table's arithmetic and the exact bytes of the wave format descriptions. It compares
 * whole byte strings for MS-GSM and A-law and reads the Truespeech and Speex extras field by
 * field. WaveFormat returns an empty vector when CodecWaveFormatBytes refuses, so a refusal shows
 * up as a size mismatch.
 */
#include "audio/codec_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint32_t U16At(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t U32At(const uint8_t* p) { return U16At(p) | (U16At(p + 2) << 16); }

std::vector<uint8_t> WaveFormat(int index) {
  std::vector<uint8_t> out(kCodecWaveFormatMaxBytes);
  const int n = CodecWaveFormatBytes(index, out.data(), static_cast<int>(out.size()));
  out.resize(n < 0 ? 0 : n);
  return out;
}

TEST(CodecTable, FrameSizesAgreeWithRatesAndDurations) {
  for (int i = 0; i < kCodecCount; ++i) {
    const CodecRow& row = *CodecRowAt(i);
    // Example: row 5 gives 32000 * 40 / 1000 * 2 = 2560 bytes of 16-bit PCM, which is also
    // kMaxPcmBytesPerFrame.
    EXPECT_EQ(row.pcmBytesPerFrame, static_cast<int>(row.sampleRate) * row.frameMs / 1000 * 2) << i;
    EXPECT_LE(row.codedBytesPerFrame, kMaxCodedBytesPerFrame);
    EXPECT_LE(row.pcmBytesPerFrame, kMaxPcmBytesPerFrame);
    // Row 9's rate is what its format has always declared; it is never used.
    if (i != 9) {
      // Adding frameMs / 2 rounds to nearest: row 0 gives 65020 / 40 = 1625.
      EXPECT_EQ(row.bytesPerSecond, static_cast<uint32_t>((row.codedBytesPerFrame * 1000 + row.frameMs / 2) / row.frameMs)) << i;
    }
  }
  EXPECT_EQ(CodecRowAt(-1), nullptr);
  EXPECT_EQ(CodecRowAt(12), nullptr);
}

TEST(CodecWaveFormat, MsGsmDescribesTwoFramesPerBlock) {
  // Read as little-endian: tag 0x31, one channel, 0x1F40 = 8000 per second, 0x0659 = 1625 bytes
  // per second, block 65, 0 bits per sample, then 2 extra bytes holding 0x0140 = 320 samples per
  // block.
  const std::vector<uint8_t> expected = {0x31, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x59, 0x06, 0, 0, 65, 0, 0, 0, 2, 0, 0x40, 0x01};
  EXPECT_EQ(WaveFormat(0), expected);
}

TEST(CodecWaveFormat, G711AndTaglessRowsHaveNoExtraBytes) {
  const std::vector<uint8_t> aLaw = {6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 160, 0, 8, 0, 0, 0};
  EXPECT_EQ(WaveFormat(10), aLaw);
  EXPECT_EQ(WaveFormat(11)[0], 7);
  for (int index : {8, 9}) {
    const std::vector<uint8_t> f = WaveFormat(index);
    ASSERT_EQ(f.size(), 18u);
    EXPECT_EQ(U16At(f.data()), 0u);
    // Offset 16 is the extra size, so these rows end after the 18 common bytes.
    EXPECT_EQ(U16At(f.data() + 16), 0u);
  }
}

TEST(CodecWaveFormat, TruespeechAndG7231CarryTheirExtraBytes) {
  const std::vector<uint8_t> ts = WaveFormat(1);
  ASSERT_EQ(ts.size(), 18u + 32);
  // Offset 14 is bits per sample; offsets 18 and 20 are the first two extra words, the revision
  // and the samples per block.
  EXPECT_EQ(U16At(&ts[14]), 1u);
  EXPECT_EQ(U16At(&ts[18]), 1u);
  EXPECT_EQ(U16At(&ts[20]), 240u);
  EXPECT_EQ(WaveFormat(2).size(), 18u + 10);
}

struct SpeexHeaderCase {
  int index;
  uint32_t bitsPerSample, rate, mode, frameSize, framesPerPacket;
};

TEST(CodecWaveFormat, SpeexRowsCarryAStreamHeader) {
  constexpr SpeexHeaderCase kCases[] = {
      {3, 4, 8000, 0, 160, 1}, {4, 4, 16000, 1, 320, 1}, {5, 5, 32000, 2, 640, 2},
      {6, 9, 32000, 2, 640, 1}, {7, 2, 8000, 0, 160, 8},
  };
  for (const SpeexHeaderCase& c : kCases) {
    const std::vector<uint8_t> f = WaveFormat(c.index);
    ASSERT_EQ(f.size(), 18u + 114) << c.index;
    const CodecRow& row = *CodecRowAt(c.index);
    EXPECT_EQ(U16At(&f[0]), 0xA109u);
    EXPECT_EQ(U32At(&f[4]), c.rate);
    EXPECT_EQ(U32At(&f[8]), row.bytesPerSecond);
    EXPECT_EQ(U16At(&f[12]), static_cast<uint32_t>(row.codedBytesPerFrame));
    EXPECT_EQ(U16At(&f[14]), c.bitsPerSample);
    EXPECT_EQ(U16At(&f[16]), 114u);
    EXPECT_EQ(U16At(&f[18]), 1u);
    const uint8_t* h = &f[20];
    // The 8-byte name is padded with spaces and the 20-byte version field with zeros; the second
    // compare covers bytes 17 to 27, past the nine letters.
    EXPECT_EQ(0, std::memcmp(h, "Speex   speex-1.0\0\0\0", 20));
    EXPECT_EQ(0, std::memcmp(h + 17, "\0\0\0\0\0\0\0\0\0\0\0", 11));
    const uint32_t fields[13] = {1, 80, c.rate, c.mode, 4, 1, 0xFFFFFFFFu, c.frameSize, 0, c.framesPerPacket, 0, 0, 0};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(U32At(h + 28 + 4 * i), fields[i]) << c.index << " field " << i;
    // The 18 common bytes, the 2-byte leading word and the 80-byte header put the home page text
    // at offset 100; its last byte, 31 further on, must be zero.
    EXPECT_EQ(f[18 + 2 + 80 + 31], 0) << "home page text is terminated";
  }
}

TEST(CodecWaveFormat, RefusesBadIndexAndShortBuffer) {
  uint8_t out[kCodecWaveFormatMaxBytes];
  EXPECT_EQ(CodecWaveFormatBytes(12, out, sizeof out), -1);
  EXPECT_EQ(CodecWaveFormatBytes(-1, out, sizeof out), -1);
  // One byte short of the 132 that a Speex row needs.
  EXPECT_EQ(CodecWaveFormatBytes(3, out, 18 + 113), -1);
  EXPECT_EQ(CodecWaveFormatBytes(10, out, 18), 18);
  EXPECT_EQ(CodecWaveFormatBytes(0, nullptr, 100), -1);
}

}  // namespace
