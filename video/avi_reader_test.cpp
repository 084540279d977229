/*
 * Builds AVI files in memory from small specs and checks that AviReader reads them through the
 * index or by walking movi. It also checks that the reader refuses broken headers, keeps every
 * sample inside truncated files, and that CheckVideoMessage accepts only the expected stream
 * layout. Chunk and List assemble RIFF pieces, StreamList writes one strl, and BuildFile joins
 * them with four samples and an optional idx1.
 */
#include "video/avi_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "platform/test_folder_test_util.h"
#include "video/avi_check.h"
#include "video/avi_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends through resize and memcpy: vector::insert here trips a false
// overflow warning of this compiler.
void Append(Bytes* b, const void* data, size_t n) {
  const size_t at = b->size();
  b->resize(at + n);
  if (n > 0) std::memcpy(b->data() + at, data, n);
}
void Put16(Bytes* b, uint16_t v) {
  uint8_t raw[2];
  AviPutLe16(raw, v);
  Append(b, raw, 2);
}
void Put32(Bytes* b, uint32_t v) {
  uint8_t raw[4];
  AviPutLe32(raw, v);
  Append(b, raw, 4);
}
void PutId(Bytes* b, const char* id) { Append(b, id, 4); }
Bytes operator+(Bytes a, const Bytes& b) {
  Append(&a, b.data(), b.size());
  return a;
}

// When given, length is stored in place of the body size while the body stays the same, which is
// how overlong lengths are made. An odd body gets its padding byte.
Bytes Chunk(const char* id, const Bytes& body, std::optional<uint32_t> length = std::nullopt) {
  Bytes out;
  PutId(&out, id);
  Put32(&out, length.value_or(static_cast<uint32_t>(body.size())));
  out = out + body;
  if (body.size() % 2 == 1) out.push_back(0);
  return out;
}
Bytes List(const char* type, const Bytes& body, std::optional<uint32_t> length = std::nullopt) {
  Bytes inner;
  PutId(&inner, type);
  // The type name counts toward the LIST length, as RIFF requires.
  return Chunk("LIST", inner + body, length);
}

struct StreamSpec {
  const char* type = "vids";
  const char* handler = "VP31";
  // These defaults describe two frames at one tenth of a second each.
  uint32_t scale = 1, rate = 10, length = 2;
  int32_t width = 176, height = 144;
  uint16_t channels = 1;
};

Bytes StreamList(const StreamSpec& s) {
  AviStreamHeader h;
  std::memcpy(h.type.data(), s.type, 4);
  std::memcpy(h.handler.data(), s.handler, 4);
  h.scale = s.scale;
  h.rate = s.rate;
  h.length = s.length;
  uint8_t raw[kAviStreamHeaderBytes];
  EncodeStreamHeader(h, raw);
  Bytes format;
  if (std::string(s.type) == "vids") {
    // This is the 40-byte bitmap header: its size, width, height, 1 plane, 0 bits per pixel, and
    // the handler as the compression name.
    Put32(&format, 40);
    Put32(&format, static_cast<uint32_t>(s.width));
    Put32(&format, static_cast<uint32_t>(s.height));
    Put16(&format, 1);
    Put16(&format, 0);
    PutId(&format, s.handler);
    format.resize(40, 0);
  } else {
    // This is the wave format: tag 0x31, channels, 8000 Hz, 1625 bytes per second and 65-byte
    // blocks. That makes 25 blocks per second, or 40 ms each, matching the audio stream's scale
    // 320 over rate 8000.
    Put16(&format, 0x31);
    Put16(&format, s.channels);
    Put32(&format, 8000);
    Put32(&format, 1625);
    Put16(&format, 65);
    Put16(&format, 0);
  }
  return List("strl", Chunk("strh", Bytes(raw, raw + sizeof raw)) + Chunk("strf", format));
}

struct FileSpec {
  // The audio spec's scale 320 over rate 8000 gives 40 ms per block, with a length of 2.
  std::vector<StreamSpec> streams = {StreamSpec{}, StreamSpec{"auds", "\0\0\0\0", 320, 8000, 2}};
  std::optional<uint32_t> riffLength;  // as stored, instead of the true length
  std::optional<uint32_t> moviLength;
  bool index = true;
  // Changes applied to the idx1 entries: entry number, field (0 id, 1 flags,
  // 2 offset, 3 size), value.
  std::vector<std::tuple<int, int, uint32_t>> indexEdits;
};

// Two video frames ("00dc", 3 and 4 bytes) and two audio blocks.
Bytes BuildFile(const FileSpec& shape) {
  Bytes streams;
  for (const StreamSpec& s : shape.streams) streams = streams + StreamList(s);
  Bytes avih(56, 0);
  const Bytes hdrl = List("hdrl", Chunk("avih", avih) + streams);
  struct Sample {
    const char* id;
    Bytes body;
    uint32_t flags;
  };
  const Sample samples[] = {{"00dc", {1, 2, 3}, 0x10}, {"01wb", Bytes(65, 9), 0x10}, {"00dc", {4, 5, 6, 7}, 0},
                            {"01wb", Bytes(65, 8), 0x10}};
  Bytes movi;
  Bytes idx;
  for (const Sample& s : samples) {
    // Offsets count from the movi name, whose 4 bytes come before the first chunk. This is the
    // relative form LoadIndex detects.
    const uint32_t offset = 4 + static_cast<uint32_t>(movi.size());
    movi = movi + Chunk(s.id, s.body);
    Bytes entry;
    PutId(&entry, s.id);
    Put32(&entry, s.flags);
    Put32(&entry, offset);
    Put32(&entry, static_cast<uint32_t>(s.body.size()));
    idx = idx + entry;
  }
  // Field f of entry n sits at byte 16 × n + 4 × f of idx1.
  for (const auto& [entry, field, value] : shape.indexEdits) AviPutLe32(idx.data() + 16 * entry + 4 * field, value);
  Bytes body;
  PutId(&body, "AVI ");
  body = body + hdrl + List("movi", movi, shape.moviLength);
  if (shape.index) body = body + Chunk("idx1", idx);
  // Passing riffLength stores a RIFF length that differs from the real file size.
  return Chunk("RIFF", body, shape.riffLength);
}

FileSpec IndexEdited(int entry, int field, uint32_t value) {
  FileSpec shape;
  shape.indexEdits.emplace_back(entry, field, value);
  return shape;
}
FileSpec WithoutIndex(std::vector<StreamSpec> streams = FileSpec().streams) {
  FileSpec shape;
  shape.streams = std::move(streams);
  shape.index = false;
  return shape;
}
FileSpec WithLengths(uint32_t length) {
  FileSpec shape;
  // The same value goes into both lengths, so the RIFF and the movi list overrun together.
  shape.riffLength = shape.moviLength = length;
  return shape;
}

int Open(AviReader& reader, const Bytes& file) { return reader.OpenImage(file.data(), file.size()); }

TEST(AviReader, ReadsAHandBuiltFileThroughItsIndex) {
  const Bytes file = BuildFile({});
  AviReader reader;
  ASSERT_EQ(Open(reader, file), kAviReadOk);
  EXPECT_TRUE(reader.indexUsed());
  ASSERT_EQ(reader.sampleCount(0), 2u);
  ASSERT_EQ(reader.sampleCount(1), 2u);
  Bytes frame;
  // The second frame is read back: the 4-byte body is returned, and its size is the result.
  EXPECT_EQ(reader.ReadSample(0, 1, &frame), 4);
  EXPECT_EQ(frame, (Bytes{4, 5, 6, 7}));
  EXPECT_TRUE(reader.sample(0, 0)->keyFrame);
  // The second idx1 video entry carries flags 0, so the index is trusted over walking, where only
  // the first frame would be key.
  EXPECT_FALSE(reader.sample(0, 1)->keyFrame);
  // Index 2 is one past the two frames, and stream 5 does not exist. Both give kAviBadSample, not
  // a crash.
  EXPECT_EQ(reader.ReadSample(0, 2, &frame), kAviBadSample);
  EXPECT_EQ(reader.ReadSample(5, 0, &frame), kAviBadSample);
  EXPECT_EQ(CheckVideoMessage(reader), 200);
}

// An index that cannot be trusted is dropped; the samples are found by
// walking the movi list instead.
TEST(AviReader, AnIndexThatPointsOutsideTheMoviListIsNotUsed) {
  const std::vector<std::pair<const char*, FileSpec>> cases = {
      {"offset past the end", IndexEdited(2, 2, 0x7FFFFFF0)},
      {"offset that wraps", IndexEdited(1, 2, 0xFFFFFFFC)},
      {"size that wraps", IndexEdited(2, 3, 0xFFFFFFF8)},
      {"first entry not at its chunk", IndexEdited(0, 2, 40)},
      {"no index at all", WithoutIndex()},
  };
  for (const auto& [name, shape] : cases) {
    const Bytes file = BuildFile(shape);
    AviReader reader;
    ASSERT_EQ(Open(reader, file), kAviReadOk) << name;
    EXPECT_FALSE(reader.indexUsed()) << name;
    ASSERT_EQ(reader.sampleCount(0), 2u) << name;
    ASSERT_EQ(reader.sampleCount(1), 2u) << name;
    Bytes frame;
    EXPECT_EQ(reader.ReadSample(0, 1, &frame), 4) << name;
    EXPECT_EQ(frame, (Bytes{4, 5, 6, 7})) << name;
    EXPECT_TRUE(reader.sample(0, 0)->keyFrame) << name;
  }
}

TEST(AviReader, RefusesFilesWhoseHeadersDoNotAddUp) {
  Bytes wrongMagic = BuildFile({});
  // Byte 8 starts "AVI ", so it becomes "WVI ".
  wrongMagic[8] = 'W';
  Bytes hdrlOverrun = BuildFile({});
  // The layout is "RIFF", length, "AVI ", then "LIST" at 12, so the hdrl length is at 16.
  AviPutLe32(hdrlOverrun.data() + 16, 0xFFFFFFF0);  // the hdrl list's length
  Bytes strhTooShort = BuildFile({});
  // The avih chunk claims to fill more than the hdrl list.
  Bytes avihOverrun = BuildFile({});
  // Offset 28 follows "hdrl" at 20 and "avih" at 24, so it is the avih length, and 5000 exceeds
  // the list.
  AviPutLe32(avihOverrun.data() + 28, 5000);
  for (size_t i = 0; i + 4 <= strhTooShort.size(); ++i) {
    if (std::memcmp(strhTooShort.data() + i, "strh", 4) == 0) {
      // A 56-byte strh claiming 20: the rest is read as further chunks.
      AviPutLe32(strhTooShort.data() + i + 4, 20);
      break;
    }
  }
  const std::vector<std::pair<const char*, std::pair<Bytes, int>>> cases = {
      {"empty", {{}, kAviNotAvi}},
      {"not AVI", {wrongMagic, kAviNotAvi}},
      {"hdrl overruns the file", {hdrlOverrun, kAviBadHeader}},
      {"chunk overruns hdrl", {avihOverrun, kAviBadHeader}},
      {"short strh", {strhTooShort, kAviBadHeader}},
  };
  for (const auto& [name, c] : cases) {
    AviReader reader;
    EXPECT_EQ(Open(reader, c.first), c.second) << name;
    // A refused file leaves the reader closed.
    EXPECT_FALSE(reader.isOpen()) << name;
  }
}

// A RIFF or movi length that wraps or runs past the end is cut to the file,
// and every prefix of a good file either opens with samples inside it or is
// refused.
TEST(AviReader, TruncatedAndOverlongFilesStayInsideTheirBytes) {
  // These are all far longer than the built file, and all are clipped to its size.
  for (uint32_t length : {0xFFFFFFFFu, 0xFFFFFFF8u, 0x7FFFFFFFu}) {
    const Bytes file = BuildFile(WithLengths(length));
    AviReader reader;
    ASSERT_EQ(Open(reader, file), kAviReadOk) << length;
    EXPECT_EQ(reader.sampleCount(0), 2u) << length;
  }
  const Bytes file = BuildFile({});
  // Every prefix is tried, including cuts inside headers, index entries and sample bodies.
  for (size_t cut = 0; cut < file.size(); ++cut) {
    const Bytes prefix(file.begin(), file.begin() + cut);
    AviReader reader;
    // A refused prefix is acceptable. The test only requires that an opened prefix stays within
    // its bytes.
    if (Open(reader, prefix) != kAviReadOk) continue;
    for (int s = 0; s < reader.streamCount(); ++s) {
      for (size_t i = 0; i < reader.sampleCount(s); ++i) {
        const AviSample* sample = reader.sample(s, i);
        // No sample may reach past the cut, whether it came from the index or the walk.
        EXPECT_LE(sample->offset + sample->size, cut) << cut;
        Bytes bytes;
        EXPECT_GE(reader.ReadSample(s, i, &bytes), 0) << cut;
      }
    }
  }
}

TEST(AviCheck, OnlyAMonoVp31MessageOfTheFixedSizePasses) {
  const StreamSpec video;
  const StreamSpec audio{"auds", "\0\0\0\0", 320, 8000, 2};
  StreamSpec large = video;
  large.width = 352;
  large.height = 288;
  StreamSpec stereo = audio;
  stereo.channels = 2;
  StreamSpec otherCodec = video;
  otherCodec.handler = "MJPG";
  StreamSpec noRate = video;
  noRate.rate = 0;
  StreamSpec hugeLength = video;
  hugeLength.length = 0xFFFFFFFF;
  // The length and scale are both at their maximum with a rate of 1, so any duration product
  // overflows 32 bits.
  hugeLength.scale = 0xFFFFFFFF;
  hugeLength.rate = 1;
  const std::vector<std::tuple<const char*, std::vector<StreamSpec>, int64_t>> cases = {
      {"a message", {video, audio}, 200},
      {"audio first", {audio, video}, 200},
      {"three streams", {video, audio, audio}, 0},
      {"video only", {video}, 0},
      {"two video streams", {video, video}, 0},
      {"352 x 288", {large, audio}, 0},
      {"stereo audio", {video, stereo}, 0},
      {"another codec", {otherCodec, audio}, 0},
      {"a rate of 0", {noRate, audio}, 0},
      {"a length that overflows", {hugeLength, audio}, 0x7FFFFFFF},
  };
  for (const auto& [name, streams, duration] : cases) {
    // Without an index the walk is used, so these cases do not depend on idx1 offsets.
    const Bytes file = BuildFile(WithoutIndex(streams));
    AviReader reader;
    ASSERT_EQ(Open(reader, file), kAviReadOk) << name;
    EXPECT_EQ(CheckVideoMessage(reader), duration) << name;
  }
}

TEST(AviCheck, ChecksAFileByPath) {
  const std::string folder = MakeTestFolder("avi-check");
  const Bytes file = BuildFile({});
  {
    std::ofstream out(folder + "/m.avi", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  EXPECT_EQ(CheckVideoMessage(folder + "/m.avi"), 200);
  // A file that cannot be opened gives 0, like a message that fails the checks.
  EXPECT_EQ(CheckVideoMessage(folder + "/missing.avi"), 0);
}

}  // namespace
