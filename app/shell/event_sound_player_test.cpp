/*
 * Tests scheme loading, path building and EventSoundPlayer with ZIP packages written during the
 * test. The scheme tests check which slots a package replaces, that an archive with an escaping
 * member changes no slot, and that the built default scheme fills every row. The player fixture
 * installs an empty device lister, selects the null output, loads a two-sound scheme and writes a
 * ring file, so playback runs without sound hardware.
 */
#include "app/shell/event_sound_player.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio_devices.h"
#include "audio/audio_output.h"
#include "audio/wav_file.h"
#include "platform/test_folder_test_util.h"
#include "skin/zip_test_util.h"

namespace {

using zip_test::Member;
using zip_test::WriteZip;

// A 16 kHz tone of ms milliseconds as a WAV image.
std::string ToneWav(int ms) {
  // At 16 kHz there are 16 samples per millisecond, each two little-endian bytes after the 44-byte
  // header; 50 ms gives 800 samples and 1600 data bytes.
  const int count = 16 * ms;
  std::string image(44, '\0');
  BuildPcm16WavHeader(16000, 1, static_cast<uint32_t>(count * 2), reinterpret_cast<uint8_t*>(image.data()));
  for (int i = 0; i < count; ++i) {
    const auto s = static_cast<int16_t>(6000 * std::sin(i * 0.2));
    image.push_back(static_cast<char>(s & 0xFF));
    image.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  return image;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The assertions rely on NewSms.wav filling row 3 and Click.wav row 17 of kEventSounds.
constexpr size_t kNewSmsRow = 3;
constexpr size_t kClickRow = 17;

TEST(SoundSchemeTest, TakesTheSoundsThePackageHoldsAndKeepsTheOthers) {
  const std::string folder = MakeTestFolder("scheme");
  const std::string package = folder + "/Mine.Kxo";
  const std::string sms = ToneWav(50);
  // Click.wav is only 100 bytes and readme.txt matches no row, so only the NewSms slot should
  // change.
  WriteZip(package, {{"NewSms.wav", sms}, {"Click.wav", std::string(100, 'x')}, {"readme.txt", "hello"}});
  EventSoundSlots slots;
  slots[kClickRow] = Bytes("earlier click");
  ASSERT_EQ(LoadSoundScheme(package, &slots), 0);
  EXPECT_EQ(slots[kNewSmsRow], Bytes(sms));
  EXPECT_EQ(slots[kClickRow], Bytes("earlier click"));  // too short to play: the old one stays
  EXPECT_TRUE(slots[0].empty());
}

TEST(SoundSchemeTest, AHostilePackageChangesNothing) {
  const std::string folder = MakeTestFolder("scheme");
  const std::string package = folder + "/Evil.Kxo";
  // The ../../ member makes the whole extraction fail, so even the plain NewSms.wav is not taken.
  WriteZip(package, {{"NewSms.wav", ToneWav(50)}, {"../../escaped.wav", ToneWav(50)}});
  EventSoundSlots slots;
  slots[kNewSmsRow] = Bytes("kept");
  EXPECT_EQ(LoadSoundScheme(package, &slots), -1);
  EXPECT_EQ(slots[kNewSmsRow], Bytes("kept"));
  // A package that does not exist fails the same way.
  EXPECT_EQ(LoadSoundScheme(folder + "/missing.Kxo", &slots), -1);
}

TEST(SoundSchemeTest, TheDefaultSchemeHoldsEverySound) {
  EventSoundSlots slots;
  // The Default.Kxo in the build folder must give every row at least kMinEventSoundBytes.
  ASSERT_EQ(LoadSoundScheme(std::string(KORVO_BUILD_DIR) + "/Sounds/Default.Kxo", &slots), 0);
  for (const EventSoundRow& row : kEventSounds) {
    EXPECT_GE(slots[static_cast<size_t>(row.row)].size(), kMinEventSoundBytes) << row.file;
  }
}

TEST(SoundSchemeTest, PathsOfSchemesAndRingFiles) {
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {"scheme", SoundSchemePath("/p", "Default"), "/p/Sounds/Default.Kxo"},
      {"a scheme name is not a path", SoundSchemePath("/p", "../../etc/x"), ""},
      {"no scheme", SoundSchemePath("/p", ""), ""},
      {"bare ring file", RingFilePath("/p", "ring.wav"), "/p/Wavs/ring.wav"},
      {"ring file path", RingFilePath("/p", "/home/a/mine.wav"), "/home/a/mine.wav"},
      {"no ring file", RingFilePath("/p", ""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

class EventSoundPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty lister there are no real devices, so selecting the null device does not depend
    // on the machine.
    SetAudioDeviceListerForTesting([](AudioDirection, std::vector<RawAudioDevice>*) {});
    ASSERT_EQ(output_.SelectByName(kNullDeviceName), 0);
    const std::string package = folder_ + "/Mine.Kxo";
    // Two-second tones keep a sound going long enough to check playing() right after Play returns.
    WriteZip(package, {{"NewSms.wav", ToneWav(2000)}, {"Click.wav", ToneWav(2000)}});
    ASSERT_EQ(sounds_.LoadScheme(package), 0);
    ring_ = folder_ + "/ring.wav";
    std::ofstream(ring_, std::ios::binary) << ToneWav(200);
  }
  void TearDown() override {
    sounds_.Stop();
    SetAudioDeviceListerForTesting(nullptr);
  }

  // Members are built in declaration order, so folder_ exists before SetUp and output_ before
  // sounds_, which keeps a reference to it.
  std::string folder_ = MakeTestFolder("sounds");
  std::string ring_;
  AudioOutput output_;
  EventSoundPlayer sounds_{output_};
};

TEST_F(EventSoundPlayerTest, TheMuteMaskSilencesItsRowsOnly) {
  // 14 and 42 are play identifiers, not rows; FindEventSound maps them to their rows for the mask.
  const EventSoundRow* sms = FindEventSound(14);
  const EventSoundRow* click = FindEventSound(42);
  ASSERT_NE(sms, nullptr);
  ASSERT_NE(click, nullptr);
  sounds_.SetMuteMask(1u << sms->row);
  EXPECT_FALSE(sounds_.Play(14, false));
  EXPECT_TRUE(sounds_.Play(42, false));
  EXPECT_TRUE(sounds_.playing());
  sounds_.SetMuteMask(0);
  EXPECT_TRUE(sounds_.Play(14, false));
  EXPECT_FALSE(sounds_.Play(8, false));   // in the table, but the scheme has no such sound
  EXPECT_FALSE(sounds_.Play(999, false));  // not in the table
  sounds_.Stop();
  EXPECT_FALSE(sounds_.playing());
}

TEST_F(EventSoundPlayerTest, RingsOnlyWhenTheSettingsSaySo) {
  struct Case {
    const char* name;
    RingerSettings ringer;
    bool rings;
  };
  // A missing ring file fails in PlayFile, so nothing rings even though the settings allow it.
  const Case cases[] = {
      {"the ring file", {ring_, false, false}, true},
      {"no ringer", {ring_, true, false}, false},
      {"the telephone's own ringer", {ring_, false, true}, false},
      {"no ring file", {"", false, false}, false},
      {"a missing ring file", {folder_ + "/none.wav", false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sounds_.SetRinger(c.ringer);
    EXPECT_EQ(sounds_.StartRinging(), c.rings);
    EXPECT_EQ(sounds_.ringing(), c.rings);
    sounds_.Stop();
    EXPECT_FALSE(sounds_.ringing());
  }
  // The mute mask is for event sounds; the ring is not one of them.
  sounds_.SetMuteMask(0xFFFFFFFFu);
  sounds_.SetRinger({ring_, false, false});
  EXPECT_TRUE(sounds_.StartRinging());
  // An event sound takes the output over from the ring.
  sounds_.SetMuteMask(0);
  EXPECT_TRUE(sounds_.Play(42, false));
  // Play clears ringing_, and its sound replaces the ring on the shared player.
  EXPECT_FALSE(sounds_.ringing());
}

}  // namespace
