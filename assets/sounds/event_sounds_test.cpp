/*
 * Checks the built sound assets against the rules their players need and against what the
 * generator makes now. ExpectPlayableEventSound holds the PCM rules: header layout, format,
 * length, loudness, headroom and quiet ends. The tests apply it to every member of the built
 * scheme archive and to ring.wav and TestSound.wav. Other tests decode the MS-GSM beep block by
 * block, check the spoken greeting only when the build made it, and confirm that no two event
 * sounds render alike.
 */
#include "assets/sounds/event_sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/shell/event_sound_table.h"
#include "audio/codec_coder.h"
#include "audio/wav_file.h"
#include "platform/test_folder_test_util.h"
#include "skin/skin_package.h"

namespace {

// A missing file yields an empty vector, which the greeting test uses to skip.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Little32(const std::vector<uint8_t>& bytes, size_t at) {
  // Only the top byte is cast before shifting; the lower three shift as int without reaching its
  // sign bit.
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

double Rms(const int16_t* samples, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  // An empty range gives 0 rather than a division by zero.
  return count == 0 ? 0 : std::sqrt(sum / count);
}

// What the sound file player takes: "RIFF", then "WAVEfmt " with a 16-byte
// format chunk right after it, 16-bit mono PCM, and at least 160 bytes.
void ExpectPlayableEventSound(const std::vector<uint8_t>& wav, const std::string& name) {
  // The ASSERT ends this helper on a short image, before the header reads below could pass its
  // end.
  ASSERT_GE(wav.size(), kMinEventSoundBytes) << name;
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0) << name;
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0) << name;
  // Bytes 16 to 19 hold the fmt chunk's size, which must be exactly 16.
  EXPECT_EQ(Little32(wav, 16), 16u) << name;
  WavLayout layout;
  ASSERT_EQ(ParseWavImage(wav.data(), wav.size(), &layout), kWavOk) << name;
  EXPECT_TRUE(IsPcm16Mono(layout.format)) << name;
  EXPECT_EQ(layout.format.sampleRate, static_cast<uint32_t>(kEventSoundRate)) << name;
  // The data chunk must end exactly at the end of the image and match its declared size.
  EXPECT_EQ(layout.dataOffset + layout.dataBytes, wav.size()) << name;
  EXPECT_EQ(layout.declaredDataBytes, layout.dataBytes) << name;

  const auto* samples = reinterpret_cast<const int16_t*>(wav.data() + layout.dataOffset);
  const size_t count = layout.dataBytes / 2;
  // At 16000 samples per second the bounds are 320 to 48000 samples. ring.wav's 3000 ms score is
  // exactly 48000, which still passes.
  const double seconds = static_cast<double>(count) / kEventSoundRate;
  EXPECT_GE(seconds, 0.02) << name;
  EXPECT_LE(seconds, 3.0) << name;  // event sounds are short
  EXPECT_GT(Rms(samples, count), 300) << name << " is silent";
  int peak = 0;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  // RenderScore scales to at most kEventPeak of full scale, about 14745, so this check leaves wide
  // room.
  EXPECT_LT(peak, 32000) << name << " clips";
  // Sounds start and end quietly, so neither a start nor a loop clicks.
  EXPECT_LT(std::abs(samples[0]), 2000) << name;
  // The attack starts at gain zero, and the release fade or trailing silence brings the last
  // sample to zero.
  EXPECT_LT(std::abs(samples[count - 1]), 200) << name;
}

TEST(EventSoundsTest, BuiltPackageHoldsEveryEventSoundInItsFormat) {
  const std::string folder = MakeTestFolder("sounds");
  // The member count must equal the table size, so extra or missing members fail.
  ASSERT_EQ(ExtractArchive(KORVO_DEFAULT_SOUNDS, folder), 0);
  std::vector<std::string> members;
  ASSERT_EQ(ListArchiveMembers(KORVO_DEFAULT_SOUNDS, &members), static_cast<int>(kEventSounds.size()));
  // Comparing bytes with a fresh render catches a package left stale after a score changed.
  for (const EventSoundRow& row : kEventSounds) {
    const std::vector<uint8_t> wav = ReadFile(folder + "/" + row.file);
    ExpectPlayableEventSound(wav, row.file);
    // The package holds what the generator makes now.
    EXPECT_EQ(wav, EventSoundWav(row.file)) << row.file;
  }
}

TEST(EventSoundsTest, SoundsDifferFromEachOther) {
  // Every pair is rendered and compared, so the same score stored under a second name fails.
  for (size_t i = 0; i < kEventSounds.size(); ++i) {
    for (size_t j = i + 1; j < kEventSounds.size(); ++j) {
      EXPECT_NE(EventSoundWav(kEventSounds[i].file), EventSoundWav(kEventSounds[j].file))
          << kEventSounds[i].file << " " << kEventSounds[j].file;
    }
  }
  EXPECT_TRUE(EventSoundWav("Unknown.wav").empty());
}

TEST(EventSoundsTest, TheAnsweringMachineBeepIsMsGsm) {
  const std::vector<uint8_t> wav = ReadFile(std::string(KORVO_WAVS_DIR) + "/Beep.wav");
  WavLayout layout;
  ASSERT_EQ(ParseWavImage(wav.data(), wav.size(), &layout), kWavOk);
  EXPECT_EQ(layout.format.formatTag, 0x0031);
  EXPECT_EQ(layout.format.channels, 1);
  EXPECT_EQ(layout.format.sampleRate, 8000u);
  EXPECT_EQ(layout.format.blockAlign, 65);
  // The machine looks for "data" among the chunks that start in the first
  // 96 bytes and streams whole 65-byte blocks.
  EXPECT_LT(layout.dataOffset - 8, 96u);
  ASSERT_GT(layout.dataBytes, 0u);
  EXPECT_EQ(layout.dataBytes % 65, 0u);

  // It decodes back to a tone, not to silence.
  CodecContext decoder;
  std::vector<int16_t> pcm(320);
  double loudest = 0;
  // Each 65-byte block must decode to 640 bytes, that is 320 samples. The loudest block's RMS must
  // pass 3000, below the roughly 11585 of a half-scale sine.
  for (uint32_t at = 0; at < layout.dataBytes; at += 65) {
    ASSERT_EQ(Decode(decoder, 0, wav.data() + layout.dataOffset + at, 65, pcm.data(), 640), 640);
    loudest = std::max(loudest, Rms(pcm.data(), pcm.size()));
  }
  CloseCoder(decoder);
  EXPECT_GT(loudest, 3000);
}

TEST(EventSoundsTest, TheSpokenGreetingIsMsGsmWhenMade) {
  const std::vector<uint8_t> wav = ReadFile(std::string(KORVO_WAVS_DIR) + "/Greeting.wav");
  if (wav.empty()) GTEST_SKIP() << "no espeak-ng and sox at build time";
  WavLayout layout;
  ASSERT_EQ(ParseWavImage(wav.data(), wav.size(), &layout), kWavOk);
  EXPECT_EQ(layout.format.formatTag, 0x0031);
  EXPECT_EQ(layout.format.channels, 1);
  EXPECT_EQ(layout.format.sampleRate, 8000u);
  EXPECT_LT(layout.dataOffset - 8, 96u);
  // Each block is 320 samples, 40 ms at 8000 per second, so 50 blocks make two seconds.
  EXPECT_GT(layout.dataBytes / 65, 50u);  // more than two seconds of speech
}

TEST(EventSoundsTest, ProgramSoundFilesAreWritten) {
  // Beep.wav is left out here because it is GSM, not PCM.
  for (const char* name : {"ring.wav", "TestSound.wav"}) {
    const std::vector<uint8_t> wav = ReadFile(std::string(KORVO_WAVS_DIR) + "/" + name);
    ExpectPlayableEventSound(wav, name);
  }
}

}  // namespace
