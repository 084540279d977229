/*
 * Tests the WAV parser and the file reader and writer. Byte images are built in memory from
 * little-endian helpers, chunk and RIFF wrappers, and a format description whose defaults are
 * 16-bit mono PCM at 32000. ParseWavImage is checked against images that must be refused and
 * images whose layout offsets are worked out by hand. The file tests write real files in a
 * temporary folder and check how WavWriter and WavReader agree on the header, on reads and skips,
 * and on formats the reader cannot deliver.
 */
#include "audio/wav_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "audio/audio_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as WAV stores it: 0x1234 becomes 0x34 then 0x12.
void Put16(Bytes* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
// Pushes the four bytes from lowest to highest, so 44 becomes 44, 0, 0, 0.
void Put32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length field defaults to the body size. An odd body gets one pad byte so the next chunk
// starts at an even offset. When a length is given no pad is added, which lets a chunk claim more
// bytes than it holds, as in the 200 and 0xFFFFFFF0 cases.
Bytes Chunk(const char* id, const Bytes& body, std::optional<uint32_t> length = std::nullopt) {
  Bytes out(id, id + 4);
  Put32(&out, length.value_or(static_cast<uint32_t>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 == 1 && !length) out.push_back(0);  // pad byte
  return out;
}

// The defaults agree with each other: 32000 samples times 2 bytes gives 64000 bytes per second,
// and blockAlign 2 is one 16-bit sample. cbSize is written only when set, and extra follows it.
struct Fmt {
  uint16_t tag = 1, channels = 1;
  uint32_t rate = 32000, bytesPerSecond = 64000;
  uint16_t blockAlign = 2, bits = 16;
  std::optional<uint16_t> cbSize;
  Bytes extra;
};

Bytes FmtBody(const Fmt& f) {
  Bytes b;
  Put16(&b, f.tag);
  Put16(&b, f.channels);
  Put32(&b, f.rate);
  Put32(&b, f.bytesPerSecond);
  Put16(&b, f.blockAlign);
  Put16(&b, f.bits);
  if (f.cbSize) Put16(&b, *f.cbSize);
  b.insert(b.end(), f.extra.begin(), f.extra.end());
  return b;
}

// By default the RIFF length counts the form plus all chunk bytes. Passing a length lets a test
// declare a RIFF shorter than its form, and passing a form tests a non-WAVE file.
Bytes Riff(const std::vector<Bytes>& chunks, std::optional<uint32_t> riffLength = std::nullopt,
           const char* form = "WAVE") {
  Bytes body(form, form + 4);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes out{'R', 'I', 'F', 'F'};
  Put32(&out, riffLength.value_or(static_cast<uint32_t>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Four 16-bit samples, 1 to 4, in 8 bytes.
const Bytes kSamples = {1, 0, 2, 0, 3, 0, 4, 0};

struct ParseCase {
  const char* name;
  Bytes image;
  int result;
};

// Each image differs from a valid fmt-plus-data image by one flaw, paired with the result code the
// parser must return.
std::vector<ParseCase> RefusedCases() {
  const Bytes fmt = Chunk("fmt ", FmtBody(Fmt{}));
  const Bytes data = Chunk("data", kSamples);
  Fmt zeroChannels;
  zeroChannels.channels = 0;
  Fmt badAlign;
  badAlign.blockAlign = 4;
  Fmt oddBits;
  oddBits.bits = 12;
  Fmt zeroRate;
  zeroRate.rate = 0;
  Fmt longCb;
  longCb.cbSize = 10;  // claims 10 extra bytes the chunk does not hold
  Fmt shortExtensible;
  shortExtensible.tag = kWavFormatExtensible;
  shortExtensible.cbSize = 0;
  Bytes shortFmt = FmtBody(Fmt{});
  // A 16-byte body cut to 14 loses the bits field.
  shortFmt.resize(14);
  return {
      {"empty", {}, kWavNotRiff},
      {"short header", {'R', 'I', 'F', 'F', 4, 0, 0, 0}, kWavNotRiff},
      {"not RIFF", {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, kWavNotRiff},
      {"not WAVE", Riff({fmt, data}, std::nullopt, "AVI "), kWavNotWave},
      {"RIFF length below 4", Riff({fmt, data}, 2), kWavNotWave},
      {"data before fmt", Riff({data, fmt}), kWavBadFormat},
      {"two fmt chunks", Riff({fmt, fmt, data}), kWavBadFormat},
      {"fmt of 14 bytes", Riff({Chunk("fmt ", shortFmt), data}), kWavBadFormat},
      {"no channels", Riff({Chunk("fmt ", FmtBody(zeroChannels)), data}), kWavBadFormat},
      {"PCM block align wrong", Riff({Chunk("fmt ", FmtBody(badAlign)), data}), kWavBadFormat},
      {"PCM 12 bits", Riff({Chunk("fmt ", FmtBody(oddBits)), data}), kWavBadFormat},
      {"rate 0", Riff({Chunk("fmt ", FmtBody(zeroRate)), data}), kWavBadFormat},
      {"cbSize past the chunk", Riff({Chunk("fmt ", FmtBody(longCb)), data}), kWavBadFormat},
      {"extensible without extension", Riff({Chunk("fmt ", FmtBody(shortExtensible)), data}), kWavBadFormat},
      {"fmt runs past the end", Riff({Chunk("fmt ", FmtBody(Fmt{}), 200)}), kWavBadFormat},
      {"no fmt, no data", Riff({Chunk("LIST", {1, 2})}), kWavBadFormat},
      {"no data", Riff({fmt, Chunk("LIST", {1, 2, 3})}), kWavNoData},
      {"huge unknown chunk", Riff({fmt, Chunk("junk", {}, 0xFFFFFFF0u), data}), kWavNoData},
  };
}

// Streaming the name makes a failure report which case broke.
TEST(WavParse, RefusesMalformedImages) {
  for (const ParseCase& c : RefusedCases()) {
    WavLayout layout;
    EXPECT_EQ(ParseWavImage(c.image.data(), c.image.size(), &layout), c.result) << c.name;
  }
}

TEST(WavParse, FindsDataAfterSkippedChunksWithPadding) {
  const Bytes image = Riff({Chunk("LIST", {9, 9, 9}), Chunk("fmt ", FmtBody(Fmt{})), Chunk("data", kSamples)});
  WavLayout layout;
  ASSERT_EQ(ParseWavImage(image.data(), image.size(), &layout), kWavOk);
  // 12 (RIFF) + 8 + 3 + 1 pad (LIST) + 8 + 16 (fmt) + 8 (data header)
  EXPECT_EQ(layout.dataOffset, 56u);
  // The pad byte after LIST is skipped, not counted as data.
  EXPECT_EQ(layout.dataBytes, 8u);
  EXPECT_EQ(layout.format.sampleRate, 32000u);
  EXPECT_TRUE(IsPcm16Mono(layout.format));
  EXPECT_EQ(std::memcmp(image.data() + layout.dataOffset, kSamples.data(), 8), 0);
}

TEST(WavParse, CutsATruncatedDataChunkToWholeBlocks) {
  Bytes image = Riff({Chunk("fmt ", FmtBody(Fmt{})), Chunk("data", kSamples)});
  image.resize(image.size() - 3);  // 5 of 8 sample bytes remain
  WavLayout layout;
  ASSERT_EQ(ParseWavImage(image.data(), image.size(), &layout), kWavOk);
  EXPECT_EQ(layout.declaredDataBytes, 8u);
  // Five remaining bytes are cut to whole 2-byte blocks, giving 4, while the declared length stays
  // 8.
  EXPECT_EQ(layout.dataBytes, 4u);
}

// Two 65-byte blocks make 130 bytes of data. The offset 48 is 12 for RIFF, 8 plus a 20-byte fmt
// body (16 fields, 2 for cbSize, 2 extra), and 8 for the data header.
TEST(WavParse, AcceptsCodedFormatsAndTheExtensibleForm) {
  Fmt gsm;
  gsm.tag = 0x31;
  gsm.rate = 8000;
  gsm.bytesPerSecond = 1625;
  gsm.blockAlign = 65;
  gsm.bits = 0;
  gsm.cbSize = 2;
  gsm.extra = {0x40, 0x01};
  Bytes gsmData(130, 7);
  Bytes image = Riff({Chunk("fmt ", FmtBody(gsm)), Chunk("data", gsmData)});
  WavLayout layout;
  ASSERT_EQ(ParseWavImage(image.data(), image.size(), &layout), kWavOk);
  EXPECT_EQ(layout.format.effectiveTag, 0x31);
  EXPECT_EQ(layout.format.extraBytes, 2);
  EXPECT_EQ(layout.dataOffset, 48u);  // the 48-byte header of a voice recording
  EXPECT_EQ(layout.dataBytes, 130u);
  EXPECT_FALSE(IsPcm16Mono(layout.format));

  // With 22 extension bytes, formatTag keeps the extensible tag, yet the test expects IsPcm16Mono
  // to hold, so PCM is recognised from the extension.
  Fmt ext;
  ext.tag = kWavFormatExtensible;
  ext.cbSize = 22;
  ext.extra = Bytes(22, 0);
  ext.extra[2] = 4;  // channel mask
  ext.extra[6] = 1;  // sub-format: PCM
  image = Riff({Chunk("fmt ", FmtBody(ext)), Chunk("data", kSamples)});
  ASSERT_EQ(ParseWavImage(image.data(), image.size(), &layout), kWavOk);
  EXPECT_EQ(layout.format.formatTag, kWavFormatExtensible);
  EXPECT_TRUE(IsPcm16Mono(layout.format));
}

TEST(WavFile, WriterAndReaderRoundTrip) {
  TempDir dir;
  const std::string path = dir.File("tone.wav");
  const std::vector<int16_t> tone = Sine(1000, 12000, 440, 16000);
  ASSERT_TRUE(WriteWav(path, 16000, tone));

  WavReader reader;
  ASSERT_EQ(reader.Open(path), kWavOk);
  // 44 is 12 for RIFF, plus 8 and 16 for fmt, plus 8 for the data header.
  EXPECT_EQ(reader.layout().dataOffset, 44u);
  EXPECT_EQ(reader.layout().format.sampleRate, 16000u);
  EXPECT_EQ(reader.layout().format.bytesPerSecond, 32000u);
  EXPECT_EQ(reader.samplesLeft(), 1000u);
  std::vector<int16_t> got(1000);
  // After reading 100 and skipping 400, 500 samples remain. So the 600 request yields 500, and the
  // next read yields 0.
  EXPECT_EQ(reader.ReadSamples(got.data(), 100), 100);
  EXPECT_EQ(reader.SkipSamples(400), 400);
  EXPECT_EQ(reader.ReadSamples(got.data() + 500, 600), 500);  // only 500 left
  EXPECT_EQ(reader.ReadSamples(got.data(), 10), 0);
  // Samples 100 to 499 were skipped, so only the first 100 and the last 500 are compared.
  EXPECT_TRUE(std::equal(tone.begin(), tone.begin() + 100, got.begin()));
  EXPECT_TRUE(std::equal(tone.begin() + 500, tone.end(), got.begin() + 500));
}

TEST(WavFile, HeaderIsKeptCurrentWhileWriting) {
  TempDir dir;
  const std::string path = dir.File("long.wav");
  WavWriter writer;
  ASSERT_EQ(writer.Open(path, 8000, 1), kWavOk);
  const std::vector<int16_t> block(4000, 100);
  // Five blocks of 4000 make 20000 samples, 2.5 s at 8000 per second.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(writer.Write(block.data(), block.size()), kWavOk);  // 2.5 s
  // Not finished, as after a crash: at least two seconds are readable.
  WavReader reader;
  ASSERT_EQ(reader.Open(path), kWavOk);
  // Before Finish the header only has to cover at least 16000 samples, two seconds, not every
  // write.
  EXPECT_GE(reader.samplesLeft(), 16000u);
  reader.Close();
  ASSERT_EQ(writer.Finish(), kWavOk);
  ASSERT_EQ(reader.Open(path), kWavOk);
  // After Finish the count is exact.
  EXPECT_EQ(reader.samplesLeft(), 20000u);
}

TEST(WavFile, ReaderRefusesWhatItCannotDeliver) {
  TempDir dir;
  WavReader reader;
  EXPECT_EQ(reader.Open(dir.File("missing.wav")), kWavIoError);
  const std::string stereo = dir.File("stereo.wav");
  ASSERT_TRUE(WriteWav(stereo, 8000, std::vector<int16_t>(100, 1), 2));
  ASSERT_EQ(reader.Open(stereo), kWavOk);
  int16_t out[10];
  // Opening accepts a valid stereo file. The refusal comes from ReadSamples, which returns the
  // error code in place of a count.
  EXPECT_EQ(reader.ReadSamples(out, 10), kWavUnsupported);
}

}  // namespace
