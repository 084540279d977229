// The decoder against files another program wrote (sox), against our own
// Speex files, and against headers built to mislead it.

#include "audio/wav_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "audio/audio_test_util.h"
#include "audio/codec_coder.h"

namespace {

// The shell's `command -v` exits with status 0 only when sox is on the PATH, so the sox test skips
// instead of failing on machines without it.
bool SoxInstalled() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// Reads the whole file into bytes through stream-buffer iterators; a file that cannot be opened
// gives an empty vector.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sign changes per second: twice the frequency of a clean tone.
double CrossingsPerSecond(const std::vector<int16_t>& s, int rate) {
  // Counts adjacent pairs whose signs differ, then scales by rate over length. For example, a 440
  // Hz tone of 8000 samples at 8000 per second has about 880 sign changes, which gives 880 per
  // second.
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
  return s.empty() ? 0 : crossings * static_cast<double>(rate) / static_cast<double>(s.size());
}

// Appends v low byte first: v = 0x1234 with two bytes gives 0x34 then 0x12.
void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds a minimal RIFF file from the header, the "fmt " chunk and the "data" chunk. With a
// 16-byte format, the format length sits at offset 16, "data" at 36 and the samples at 44; 400
// data bytes give a RIFF length of 436 and a 444-byte file.
std::vector<uint8_t> RiffOf(const std::vector<uint8_t>& format, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  PutLe(body, static_cast<uint32_t>(format.size()), 4);
  body.insert(body.end(), format.begin(), format.end());
  // An odd format body gets an uncounted pad byte, so the data chunk starts where the parser's
  // skip of body plus pad lands.
  if (format.size() % 2 != 0) body.push_back(0);
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  PutLe(body, static_cast<uint32_t>(data.size()), 4);
  body.insert(body.end(), data.begin(), data.end());
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  PutLe(file, static_cast<uint32_t>(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TEST(WavDecoderTest, ReadsWhatSoxWrites) {
  if (!SoxInstalled()) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* name;
    const char* soxFormat;  // sox output options
    int rate;
  };
  const Case kCases[] = {
      {"8-bit stereo", "-r 8000 -c 2 -b 8 -e unsigned-integer", 8000},
      {"16-bit mono", "-r 16000 -c 1 -b 16 -e signed-integer", 16000},
      {"24-bit three channels", "-r 44100 -c 3 -b 24 -e signed-integer", 44100},
      {"32-bit stereo", "-r 48000 -c 2 -b 32 -e signed-integer", 48000},
      {"A-law", "-r 8000 -c 1 -e a-law", 8000},
      {"mu-law", "-r 8000 -c 1 -e u-law", 8000},
      {"A-law stereo", "-r 8000 -c 2 -e a-law", 8000},
      {"MS-GSM", "-r 8000 -c 1 -e gsm-full-rate", 8000},
  };
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("tone.wav");
    // `-n` gives sox no input file, and `synth 1 sine 440 vol 0.5` makes one second of a 440 Hz
    // tone at half scale in the requested encoding.
    const std::string command = std::string("sox -n ") + c.soxFormat + " -t wav " + path +
                                " synth 1 sine 440 vol 0.5 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<uint8_t> image = ReadBytes(path);
    std::vector<int16_t> samples;
    int rate = 0;
    ASSERT_EQ(DecodeWavToMono(image.data(), image.size(), &samples, &rate), kWavOk);
    EXPECT_EQ(rate, c.rate);
    // One second of samples within 5% of the rate, e.g. 8000 ± 400.
    EXPECT_NEAR(static_cast<double>(samples.size()), c.rate, c.rate * 0.05);
    // Half of full scale as a sine: an RMS near 11585 (codecs lose a little).
    EXPECT_NEAR(Rms(samples.data(), samples.size()), 11585, 1500);
    // A 440 Hz tone changes sign twice per cycle, so about 880 times a second.
    EXPECT_NEAR(CrossingsPerSecond(samples, rate), 880, 30);
    // WavDurationMs works from the header's byte counts, so this checks them against the one
    // second sox wrote.
    EXPECT_NEAR(static_cast<double>(WavDurationMs(path)), 1000, 45);
  }
}

TEST(WavDecoderTest, ReadsSpeexFilesWithTheirStreamHeader) {
  // Codec rows 3 to 7 are the Speex rows.
  for (int codec = 3; codec <= 7; ++codec) {
    SCOPED_TRACE(codec);
    const CodecRow* row = CodecRowAt(codec);
    // The frame's PCM bytes hold 16-bit samples, hence the halving.
    const int frameSamples = row->pcmBytesPerFrame / 2;
    // Whole frames in one second of samples: a 16000-per-second row with 320-sample frames would
    // give 50 frames.
    const int frames = static_cast<int>(row->sampleRate) / frameSamples;  // about a second
    const std::vector<int16_t> tone = Sine(frames * frameSamples, 12000, 440, static_cast<int>(row->sampleRate));
    CodecContext encoder;
    ASSERT_NE(OpenEncoder(codec, encoder), nullptr);
    // The coded frames are laid end to end, each EncodeFrame having to fill exactly
    // codedBytesPerFrame bytes at its own offset.
    std::vector<uint8_t> coded(static_cast<size_t>(frames * row->codedBytesPerFrame));
    for (int f = 0; f < frames; ++f) {
      ASSERT_EQ(EncodeFrame(encoder, tone.data() + f * frameSamples, coded.data() + f * row->codedBytesPerFrame),
                row->codedBytesPerFrame);
    }
    uint8_t format[kCodecWaveFormatMaxBytes];
    // The format chunk body the codec side produces for this row; its extra bytes are what the
    // decoder must read the stream header from.
    const int formatBytes = CodecWaveFormatBytes(codec, format, sizeof format);
    const std::vector<uint8_t> image = RiffOf({format, format + formatBytes}, coded);

    std::vector<int16_t> samples;
    int rate = 0;
    ASSERT_EQ(DecodeWavToMono(image.data(), image.size(), &samples, &rate), kWavOk);
    EXPECT_EQ(rate, static_cast<int>(row->sampleRate));
    // Every coded frame must come back as a full frame of samples, so the counts match exactly.
    EXPECT_EQ(samples.size(), tone.size());
    // Speex is not waveform-exact; the tone's energy and pitch survive.
    const size_t settled = samples.size() / 4;
    EXPECT_GT(Rms(samples.data() + settled, samples.size() - settled), 4000);
    EXPECT_NEAR(CrossingsPerSecond({samples.begin() + static_cast<long>(settled), samples.end()}, rate), 880, 60);
  }
}

// A 16-bit mono PCM format chunk with the given fields.
std::vector<uint8_t> PcmFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t perSecond, uint16_t align,
                               uint16_t bits) {
  // Writes the six fields in order, 16 bytes with no extra-bytes count; callers append one with
  // PutLe when a case needs it.
  std::vector<uint8_t> f;
  PutLe(f, tag, 2);
  PutLe(f, channels, 2);
  PutLe(f, rate, 4);
  PutLe(f, perSecond, 4);
  PutLe(f, align, 2);
  PutLe(f, bits, 2);
  return f;
}

TEST(WavDecoderTest, RefusesHostileHeaders) {
  // 400 bytes is a whole number of blocks for 2-byte alignment, while the 65-byte MS-GSM blocks
  // leave 10 over.
  const std::vector<uint8_t> samples(400, 0x10);
  const std::vector<uint8_t> good = RiffOf(PcmFormat(1, 1, 8000, 16000, 2, 16), samples);

  std::vector<uint8_t> extraPastChunk = PcmFormat(1, 1, 8000, 16000, 2, 16);
  // The parser refuses this because 18 + 200 exceeds the 18-byte chunk length.
  PutLe(extraPastChunk, 200, 2);  // 200 extra bytes in an 18-byte chunk
  std::vector<uint8_t> fmtPastFile = good;
  // Bytes 16 and 17 are the low half of the format chunk's length, making it 0xFFF0; its body
  // would end far past the 444-byte file.
  fmtPastFile[16] = 0xF0, fmtPastFile[17] = 0xFF;  // the format chunk claims 65 KB
  std::vector<uint8_t> wrappingChunk = RiffOf(PcmFormat(1, 1, 8000, 16000, 2, 16), {});
  // Cutting to 36 bytes keeps the RIFF header and the format chunk. The junk chunk at 36 then
  // claims 0xFFFFFFFF bytes, so the next chunk position lands past the 56-byte end and the walk
  // stops before the real "data".
  wrappingChunk.resize(36);  // drop the data chunk, put a chunk of 4 GB in its place
  wrappingChunk.insert(wrappingChunk.end(), {'j', 'u', 'n', 'k', 0xFF, 0xFF, 0xFF, 0xFF});
  wrappingChunk.insert(wrappingChunk.end(), {'d', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4});
  // A RIFF length of 0x7FFFFFFF is cut to the file's size by the parser.
  wrappingChunk[4] = 0xFF, wrappingChunk[5] = 0xFF, wrappingChunk[6] = 0xFF, wrappingChunk[7] = 0x7F;
  // A 16-byte MS-GSM format with no extra-bytes field, 65-byte blocks and 1625 bytes per second;
  // the decoder is expected to accept it.
  std::vector<uint8_t> gsmNoExtra = PcmFormat(0x31, 1, 8000, 1625, 65, 0);
  // A Speex tag followed by an extra-bytes count of 0, so no stream header follows.
  std::vector<uint8_t> speexNoHeader = PcmFormat(0xA109, 1, 16000, 1600, 32, 4);
  PutLe(speexNoHeader, 0, 2);

  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    int expected;
  };
  const Case kCases[] = {
      {"zero bytes per second", RiffOf(PcmFormat(1, 1, 8000, 0, 2, 16), samples), kWavBadFormat},
      {"zero block alignment", RiffOf(PcmFormat(1, 1, 8000, 16000, 0, 16), samples), kWavBadFormat},
      {"zero channels", RiffOf(PcmFormat(1, 0, 8000, 16000, 2, 16), samples), kWavBadFormat},
      {"alignment not the sample size", RiffOf(PcmFormat(1, 2, 8000, 16000, 2, 16), samples), kWavBadFormat},
      {"extra bytes past the format chunk", RiffOf(extraPastChunk, samples), kWavBadFormat},
      {"format chunk past the file", fmtPastFile, kWavBadFormat},
      {"a chunk longer than the file", wrappingChunk, kWavNoData},
      {"MS-GSM at the wrong rate", RiffOf(PcmFormat(0x31, 1, 11025, 1625, 65, 0), samples), kWavUnsupported},
      {"MS-GSM with a short block", RiffOf(gsmNoExtra, samples), kWavOk},
      {"Speex without its stream header", RiffOf(speexNoHeader, samples), kWavUnsupported},
      {"G.711 with a wide block", RiffOf(PcmFormat(6, 1, 8000, 8000, 4, 8), samples), kWavUnsupported},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> out;
    int rate = 0;
    // The parser's refusals and the decoder's format checks both surface through the same return
    // code.
    EXPECT_EQ(DecodeWavToMono(c.image.data(), c.image.size(), &out, &rate), c.expected);
  }
}

TEST(WavDecoderTest, DurationOfFilesThatDoNotOpen) {
  TempDir dir;
  // A missing file gives -1, as does a file the parser refuses, such as the one with zero bytes
  // per second.
  EXPECT_EQ(WavDurationMs(dir.File("missing.wav")), -1);
  const std::vector<uint8_t> zeroRate = RiffOf(PcmFormat(1, 1, 8000, 0, 2, 16), std::vector<uint8_t>(400));
  std::ofstream(dir.File("zero.wav"), std::ios::binary).write(reinterpret_cast<const char*>(zeroRate.data()),
                                                               static_cast<std::streamsize>(zeroRate.size()));
  EXPECT_EQ(WavDurationMs(dir.File("zero.wav")), -1);
  ASSERT_TRUE(WriteWav(dir.File("half.wav"), 8000, std::vector<int16_t>(4000)));
  // 4000 samples are 8000 bytes at 16000 bytes per second: 8000 × 1000 / 16000 = 500 ms.
  EXPECT_EQ(WavDurationMs(dir.File("half.wav")), 500);
}

}  // namespace
