/*
 * Checks the settings readers against a real store in a temporary folder made by SettingsFixture.
 * Path defaults point at the fixture's program and documents folders, so they can be compared
 * exactly. RecordingHooks turns each hook call into a string in calls_, so the main-window reading
 * order can be compared as a list. Load repeats the program's own sequence: start-up values first,
 * then main-window values. Put writes root-key values, and the store keeps them across later Loads
 * in the same test.
 */
#include "app/settings_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/builtin_constants.h"
#include "app/setting_names.h"
#include "app/settings_test_util.h"
#include "engine/request_protocol.h"

namespace {

class SettingsValuesTest : public SettingsFixture {
 protected:
  // The base SetUp must run first because it creates the folders and the Settings. No device
  // sources are set, so device names default to "".
  void SetUp() override {
    SettingsFixture::SetUp();
    env_.programDir = programDir_;
    env_.documentsShellDir = documentsDir_;
  }

  // Hooks that write down what happened, in order.
  SettingsHooks RecordingHooks() {
    SettingsHooks h;
    // The lambdas capture this, so the returned hooks must not outlive the fixture.
    auto note = [this](std::string what) { calls_.push_back(std::move(what)); };
    h.applyRecLevel = [=](uint32_t v) { note("recLevel " + std::to_string(v)); };
    h.applyVolume = [=](uint32_t v) { note("volume " + std::to_string(v)); };
    h.applyRingerVolume = [=](uint32_t v) { note("ringer " + std::to_string(v)); };
    h.applyCodecAndGains = [=](const EngineSettings& e) {
      note("codec " + std::to_string(e.codec) + " " + std::to_string(e.inGain) + " " + std::to_string(e.outGain));
    };
    h.applyMaxkbps = [=](uint32_t v) { note("maxkbps " + std::to_string(v)); };
    h.applyMaxDelay = [=](uint32_t v) { note("maxDelay " + std::to_string(v)); };
    h.applyInitialDelay = [=](uint32_t v) { note("initialDelay " + std::to_string(v)); };
    h.setCallHeldMuted = [=](bool m) { note(std::string("callHeldMuted ") + (m ? "1" : "0")); };
    h.loadSoundScheme = [=](const std::string& s) { note("scheme " + s); };
    h.decideLogon = [=](bool a) { note(std::string("logon ") + (a ? "auto" : "ask")); };
    h.startTimer5 = [=] { note("timer5"); };
    h.makeTopmost = [=] { note("topmost"); };
    h.loadBackground = [=](const std::string& p) { note("background " + p); };
    return h;
  }

  // A fresh AppSettings each time, so no earlier load's values serve as defaults. Start-up values
  // are read first because the automatic-logon check uses them. With the default empty hooks,
  // nothing is recorded.
  AppSettings Load(const SettingsHooks& hooks = {}) {
    AppSettings s;
    ReadStartupSettings(*settings_, &s.startup);
    LoadMainWindowSettings(*settings_, env_, hooks, &s);
    return s;
  }

  // A failed ASSERT inside these void helpers returns only from the helper, not from the test.
  void Put(const char* name, uint32_t v) { ASSERT_EQ(settings_->WriteNumber(kRootKey, name, v), 0); }
  void Put(const char* name, const std::string& v) { ASSERT_EQ(settings_->WriteText(kRootKey, name, v), 0); }

  SettingsEnvironment env_;
  std::vector<std::string> calls_;
};

TEST_F(SettingsValuesTest, AnEmptyStoreGivesExactlyTheDefaults) {
  StartupSettings st;
  ReadStartupSettings(*settings_, &st);
  EXPECT_EQ(st.language, "English");
  EXPECT_EQ(st.skin, "Default");
  EXPECT_EQ(st.allowMultipleRuns, 0u);
  EXPECT_EQ(st.processPriority, 2u);
  EXPECT_FALSE(st.hasAccount);
  EXPECT_FALSE(st.hasAuthdata);
  EXPECT_EQ(st.logonPassword, 0u);
  EXPECT_EQ(st.logPackets, 0u);

  EngineSettings e;
  ReadEngineStartSettings(*settings_, 1234567, &e);
  // For tick 1234567, this is 10000 + 3456 = 13456.
  EXPECT_EQ(e.port, 10000u + (1234567u % 200000u) / 10u);
  EXPECT_EQ(e.forcePort, 0u);
  EXPECT_EQ(e.servers, kBuiltinServers);
  EXPECT_EQ(e.username, "");
  EXPECT_EQ(e.userStatus, 0u);

  AppSettings s = Load();
  const EngineSettings& g = s.engine;
  EXPECT_EQ(g.refuseMessage, "");
  EXPECT_EQ(g.autoanswer, 0u);
  EXPECT_EQ(g.autoacceptAll, 0u);
  EXPECT_EQ(g.offlineCallSMS, 1u);
  EXPECT_EQ(g.codec, 4u);
  EXPECT_EQ(g.inGain, 0u);
  EXPECT_EQ(g.outGain, 0u);
  EXPECT_EQ(g.maxkbps, 100u);
  EXPECT_EQ(g.framesPerPacket, 4u);
  EXPECT_EQ(g.maxDelay, 400u);
  EXPECT_EQ(g.initialDelay, 100u);
  EXPECT_EQ(g.amActive, 1u);
  EXPECT_EQ(g.cfna, 0u);
  EXPECT_EQ(g.cfnaWait, 15u);
  EXPECT_EQ(g.cfnaNumber, "");
  EXPECT_EQ(g.clir, 0u);
  EXPECT_EQ(g.refuseClir, 0u);
  EXPECT_EQ(g.useDirectDraw, 1u);
  EXPECT_EQ(g.brightness, 500u);
  EXPECT_EQ(g.contrast, 500u);
  EXPECT_EQ(g.autoIPAddress, 1u);
  EXPECT_EQ(g.ipAddress, "");
  EXPECT_EQ(g.amMsg, programDir_ + "/Wavs/Greeting.wav");

  const DeviceSettings& d = s.devices;
  EXPECT_EQ(d.handsfree, 0u);
  EXPECT_EQ(d.recLevel, 400u);
  EXPECT_EQ(d.recLevelHandsfree, 400u);
  EXPECT_EQ(d.volume, 250u);
  EXPECT_EQ(d.volumeHandsfree, 500u);
  EXPECT_EQ(d.ringingFile, programDir_ + "/Wavs/ring.wav");
  EXPECT_EQ(d.internalRinger, 0u);
  EXPECT_EQ(d.noRinger, 0u);
  for (const std::string* name : {&d.playDevice, &d.recordDevice, &d.recordLine, &d.playDeviceHandsfree,
                                  &d.recordDeviceHandsfree, &d.recordLineHandsfree, &d.videoInDevice}) {
    EXPECT_EQ(*name, "");
  }
  EXPECT_EQ(d.inputThreshold, -50);

  const ShellSettings& sh = s.shell;
  EXPECT_EQ(sh.noShortcuts, 0u);
  EXPECT_FALSE(sh.hasAutoLogon);
  EXPECT_FALSE(sh.automaticLogon);
  EXPECT_EQ(sh.lastCalledNumber, "");
  EXPECT_EQ(sh.newOnTop, 0u);
  EXPECT_EQ(sh.soundsMuteMask, 64u);
  EXPECT_EQ(sh.soundScheme, "Default");
  EXPECT_EQ(sh.mainWndAlwaysOnTop, 0u);
  EXPECT_EQ(sh.keepVideoAspectRatio, 0u);
  EXPECT_EQ(sh.notifyLogons, 1u);
  EXPECT_EQ(sh.backgroundFile, programDir_ + "/defbkg.bmp");
  // The derived documents folder is a subfolder of the fixture's documents folder.
  EXPECT_EQ(sh.folders.documents, documentsDir_ + "/Korvo");

  // Preset to 5 so the test can show that a missing WindowPos resets both outputs to 0.
  int left = 5, top = 5;
  EXPECT_EQ(ReadWindowPos(*settings_, &left, &top), -1);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
}

// 199999 / 10 = 19999, giving 29999; 200000 wraps to 10000. 0xFFFFFFFF % 200000 = 167295, giving
// 26729. Ticks 1000 and 2000 give 10100 and 10200.
TEST_F(SettingsValuesTest, PortDiffersWithTheTickAndStaysInRange) {
  EXPECT_EQ(DefaultPort(0), 10000u);
  EXPECT_EQ(DefaultPort(199999), 29999u);
  EXPECT_EQ(DefaultPort(200000), 10000u);
  EXPECT_EQ(DefaultPort(0xFFFFFFFFu), 10000u + (0xFFFFFFFFu % 200000u) / 10u);
  EngineSettings a, b;
  ReadEngineStartSettings(*settings_, 1000, &a);
  ReadEngineStartSettings(*settings_, 2000, &b);
  EXPECT_NE(a.port, b.port);
  Put(setting::Port, 12345u);
  ReadEngineStartSettings(*settings_, 2000, &b);
  EXPECT_EQ(b.port, 12345u);
}

TEST_F(SettingsValuesTest, MainWindowReadingRunsItsSideEffectsInOrder) {
  // Trace: codec 35 becomes 3, outGain -1 becomes 0, and kbps 3 is floored to 8, so maxDelay
  // defaults to 1000. The stored InitialDelay 80 wins, the bit-15 mask mutes CallHeld, and with no
  // account the logon asks. The empty background leaves loadBackground out of the list.
  Put(setting::SoundsMuteMask, 1u << kCallHeldSoundIndex);
  Put(setting::MainWndAlwaysOnTop, 1u);
  Put(setting::BackgroundFile, std::string());
  Put(setting::Codec, 35u);
  Put(setting::OutGain, 0xFFFFFFFFu);
  Put(setting::InGain, 2u);
  Put(setting::Maxkbps, 3u);
  Put(setting::InitialDelay, 80u);
  Put(setting::SoundScheme, std::string("Retro"));
  AppSettings s = Load(RecordingHooks());
  std::vector<std::string> expected = {
      "recLevel 400", "volume 250",      "ringer 500",   "codec 3 2 0",     "maxkbps 8",
      "maxDelay 1000", "initialDelay 80", "callHeldMuted 1", "scheme Retro", "logon ask",
      "timer5",        "topmost",
  };
  EXPECT_EQ(calls_, expected);
  EXPECT_EQ(s.shell.backgroundFile, "");

  // The second pass shows loadBackground as the last side effect, and makeTopmost skipped once the
  // flag is 0.
  calls_.clear();
  Put(setting::BackgroundFile, std::string("/pics/sky.bmp"));
  Put(setting::MainWndAlwaysOnTop, 0u);
  Load(RecordingHooks());
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.back(), "background /pics/sky.bmp");
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "topmost"), 0);
}

// Rows sit on both sides of the 50/51 and 160/161 edges, plus the floor of 8. Each Put overwrites
// Maxkbps in the store, and MaxDelay is stored only after the table, so every row sees the jitter
// defaults.
TEST_F(SettingsValuesTest, BandwidthSetsTheJitterDefaultsUnlessTheyAreStored) {
  struct Case {
    uint32_t stored;
    uint32_t kbps, maxDelay, initialDelay;
  } cases[] = {
      {3, 8, 1000, 100},   {50, 50, 1000, 100}, {51, 51, 400, 100},
      {160, 160, 400, 100}, {161, 161, 250, 60}, {500, 500, 250, 60},
  };
  for (const Case& c : cases) {
    Put(setting::Maxkbps, c.stored);
    AppSettings s = Load();
    EXPECT_EQ(s.engine.maxkbps, c.kbps) << c.stored;
    EXPECT_EQ(s.engine.maxDelay, c.maxDelay) << c.stored;
    EXPECT_EQ(s.engine.initialDelay, c.initialDelay) << c.stored;
  }
  Put(setting::MaxDelay, 700u);
  EXPECT_EQ(Load().engine.maxDelay, 700u);
}

TEST_F(SettingsValuesTest, DeviceNamesFallBackToTheAudioLayersChoices) {
  env_.devices.preferredPlayDevice = [] { return std::string("USB Phone"); };
  env_.devices.systemPlaybackDevice = [] { return std::string("System Out"); };
  env_.devices.systemRecordDevice = [] { return std::string("System In"); };
  AppSettings s = Load();
  EXPECT_EQ(s.devices.playDevice, "USB Phone");
  EXPECT_EQ(s.devices.recordDevice, "USB Phone");
  EXPECT_EQ(s.devices.playDeviceHandsfree, "System Out");
  EXPECT_EQ(s.devices.recordDeviceHandsfree, "System In");

  // A stored empty hands-free playback device still falls back; an empty
  // capture device is taken as stored.
  Put(setting::PlayDeviceHandsfree, std::string());
  Put(setting::RecordDeviceHandsfree, std::string());
  // A 250-character name is read back cut to 199. recordDevice stays "USB Phone" because its
  // default is the preferred play device, not the stored PlayDevice.
  Put(setting::PlayDevice, std::string(250, 'd'));
  s = Load();
  EXPECT_EQ(s.devices.playDeviceHandsfree, "System Out");
  EXPECT_EQ(s.devices.recordDeviceHandsfree, "");
  EXPECT_EQ(s.devices.playDevice, std::string(199, 'd'));
  EXPECT_EQ(s.devices.recordDevice, "USB Phone");
}

// The account round-trips through the scrambled store, and the empty-password check value makes
// the next load log on automatically.
TEST_F(SettingsValuesTest, FirstStartStoresAnAccountThatLogsOnAutomatically) {
  StartupSettings st;
  ASSERT_EQ(StoreFirstStartAccount(*settings_, "12345", "alice", &st), 0);
  EXPECT_EQ(st.account, "12345");

  AppSettings s = Load(RecordingHooks());
  EXPECT_TRUE(s.startup.hasAccount);
  EXPECT_EQ(s.startup.account, "12345");
  EXPECT_EQ(s.startup.logonPassword, PasswordHash("12345", ""));
  EXPECT_TRUE(s.shell.automaticLogon);
  EXPECT_NE(std::find(calls_.begin(), calls_.end(), "logon auto"), calls_.end());
  StoreValue raw;
  // Reads the raw stored value to show the account is kept scrambled, not as clear text.
  ASSERT_EQ(store_->ReadValue(settings_->root(), kAccountValueName, &raw), 0);
  EXPECT_EQ(raw.data, ScrambleText("12345"));
  EngineSettings e;
  ReadEngineStartSettings(*settings_, 0, &e);
  EXPECT_EQ(e.username, "alice");

  // A new password without a new check value asks for the logon.
  Put(setting::LogonPassword, PasswordHash("12345", "secret"));
  EXPECT_FALSE(Load().shell.automaticLogon);
  Put(setting::AutoLogon, AutoLogonCheckValue("12345", PasswordHash("12345", "secret")));
  EXPECT_TRUE(Load().shell.automaticLogon);
}

// Account 20 to 15 and user name 40 to 30: the first is cut before writing, the second when read.
TEST_F(SettingsValuesTest, AccountAndUserNameAreCutToTheEnginesSizes) {
  StartupSettings st;
  ASSERT_EQ(StoreFirstStartAccount(*settings_, std::string(20, '1'), std::string(40, 'u'), &st), 0);
  ReadStartupSettings(*settings_, &st);
  EXPECT_EQ(st.account, std::string(15, '1'));
  EngineSettings e;
  ReadEngineStartSettings(*settings_, 0, &e);
  EXPECT_EQ(e.username, std::string(30, 'u'));
}

// Each step adds a higher-priority source: built-in list, scrambled Servers, plain Server.
TEST_F(SettingsValuesTest, ServerReplacesTheScrambledServerList) {
  EXPECT_EQ(ReadServerList(*settings_), kBuiltinServers);
  ASSERT_EQ(settings_->WriteScrambled(kRootKey, setting::Servers, "a.example:1;b.example:2"), 0);
  EXPECT_EQ(ReadServerList(*settings_), "a.example:1;b.example:2");
  Put(setting::Server, std::string("plain.example:9"));
  EXPECT_EQ(ReadServerList(*settings_), "plain.example:9");
}

TEST_F(SettingsValuesTest, StartupValuesAreRead) {
  Authdata secret{};
  // A nonzero byte lets the binary round-trip be told apart from an untouched value.
  secret[15] = 0x5A;
  Put(setting::Language, std::string("Deutsch"));
  Put(setting::AllowMultipleRuns, 1u);
  Put(setting::LogPackets, 1u);
  ASSERT_EQ(settings_->WriteBinary(kRootKey, setting::Authdata, secret), 0);
  StartupSettings st;
  ReadStartupSettings(*settings_, &st);
  EXPECT_EQ(st.language, "Deutsch");
  EXPECT_EQ(st.allowMultipleRuns, 1u);
  EXPECT_EQ(st.logPackets, 1u);
  EXPECT_TRUE(st.hasAuthdata);
  EXPECT_EQ(st.authdata, secret);
}

// The stored root value 900 is seen until RestoreDefaults; after it, the defaults subkey's 300 is
// what the next Load reads.
TEST_F(SettingsValuesTest, RestoredDefaultsAreWhatTheNextLoadSees) {
  Put(setting::Volume, 900u);
  ASSERT_EQ(settings_->WriteNumber(kDefaultsSubkey, setting::Volume, 300), 0);
  EXPECT_EQ(Load().devices.volume, 900u);
  ASSERT_EQ(RestoreDefaults(*settings_), 0);
  EXPECT_EQ(Load().devices.volume, 300u);
}

TEST_F(SettingsValuesTest, WindowPositionRoundTrips) {
  // A negative left checks the sign survives the text form. "garbage" then fails parsing and
  // resets both outputs to 0.
  ASSERT_EQ(WriteWindowPos(*settings_, -20, 640), 0);
  int left = 0, top = 0;
  ASSERT_EQ(ReadWindowPos(*settings_, &left, &top), 0);
  EXPECT_EQ(left, -20);
  EXPECT_EQ(top, 640);
  Put(setting::WindowPos, std::string("garbage"));
  EXPECT_EQ(ReadWindowPos(*settings_, &left, &top), -1);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
}

}  // namespace

namespace {

// With nothing stored, the built-in key comes back; a stored DirectoryKey replaces it.
TEST_F(SettingsValuesTest, TheDirectoryKeyIsASettingWithTheBuiltInDefault) {
  EXPECT_EQ(ReadDirectoryKey(*settings_), kDefaultDirectoryKey);
  Authdata own{};
  own[0] = 0x5A;
  ASSERT_EQ(settings_->WriteBinary(kRootKey, setting::DirectoryKey, own), 0);
  EXPECT_EQ(ReadDirectoryKey(*settings_), own);
}

}  // namespace
