// Cross-checks our coded data against an independent decoder: sox reads a
// WAV file written with our encoder and our wave format description, and
// must produce the very samples our decoder does. Skipped where sox is not
// installed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/codec_coder.h"

namespace {

// Exits 0 only when the shell finds sox on the path.
bool SoxInstalled() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  // Little-endian, as RIFF requires.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutChunk(std::vector<uint8_t>& out, const char* id, const uint8_t* data, size_t size) {
  out.insert(out.end(), id, id + 4);
  PutU32(out, static_cast<uint32_t>(size));
  out.insert(out.end(), data, data + size);
  // The size field excludes the pad byte, which keeps the next chunk on an even offset.
  if (size % 2 != 0) out.push_back(0);
}

std::vector<uint8_t> WavFile(int index, const std::vector<uint8_t>& coded, uint32_t samples) {
  uint8_t format[kCodecWaveFormatMaxBytes];
  // The format bytes are the ones our own format description writes.
  const int formatBytes = CodecWaveFormatBytes(index, format, sizeof format);
  std::vector<uint8_t> fact;
  PutU32(fact, samples);
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  PutChunk(body, "fmt ", format, formatBytes);
  PutChunk(body, "fact", fact.data(), fact.size());
  PutChunk(body, "data", coded.data(), coded.size());
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after it, starting from "WAVE".
  PutU32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A sweep through most of the band with a rising level, so every segment of
// G.711 and a range of GSM parameters are exercised.
std::vector<int16_t> Sweep(int samples) {
  std::vector<int16_t> out(samples);
  double phase = 0;
  for (int i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / samples;
    // The instantaneous frequency rises from 100 to 3600 Hz at an 8000 Hz rate, and the amplitude
    // grows as 32000 t^2.
    phase += 2 * 3.14159265358979 * (100 + 3500 * t) / 8000;
    out[i] = static_cast<int16_t>(std::lround(32000 * t * t * std::sin(phase)));
  }
  return out;
}

class SoxDecodes : public ::testing::TestWithParam<int> {};

TEST_P(SoxDecodes, OurCodedDataAsOurDecoderDoes) {
  if (!SoxInstalled()) GTEST_SKIP() << "sox is not installed";
  const int index = GetParam();
  const CodecRow& row = *CodecRowAt(index);
  const int frameSamples = row.pcmBytesPerFrame / 2;
  // 25 packets of two frames each.
  const std::vector<int16_t> pcm = Sweep(25 * 2 * frameSamples);

  CodecContext encoder, decoder;
  std::vector<uint8_t> coded;
  std::vector<int16_t> ours;
  for (size_t at = 0; at < pcm.size(); at += 2 * frameSamples) {
    uint8_t packet[kMaxCodedBytesPerCall];
    const int n = Encode(encoder, index, pcm.data() + at, 2 * row.pcmBytesPerFrame, packet, sizeof packet);
    ASSERT_EQ(n, 2 * row.codedBytesPerFrame);
    coded.insert(coded.end(), packet, packet + n);
    int16_t decoded[kMaxPcmBytesPerCall / 2];
    ASSERT_EQ(Decode(decoder, index, packet, n, decoded, sizeof decoded), 2 * row.pcmBytesPerFrame);
    ours.insert(ours.end(), decoded, decoded + 2 * frameSamples);
  }

  // The pid and codec index keep parallel runs from sharing files.
  const std::string base = ::testing::TempDir() + "korvo_codec_" + std::to_string(getpid()) + "_" + std::to_string(index);
  const std::string wav = base + ".wav", raw = base + ".raw";
  const std::vector<uint8_t> file = WavFile(index, coded, static_cast<uint32_t>(pcm.size()));
  std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  // -D turns off dithering, which would otherwise alter the decoded samples.
  const std::string command = "sox -D '" + wav + "' -t raw -e signed-integer -b 16 -c 1 '" + raw + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(wav.c_str());
  std::remove(raw.c_str());

  // sox must produce exactly as many samples as our decoder.
  ASSERT_EQ(bytes.size(), ours.size() * 2);
  std::vector<int16_t> theirs(ours.size());
  for (size_t i = 0; i < theirs.size(); ++i) {
    // The samples are reassembled as little-endian 16-bit values.
    theirs[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  size_t firstDifference = 0;
  while (firstDifference < ours.size() && theirs[firstDifference] == ours[firstDifference]) ++firstDifference;
  EXPECT_EQ(firstDifference, ours.size()) << "sox " << theirs[firstDifference] << ", ours " << ours[firstDifference];
}

// Rows 0, 10 and 11 are the ones tested against sox.
INSTANTIATE_TEST_SUITE_P(MsGsmAndG711, SoxDecodes, ::testing::Values(0, 10, 11));

}  // namespace
