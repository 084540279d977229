/*
 * Tests the codec table's coding layer from outside, through `CodecAvailable`, `Encode`, `Decode`,
 * the open and close calls and the per-frame calls. Tone, level and zero-crossing helpers let a
 * round trip be judged by loudness and pitch rather than by exact samples. The helpers also
 * produce coded frames for decoder tests. The tests pin the call rules: at most eight frames per
 * call, whole frames only, and output that stops at the caller's buffer end. A context reopens
 * only when the codec or direction changes. The GSM tests unpack both bit layouts parameter by
 * parameter to show they carry the same 76 values and decode alike.
 */
#include "audio/codec_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Samples are rounded and cast without clamping, so amplitude must stay within the int16 range.
std::vector<int16_t> Tone(uint32_t rate, double hz, double amplitude, int samples) {
  std::vector<int16_t> out(samples);
  for (int i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * i / rate)));
  return out;
}

double LevelDb(const int16_t* s, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
  // Mean-square power in dB. The 1e-9 keeps silence finite. A sine of amplitude 8000 has mean
  // square 32e6, which gives about 75.05 dB.
  return 10 * std::log10(sum / n + 1e-9);
}

// Frequency from the rising zero crossings, each placed between its two
// samples by linear interpolation.
double FrequencyHz(const int16_t* s, int n, uint32_t rate) {
  // -1 marks "no crossing yet"; a real crossing position is never below 0.
  double first = -1, last = -1;
  int crossings = 0;
  for (int i = 1; i < n; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      // The denominator is positive because s[i-1] < 0 <= s[i]. For -100 then 300, the crossing
      // lies 0.25 past sample i-1.
      const double at = (i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // Gives crossings-1 whole periods over the span. An 800 Hz tone at 8000 Hz has a 10-sample
  // period, so 400 crossings over 3990 samples give 399 * 8000 / 3990 = 800.
  return (crossings - 1) * rate / (last - first);
}

// Codes and decodes pcm in packets of up to the 8-frame cap, as the call
// path does.
std::vector<int16_t> RoundTrip(int index, const std::vector<int16_t>& pcm) {
  const CodecRow& row = *CodecRowAt(index);
  CodecContext encoder, decoder;
  std::vector<int16_t> decoded;
  // Each packet is four frames. A trailing remainder shorter than a packet is never coded.
  const int packetSamples = row.pcmBytesPerFrame / 2 * 4;
  for (size_t at = 0; at + packetSamples <= pcm.size(); at += packetSamples) {
    uint8_t coded[kMaxCodedBytesPerCall];
    const int codedBytes = Encode(encoder, index, pcm.data() + at, packetSamples * 2, coded, sizeof coded);
    EXPECT_EQ(codedBytes, 4 * row.codedBytesPerFrame);
    int16_t out[kMaxPcmBytesPerCall / 2];
    // The decoder context persists across packets, so predictive coders keep their state as in a
    // call.
    const int pcmBytes = Decode(decoder, index, coded, codedBytes, out, sizeof out);
    EXPECT_EQ(pcmBytes, packetSamples * 2);
    decoded.insert(decoded.end(), out, out + pcmBytes / 2);
  }
  return decoded;
}

// The rows expected to be available. Rows 1, 2 and 9 are expected to refuse.
constexpr int kUsable[] = {0, 3, 4, 5, 6, 7, 8, 10, 11};

// Frames as our encoder writes them, so decoding tests feed the libraries
// sound streams.
std::vector<uint8_t> CodedFrames(int index, int frames) {
  const CodecRow& row = *CodecRowAt(index);
  // A 600 Hz tone at amplitude 4000, exactly frames whole frames long.
  const std::vector<int16_t> pcm = Tone(row.sampleRate, 600, 4000, frames * row.pcmBytesPerFrame / 2);
  std::vector<uint8_t> coded(frames * row.codedBytesPerFrame);
  CodecContext encoder;
  for (int f = 0; f < frames; ++f) {
    // Codes one frame per call with one encoder, so the frames form one continuous stream.
    const int n = Encode(encoder, index, pcm.data() + f * row.pcmBytesPerFrame / 2, row.pcmBytesPerFrame,
                         coded.data() + f * row.codedBytesPerFrame, row.codedBytesPerFrame);
    EXPECT_EQ(n, row.codedBytesPerFrame);
  }
  return coded;
}

TEST(CodecAvailable, AnswersForEveryRowAndNamesUsableOnes) {
  for (int i = 0; i < kCodecCount; ++i) {
    const bool expected = std::find(std::begin(kUsable), std::end(kUsable), i) != std::end(kUsable);
    // The name must be written only for an available row; otherwise it keeps this marker.
    std::string name = "untouched";
    EXPECT_EQ(CodecAvailable(i, &name), expected ? 1 : 0) << i;
    EXPECT_EQ(name, expected ? CodecRowAt(i)->name : "untouched") << i;
    EXPECT_EQ(CodecUsable(i), expected) << i;
    // A second query, without a name pointer, must give the same answer.
    EXPECT_EQ(CodecAvailable(i), expected ? 1 : 0) << "cached answer " << i;
  }
  // Negative and large indexes must be refused both by the query and by the open calls.
  for (int index : {-1, 12, 63, 255}) {
    EXPECT_EQ(CodecAvailable(index), 0);
    CodecContext context;
    EXPECT_EQ(OpenEncoder(index, context), nullptr);
    EXPECT_EQ(OpenDecoder(index, context), nullptr);
  }
}

class CodecRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(CodecRoundTrip, ToneKeepsLevelAndFrequency) {
  const int index = GetParam();
  const uint32_t rate = CodecRowAt(index)->sampleRate;
  // The 5.95 kbps Speex row keeps a pure tone's level only where its period
  // suits the pitch predictor (multiples of 400 Hz); speech is no pure tone.
  const double hz = 800;
  // 1.5 seconds of an 800 Hz tone at amplitude 8000.
  const std::vector<int16_t> pcm = Tone(rate, hz, 8000, static_cast<int>(rate) * 3 / 2);
  const std::vector<int16_t> decoded = RoundTrip(index, pcm);
  ASSERT_GE(decoded.size(), rate);
  // Skip the coders' start-up and delay; measure the last half second.
  const int16_t* tail = decoded.data() + decoded.size() - rate / 2;
  // The input's first half second stands for its level, since the tone's level is constant. Up to
  // 1 dB of loss or gain is allowed.
  EXPECT_NEAR(LevelDb(tail, rate / 2), LevelDb(pcm.data(), rate / 2), 1.0);
  EXPECT_NEAR(FrequencyHz(tail, rate / 2, rate), hz, 5.0);
}

INSTANTIATE_TEST_SUITE_P(UsableCodecs, CodecRoundTrip, ::testing::ValuesIn(kUsable));

TEST(CodecEncode, EveryFrameHasTheRowsSizeWhateverTheInput) {
  // A fixed seed keeps the noise the same on every run.
  std::mt19937 random(7);
  std::vector<int16_t> noise(kMaxPcmBytesPerCall / 2);
  for (int16_t& s : noise) s = static_cast<int16_t>(random());
  const std::vector<int16_t> silence(noise.size(), 0);
  for (int index : kUsable) {
    const CodecRow& row = *CodecRowAt(index);
    CodecContext encoder;
    for (const std::vector<int16_t>* input : {static_cast<const std::vector<int16_t>*>(&noise), &silence}) {
      uint8_t coded[kMaxCodedBytesPerCall];
      // Limited to the eight-frame cap. The expected size counts whole frames only, so any
      // remainder must add no bytes.
      const int pcmBytes = std::min<int>(kMaxFramesPerCall * row.pcmBytesPerFrame, input->size() * 2);
      EXPECT_EQ(Encode(encoder, index, input->data(), pcmBytes, coded, sizeof coded), pcmBytes / row.pcmBytesPerFrame * row.codedBytesPerFrame)
          << index;
    }
  }
}

TEST(CodecEncode, CodesAtMostEightFrames) {
  for (int index : kUsable) {
    const CodecRow& row = *CodecRowAt(index);
    std::vector<int16_t> pcm(12 * row.pcmBytesPerFrame / 2, 100);
    // One byte more than 12 coded frames, filled with 0xEE so a write past the cap is visible.
    std::vector<uint8_t> out(12 * row.codedBytesPerFrame + 1, 0xEE);
    CodecContext encoder;
    EXPECT_EQ(Encode(encoder, index, pcm.data(), pcm.size() * 2, out.data(), out.size()), 8 * row.codedBytesPerFrame) << index;
    EXPECT_EQ(out[8 * row.codedBytesPerFrame], 0xEE) << "wrote past the eighth frame, codec " << index;
  }
}

TEST(CodecEncode, LeavesAPartialFrameUncodedAndStopsAtTheOutputsEnd) {
  CodecContext encoder;
  // Two 160-sample standard GSM frames plus 50 samples.
  std::vector<int16_t> pcm(2 * 160 + 50, 0);
  uint8_t out[kMaxCodedBytesPerCall];
  // Codec 8 turns 160 samples into 33 bytes. The 50 leftover samples make no frame, so 2 * 33 =
  // 66.
  EXPECT_EQ(Encode(encoder, 8, pcm.data(), pcm.size() * 2, out, sizeof out), 2 * 33);
  // 65 bytes of output hold one 33-byte frame but not two.
  EXPECT_EQ(Encode(encoder, 8, pcm.data(), pcm.size() * 2, out, 33 + 32), 33);
  // 319 bytes are one byte short of a 320-byte frame.
  EXPECT_EQ(Encode(encoder, 8, pcm.data(), 319, out, sizeof out), 0);
}

TEST(CodecDecode, MsGsmPayloadOf130BytesGives1280Bytes) {
  CodecContext encoder, decoder;
  const std::vector<int16_t> pcm = Tone(8000, 500, 5000, 640);
  uint8_t coded[kMaxCodedBytesPerCall];
  // 640 samples are two 320-sample blocks, each coded to 65 bytes.
  ASSERT_EQ(Encode(encoder, 0, pcm.data(), 1280, coded, sizeof coded), 130);
  int16_t out[kMaxPcmBytesPerCall / 2];
  EXPECT_EQ(Decode(decoder, 0, coded, 130, out, sizeof out), 1280);
}

TEST(CodecDecode, DecodesAtMostEightFrames) {
  for (int index : kUsable) {
    const CodecRow& row = *CodecRowAt(index);
    const std::vector<uint8_t> data = CodedFrames(index, 12);
    // Room for 12 frames plus one sample, marked 0x7777 to catch writing beyond eight frames.
    std::vector<int16_t> out((12 * row.pcmBytesPerFrame) / 2 + 1, 0x7777);
    CodecContext decoder;
    EXPECT_EQ(Decode(decoder, index, data.data(), data.size(), out.data(), out.size() * 2), 8 * row.pcmBytesPerFrame) << index;
    EXPECT_EQ(out[8 * row.pcmBytesPerFrame / 2], 0x7777) << index;
  }
}

// The payload sits at the very end of its own allocation, so a read past it
// is caught under AddressSanitizer.
TEST(CodecDecode, PartialLastFrameIsDroppedWithoutReadingPastThePayload) {
  for (int index : kUsable) {
    const CodecRow& row = *CodecRowAt(index);
    for (int tail : {1, row.codedBytesPerFrame / 2, row.codedBytesPerFrame - 1}) {
      // Two whole frames and a tail of 1 byte, half a frame, or one byte less than a frame. Only
      // the two whole frames may be decoded.
      const int bytes = 2 * row.codedBytesPerFrame + tail;
      const std::vector<uint8_t> frames = CodedFrames(index, 3);
      std::unique_ptr<uint8_t[]> payload(new uint8_t[bytes]);
      std::memcpy(payload.get(), frames.data(), bytes);
      std::vector<int16_t> out(kMaxPcmBytesPerCall / 2);
      CodecContext decoder;
      EXPECT_EQ(Decode(decoder, index, payload.get(), bytes, out.data(), out.size() * 2), 2 * row.pcmBytesPerFrame)
          << index << " tail " << tail;
    }
    // Zero-filled and one byte short of a frame, so nothing is decodable.
    std::unique_ptr<uint8_t[]> shortPayload(new uint8_t[row.codedBytesPerFrame - 1]());
    int16_t out[kMaxPcmBytesPerFrame / 2];
    CodecContext decoder;
    EXPECT_EQ(Decode(decoder, index, shortPayload.get(), row.codedBytesPerFrame - 1, out, sizeof out), 0) << index;
  }
}

TEST(CodecDecode, StopsAtTheEndOfTheOutput) {
  CodecContext decoder;
  uint8_t data[4 * 160] = {};
  int16_t out[400];
  // Codec 10 is G.711 A-law with 160-byte frames giving 320 bytes each. The 800-byte output holds
  // two of the four frames, which is 640 bytes.
  EXPECT_EQ(Decode(decoder, 10, data, sizeof data, out, sizeof out), 2 * 320);
}

TEST(CodecCoder, ReopensOnlyWhenTheCodecOrDirectionChanges) {
  CodecContext coder;
  std::vector<int16_t> pcm(2560 / 2, 0);
  uint8_t out[kMaxCodedBytesPerCall];
  // Codec 3 codes 160 samples (320 bytes) per frame.
  ASSERT_GT(Encode(coder, 3, pcm.data(), 320, out, sizeof out), 0);
  FrameCoder* first = coder.handle.get();
  ASSERT_GT(Encode(coder, 3, pcm.data(), 320, out, sizeof out), 0);
  // The same codec and direction keep the very same coder object.
  EXPECT_EQ(coder.handle.get(), first);
  // Codec 4 takes 320 samples (640 bytes) and writes 32 bytes.
  EXPECT_EQ(Encode(coder, 4, pcm.data(), 640, out, sizeof out), 32);
  EXPECT_EQ(coder.codec, 4);
  // An unusable codec leaves the context closed and codes nothing.
  EXPECT_EQ(Encode(coder, 9, pcm.data(), 320, out, sizeof out), 0);
  EXPECT_EQ(coder.handle, nullptr);
  EXPECT_EQ(Encode(coder, 12, pcm.data(), 320, out, sizeof out), 0);
  int16_t decoded[kMaxPcmBytesPerCall / 2];
  // Switching to decoding with codecs 1 and 2, which are outside kUsable, gives nothing.
  EXPECT_EQ(Decode(coder, 1, out, 32, decoded, sizeof decoded), 0);
  EXPECT_EQ(Decode(coder, 2, out, 24, decoded, sizeof decoded), 0);
}

TEST(CodecCoder, FrameCallsNeedAContextOpenInTheirDirection) {
  CodecContext context;
  int16_t pcm[160] = {};
  uint8_t coded[160] = {};
  EXPECT_EQ(EncodeFrame(context, pcm, coded), 0);
  ASSERT_NE(OpenDecoder(10, context), nullptr);
  // A context open for decoding refuses to encode, even with a G.711 coder.
  EXPECT_EQ(EncodeFrame(context, pcm, coded), 0);
  EXPECT_EQ(DecodeFrame(context, coded, pcm), 320);
  ASSERT_NE(OpenEncoder(11, context), nullptr);
  // 160 samples code to one mu-law byte each.
  EXPECT_EQ(EncodeFrame(context, pcm, coded), 160);
  CloseCoder(context);
  EXPECT_EQ(context.handle, nullptr);
  // After closing, the handle is null and decoding gives nothing.
  EXPECT_EQ(DecodeFrame(context, coded, pcm), 0);
}

// --- GSM framings --------------------------------------------------------------

// The 76 parameters of one GSM 06.10 frame in their order, with their widths.
constexpr int kLarBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};
// Each subframe has 7+2+2+6+39 = 56 bits. With the 36 bits of the LARs, a frame holds 36 + 4 * 56
// = 260 bits.
constexpr int kSubframeBits[4] = {7, 2, 2, 6};  // Nc, bc, Mc, xmaxc; then 13 × 3 for xMc

// take(width) consumes width bits and returns their value. Parameters come in order: 8 LARs, then
// per subframe four values and 13 samples. That gives 8 + 4 * 17 = 76.
template <typename Take>
std::vector<int> ReadParameters(Take take) {
  std::vector<int> params;
  for (int bits : kLarBits) params.push_back(take(bits));
  for (int sub = 0; sub < 4; ++sub) {
    for (int bits : kSubframeBits) params.push_back(take(bits));
    for (int i = 0; i < 13; ++i) params.push_back(take(3));
  }
  return params;
}

// Standard layout: the signature nibble, then every parameter most
// significant bit first.
std::vector<int> StandardParameters(const uint8_t* frame) {
  // Starts after the 4-bit signature, so 4 + 260 bits fill the 33 bytes exactly.
  int bit = 4;
  return ReadParameters([&](int width) {
    int v = 0;
    // Bit 0 of the stream is the top bit of a byte.
    for (int i = 0; i < width; ++i, ++bit) v = (v << 1) | ((frame[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
  });
}

// WAV49 layout: parameters least significant bit first, the second frame of
// a block starting at bit 260.
std::vector<int> Wav49Parameters(const uint8_t* block, int half) {
  // The second half starts at bit 260, the low nibble of byte 32, and two halves fill the 65
  // bytes.
  int bit = 260 * half;
  return ReadParameters([&](int width) {
    int v = 0;
    // Each bit of a byte is read from the bottom up, and the value is built from its lowest bit.
    for (int i = 0; i < width; ++i, ++bit) v |= ((block[bit / 8] >> (bit % 8)) & 1) << i;
    return v;
  });
}

TEST(GsmFramings, BothLayoutsCarryTheSameParameters) {
  // 2560 samples make 16 GSM frames, which is 8 WAV49 blocks.
  const std::vector<int16_t> pcm = Tone(8000, 300, 6000, 8 * 320);
  CodecContext ms, standard;
  uint8_t msData[8 * 65], standardData[16 * 33];
  // All 5120 bytes fit in one call as eight 640-byte blocks.
  ASSERT_EQ(Encode(ms, 0, pcm.data(), 8 * 640, msData, sizeof msData), 8 * 65);
  ASSERT_EQ(Encode(standard, 8, pcm.data(), 8 * 320, standardData, sizeof standardData), 8 * 33);
  // Standard frames are coded in two calls because of the eight-frame cap; the second call
  // continues the same encoder.
  ASSERT_EQ(Encode(standard, 8, pcm.data() + 8 * 160, 8 * 320, standardData + 8 * 33, 8 * 33), 8 * 33);
  for (int frame = 0; frame < 16; ++frame) {
    // Each standard frame must start with the signature nibble 0xD.
    EXPECT_EQ(standardData[frame * 33] >> 4, 0xD);
    // Frame n is half n % 2 of block n / 2.
    EXPECT_EQ(Wav49Parameters(msData + (frame / 2) * 65, frame % 2), StandardParameters(standardData + frame * 33))
        << "frame " << frame;
  }
  // And the decoders agree on what the parameters mean.
  CodecContext msDecoder, standardDecoder;
  int16_t a[8 * 320], b[8 * 320];
  ASSERT_EQ(Decode(msDecoder, 0, msData, sizeof msData, a, sizeof a), 8 * 640);
  ASSERT_EQ(Decode(standardDecoder, 8, standardData, 8 * 33, b, 8 * 320), 8 * 320);
  ASSERT_EQ(Decode(standardDecoder, 8, standardData + 8 * 33, 8 * 33, b + 8 * 160, 8 * 320), 8 * 320);
  // Both decodings must agree sample for sample.
  EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
}

TEST(GsmFramings, StandardFrameWithoutSignatureDecodesAsSilence) {
  uint8_t frame[33];
  // The high nibble 0x2 is not the signature 0xD.
  std::memset(frame, 0x21, sizeof frame);
  int16_t out[160];
  // Filled with 99 so that zeros show the frame was actually written.
  std::fill(std::begin(out), std::end(out), int16_t{99});
  CodecContext decoder;
  ASSERT_EQ(Decode(decoder, 8, frame, sizeof frame, out, sizeof out), 320);
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

}  // namespace
