/*
 * Checks the table-building rules, exact name matching, file devices, the settings that route
 * capture and outputs between the handset and handsfree sets, and the echo gate. A fake lister
 * replaces ALSA, so no sound hardware is involved. The settings tests run entirely on WAV files
 * and the null device, with a manual clock and output service driven by hand.
 */
#include "audio/audio_devices.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/audio_capture.h"
#include "audio/audio_output.h"
#include "audio/audio_test_util.h"
#include "audio/device_settings.h"
#include "platform/tick_clock.h"

namespace {

RawAudioDevice Raw(const std::string& address, const std::string& description, bool usb = false) {
  RawAudioDevice d;
  d.address = address;
  d.description = description;
  d.usb = usb;
  return d;
}

// Installs the devices a test wants instead of ALSA's.
class DeviceTest : public ::testing::Test {
 protected:
  // Each test starts with empty listings, so both tables hold only the null device until Use says
  // otherwise.
  void SetUp() override { Use({}, {}); }
  // An empty lister restores the ALSA listing for whatever runs next.
  void TearDown() override { SetAudioDeviceListerForTesting(nullptr); }
  void Use(std::vector<RawAudioDevice> inputs, std::vector<RawAudioDevice> outputs) {
    // The vectors are captured by value, so each Use installs a fresh snapshot that every later
    // enumeration returns.
    SetAudioDeviceListerForTesting([inputs, outputs](AudioDirection d, std::vector<RawAudioDevice>* out) {
      *out = d == AudioDirection::kCapture ? inputs : outputs;
    });
  }
};

TEST(AudioDeviceTable, AppliesTheListingRules) {
  AudioDeviceTable table;
  BuildAudioDeviceTable({Raw("", "Primary driver"), Raw("hw:0", "  Speakers \t"), Raw("hw:1", "Headset", true),
                         Raw("hw:2", "Desk phone", true), Raw("hw:3", std::string(120, 'x'))},
                        &table);
  // The address-less "Primary driver" is skipped, leaving Speakers, Headset, Desk phone, the long
  // name and null.
  ASSERT_EQ(table.entries.size(), 5u);  // four devices and null
  EXPECT_EQ(table.entries[0].description, "Speakers");
  EXPECT_EQ(table.entries[0].address, "hw:0");
  // Headset sits at 1 and Desk phone at 2; the later assignment wins.
  EXPECT_EQ(table.usbIndex, 2);  // the later USB device wins
  // The 120 bytes of 'x' are cut to 99.
  EXPECT_EQ(table.entries[3].description.size(), kMaxDeviceDescription);
  EXPECT_EQ(table.entries[4].description, kNullDeviceName);
  EXPECT_EQ(table.entries[4].kind, AudioDeviceKind::kNull);
  for (const auto& e : table.entries) EXPECT_NE(e.description, "Primary driver");
}

TEST(AudioDeviceTable, CutsLongNamesOnCharacterBoundariesAndKeepsAtMost100) {
  std::string name(98, 'a');
  name += "\xC3\xA9\xC3\xA9";  // two 2-byte characters straddle the limit
  std::vector<RawAudioDevice> raw{Raw("hw:0", name)};
  for (int i = 1; i < 150; ++i) raw.push_back(Raw("hw:" + std::to_string(i), "Card " + std::to_string(i)));
  AudioDeviceTable table;
  BuildAudioDeviceTable(raw, &table);
  // The name is 102 bytes long; a 99-byte cut would end on the first é's lead byte, so that whole
  // character goes and 98 bytes remain.
  EXPECT_EQ(table.entries[0].description, std::string(98, 'a'));
  // 150 devices are offered; listing stops at 99, and null makes 100.
  EXPECT_EQ(table.entries.size(), static_cast<size_t>(kMaxAudioDevices));
  EXPECT_EQ(table.entries.back().description, kNullDeviceName);
}

TEST_F(DeviceTest, NamesMatchExactlyAfterTrimmingTheSystemSide) {
  // Only the system side is trimmed, so " Speakers" with its leading blank misses.
  Use({Raw("hw:0", "  Microphone (USB)  ")}, {Raw("hw:0", " Speakers ")});
  // Each case gives the name tried, FindOutputOrFallback's result and the name afterwards; misses
  // are rewritten to the first output, "Speakers", while "null" matches the null device.
  const struct {
    std::string name;
    int result;
    std::string after;
  } outputs[] = {{"Speakers", 0, "Speakers"},
                 {"speakers", -1, "Speakers"},
                 {" Speakers", -1, "Speakers"},
                 {"null", 0, "null"},
                 {"Gone", -1, "Speakers"}};
  for (const auto& c : outputs) {
    std::string name = c.name;
    EXPECT_EQ(AudioOutput::FindOutputOrFallback(&name), c.result) << c.name;
    EXPECT_EQ(name, c.after) << c.name;
  }
  std::string input = "Microphone (USB)";
  EXPECT_EQ(AudioCapture::FindInputOrFallback(&input), 0);
  input = "MICROPHONE (USB)";
  EXPECT_EQ(AudioCapture::FindInputOrFallback(&input), -1);
  EXPECT_EQ(input, "Microphone (USB)");
  AudioCapture capture;
  EXPECT_EQ(capture.SelectByName("Microphone (USB)"), 0);
  // Selection by name is case-sensitive as well.
  EXPECT_EQ(capture.SelectByName("microphone (usb)"), -1);
  std::string name;
  EXPECT_EQ(AudioCapture::NameOfInput(0, &name), 0);
  EXPECT_EQ(name, "Microphone (USB)");
  // Index 1 is the null device after the single microphone, and index 2 is past the end.
  EXPECT_EQ(AudioCapture::NameOfInput(1, &name), 0);
  EXPECT_EQ(name, kNullDeviceName);
  EXPECT_EQ(AudioCapture::NameOfInput(2, &name), -1);
}

TEST_F(DeviceTest, DefaultAndPreferredNames) {
  Use({}, {Raw("default", "Default device"), Raw("hw:1", "Headset", true), Raw("hw:2", "Phone", true)});
  std::string name;
  EXPECT_EQ(AudioOutput::DefaultOutputName(&name), 0);
  // DefaultOutputName uses usbIndex, the last USB entry, "Phone", and not the ALSA default.
  EXPECT_EQ(name, "Phone");
  // PreferredDeviceName looks for the address "default" instead.
  EXPECT_EQ(PreferredDeviceName(AudioDirection::kPlayback), "Default device");
  Use({}, {Raw("hw:1", "Speakers")});
  EXPECT_EQ(AudioOutput::DefaultOutputName(&name), 0);
  EXPECT_EQ(name, "Speakers");  // no USB device: the first one
  // With no capture devices listed, the only entry, and so the preferred one, is null.
  EXPECT_EQ(PreferredDeviceName(AudioDirection::kCapture), kNullDeviceName);
}

TEST_F(DeviceTest, FileDeviceNames) {
  TempDir dir;
  const std::string wav = dir.File("in.wav");
  ASSERT_TRUE(WriteWav(wav, 32000, std::vector<int16_t>(320, 0)));
  // Capture needs a readable WAV file; playback needs an existing folder and a path that is not a
  // directory; the prefix is case-sensitive.
  const struct {
    AudioDirection direction;
    std::string name;
    int found;
  } cases[] = {
      {AudioDirection::kCapture, "file:" + wav, 0},
      {AudioDirection::kCapture, "file:" + dir.File("missing.wav"), -1},
      {AudioDirection::kCapture, "file:", -1},
      {AudioDirection::kPlayback, "file:" + dir.File("new.wav"), 0},
      {AudioDirection::kPlayback, "file:" + dir.File("no/such/folder/x.wav"), -1},
      {AudioDirection::kPlayback, "file:" + dir.path(), -1},  // a folder, not a file
      {AudioDirection::kPlayback, "FILE:" + dir.File("x.wav"), -1},
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(FindDeviceOrFallback(c.direction, &name), c.found) << c.name;
    // On a miss the name falls back to the first entry, which is null with empty listings.
    EXPECT_EQ(name, c.found == 0 ? c.name : std::string(kNullDeviceName)) << c.name;
  }
}

// The device objects of a running program, all on file and null devices.
class SettingsTest : public DeviceTest {
 protected:
  SettingsTest() {
    for (int i = 0; i < 3; ++i) {
      // Each output is labelled, so a file device writes "<name>-<label>.wav" and the tests can
      // tell the outputs apart.
      outputs_.push_back(std::make_unique<AudioOutput>(AudioOutputOptions{kLabels[i], &clock_, true}));
    }
    ringer_ = std::make_unique<AudioOutput>(AudioOutputOptions{"ringer", &clock_, true});
    targets_.capture = &capture_;
    for (int i = 0; i < 3; ++i) targets_.engineOutputs[static_cast<size_t>(i)] = outputs_[static_cast<size_t>(i)].get();
    targets_.ringerOutput = ringer_.get();
  }
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(WriteWav(dir_.File("quiet.wav"), 32000, std::vector<int16_t>(32000, 0)));
    ASSERT_TRUE(WriteWav(dir_.File("loud.wav"), 32000, Sine(32000, 30000, 1000, 32000)));
    settings_.recordDevice = "file:" + dir_.File("quiet.wav");
    settings_.recordDeviceHandsfree = "file:" + dir_.File("loud.wav");
    settings_.playDevice = "file:" + dir_.File("handset.wav");
    settings_.playDeviceHandsfree = "file:" + dir_.File("speaker.wav");
  }
  // Which recording the capture now hears: its level after a few blocks.
  int RecordedLevel() {
    // Five reads of 320 samples follow, each after a 10 ms clock step, since 320 samples at 32000
    // Hz last 10 ms.
    if (capture_.Open(32000, 320, 500) != 0) return kLevelNone;
    std::vector<int16_t> block(320);
    for (int i = 0; i < 5; ++i) {
      clock_.Advance(10);
      capture_.Read(block.data(), 320);
    }
    const int level = capture_.Level();
    capture_.Close();
    return level;
  }
  // The file the output writes when it plays a block.
  bool PlaysInto(AudioOutput& output, const std::string& file) {
    std::error_code ignored;
    // The file is removed first, so its existence afterwards proves this write created it.
    std::filesystem::remove(dir_.File(file), ignored);
    const std::vector<int16_t> block(320, 1);
    // 640 bytes are 320 samples; Stop releases the buffer before the check.
    output.Write(32000, block.data(), 640);
    output.Stop();
    return std::filesystem::exists(dir_.File(file));
  }

  static constexpr const char* kLabels[3] = {"probe", "call", "prompt"};
  TempDir dir_;
  ManualTickClock clock_;
  AudioCapture capture_{&clock_};
  std::vector<std::unique_ptr<AudioOutput>> outputs_;
  std::unique_ptr<AudioOutput> ringer_;
  AudioDeviceTargets targets_;
  AudioDeviceSettings settings_;
};

TEST_F(SettingsTest, HandsfreeChoosesTheOtherSetAndTheRingerAlwaysUsesIt) {
  ASSERT_EQ(ApplyDeviceSettings(settings_, targets_), 0);
  // With handsfree off, recording comes from quiet.wav, the call output writes handset-call.wav,
  // and the ringer still writes the handsfree file.
  EXPECT_EQ(RecordedLevel(), -9030);
  EXPECT_TRUE(PlaysInto(*outputs_[1], "handset-call.wav"));
  EXPECT_TRUE(PlaysInto(*ringer_, "speaker-ringer.wav"));

  settings_.handsfree = 1;
  ASSERT_EQ(ApplyDeviceSettings(settings_, targets_), 0);
  // With handsfree on, loud.wav is heard, so the level rises above -1000.
  EXPECT_GT(RecordedLevel(), -1000);
  EXPECT_TRUE(PlaysInto(*outputs_[0], "speaker-probe.wav"));
  EXPECT_TRUE(PlaysInto(*outputs_[2], "speaker-prompt.wav"));
  EXPECT_TRUE(PlaysInto(*ringer_, "speaker-ringer.wav"));
}

TEST_F(SettingsTest, ApplyReportsAMissingName) {
  settings_.playDeviceHandsfree = "Vanished speaker";
  // Only the handsfree playback name is missing, and the ringer uses it, so applying fails.
  EXPECT_EQ(ApplyDeviceSettings(settings_, targets_), -1);  // the ringer's device
  settings_.playDeviceHandsfree = "null";
  settings_.recordDevice = "Vanished microphone";
  EXPECT_EQ(ApplyDeviceSettings(settings_, targets_), -1);
}

TEST_F(SettingsTest, CheckDevicesFallsBackInMemoryAndThenPasses) {
  settings_.playDevice = "Old headset";
  settings_.recordDeviceHandsfree = "Old camera microphone";
  // Both missing names are replaced by the first entry, null, and -1 reports that a replacement
  // took place.
  EXPECT_EQ(CheckDevices(&settings_, targets_), -1);
  EXPECT_EQ(settings_.playDevice, kNullDeviceName);
  EXPECT_EQ(settings_.recordDeviceHandsfree, kNullDeviceName);
  EXPECT_EQ(settings_.recordDevice, "file:" + dir_.File("quiet.wav"));  // found names stay
  // The rewritten names now resolve, so a second check passes.
  EXPECT_EQ(CheckDevices(&settings_, targets_), 0);
}

TEST_F(SettingsTest, EchoGateFollowsTheCallOutputLevel) {
  AudioOutput& call = *outputs_[1];
  ASSERT_EQ(call.SelectByName(kNullDeviceName), 0);
  // Nothing has played yet, so Level gives -10000 and the gate threshold becomes -100, the level
  // divided by 100.
  EXPECT_EQ(UpdateEchoGate(call, capture_), -10000);
  EXPECT_EQ(capture_.gateThresholdDb(), -100);
  const std::vector<int16_t> tone = Sine(3200, 10000, 1000, 32000);
  // 6400 bytes are 3200 samples, which is 100 ms at 32000 Hz.
  ASSERT_EQ(call.Write(32000, tone.data(), 6400), 0);
  // A manual cycle starts the stream and feeds it, so Level reads the tone's peak entry.
  ASSERT_EQ(call.ServiceCycle(), 0);
  const int level = UpdateEchoGate(call, capture_);
  // 2000·log10(peak/32768) = -1030 puts the peak at about 0.305 of full scale, close to 10000.
  EXPECT_EQ(level, -1030);
  EXPECT_EQ(capture_.gateThresholdDb(), -10);  // truncated toward zero
}

}  // namespace
