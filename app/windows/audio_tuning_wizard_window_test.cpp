/*
 * Tests the audio tuning wizard and the pre-call device check against a fake device lister that
 * reports two cards and against settings seeded with the built-in card for all four devices,
 * hands-free mode on and record level 400. Run starts the modal wizard with options whose
 * callbacks record into fixture fields, and a dialog-shown hook hands the open wizard to a script
 * that clicks through it. The recording test takes its time from a manual clock, so each Tick call
 * stands for one 10 ms timer run.
 */
#include "app/windows/audio_tuning_wizard_window.h"

#include <QTimer>

#include "app/setting_names.h"
#include "app/settings.h"
#include "audio/audio_devices.h"
#include "audio/audio_output.h"
#include "audio/audio_test_util.h"
#include "app/windows/desktop_test_util.h"
#include "platform/tick_clock.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/dropdown.h"
#include "skin/toolkit/scroller.h"

namespace {

constexpr char kHeadset[] = "Korvo USB Headset";
constexpr char kBuiltIn[] = "Built-in Audio";

class AudioTuningTest : public ::testing::Test {
 protected:
  // The settings are written before any wizard opens, so every test starts from the built-in card
  // in hands-free mode; the recording test later checks that the level 400 written here survives.
  void SetUp() override {
    // Two sound cards, as ALSA would list them; they are never opened here.
    SetAudioDeviceListerForTesting([](AudioDirection, std::vector<RawAudioDevice>* out) {
      out->push_back({"korvo_test_builtin", kBuiltIn, "", false});
      out->push_back({"korvo_test_headset", kHeadset, "", true});
    });
    alice = std::make_unique<Alice>(service.Entry());
    Settings& s = settings();
    s.WriteText(kRootKey, setting::PlayDevice, kBuiltIn);
    s.WriteText(kRootKey, setting::RecordDevice, kBuiltIn);
    s.WriteText(kRootKey, setting::PlayDeviceHandsfree, kBuiltIn);
    s.WriteText(kRootKey, setting::RecordDeviceHandsfree, kBuiltIn);
    s.WriteNumber(kRootKey, setting::Handsfree, 1);
    s.WriteNumber(kRootKey, setting::RecLevel, 400);
    prompt = std::make_unique<AudioOutput>(AudioOutputOptions{"prompt", nullptr, false});
    prompt->SelectByName("null");
  }
  // Both hooks capture test locals, so they are cleared here to keep a later test from calling
  // into a finished one.
  void TearDown() override {
    SetDialogShownHook(nullptr);
    SetAudioDeviceListerForTesting(nullptr);
  }
  Settings& settings() { return alice->program->settings(); }
  std::string Text(const char* name) {
    std::string value;
    settings().ReadText(kRootKey, name, &value);
    return value;
  }

  // Runs the wizard with the script driving it once it shows.
  void Run(const std::function<void(AudioTuningWizard&)>& script) {
    bool started = false;
    // The hook fires for every dialog shown; started and the Current check let the script start
    // once, and only for the wizard.
    SetDialogShownHook([&](SkinWindow*) {
      if (started || AudioTuningWizard::Current() == nullptr) return;
      started = true;
      // The zero-delay shot runs the script from the wizard's modal loop after the show returns,
      // not from inside the hook.
      QTimer::singleShot(0, [&] { script(*AudioTuningWizard::Current()); });
    });
    AudioTuningOptions options;
    options.settings = &settings();
    options.programDir = DesktopEnvironment::programDir;
    options.promptOutput = prompt.get();
    options.applyDevices = [this](const AudioDeviceSettings& d) { applied.push_back(d); };
    options.showMainLevels = [this](int volume, int recLevel) { mainLevels = {volume, recLevel}; };
    options.clock = &clock;
    // Run blocks until the script ends the wizard, so the checks after it see the state left at
    // its end.
    EXPECT_EQ(AudioTuningWizard::Run(nullptr, options), 0);
    EXPECT_TRUE(started);
    EXPECT_EQ(AudioTuningWizard::Current(), nullptr);
  }
  static bool Shown(AudioTuningWizard& w, int control) { return w.window().Widgets()[control].visible; }
  // Setting the row and then calling the popup handler goes through the same path as a user's pick
  // from the open list.
  static void Choose(SkinDropDown* drop, const std::string& item) {
    const int index = drop->FindStringExact(item);
    ASSERT_GE(index, 0) << item;
    drop->List()->setCurrentRow(index);
    drop->OnPopupSelection(index);
  }

  Service service;
  std::unique_ptr<Alice> alice;
  std::unique_ptr<AudioOutput> prompt;
  ManualTickClock clock;
  std::vector<AudioDeviceSettings> applied;
  std::pair<int, int> mainLevels{-1, -1};
};

TEST_F(AudioTuningTest, WalksTheSixPagesAndKeepsTheChoices) {
  Run([&](AudioTuningWizard& w) {
    // The device control each page must show; 0 marks the opening and closing pages, where none is
    // checked.
    const int pageControls[] = {0, ATW_PLAYDEV, ATW_RECDEV, ATW_PLAYDEVHANDSFREE, ATW_RECDEVHANDSFREE, 0};
    Alice::Click(w.window(), ATW_BACK);  // nothing before the first page
    EXPECT_EQ(w.page(), 0);
    for (int page = 0; page < AudioTuningWizard::kPages; ++page) {
      ASSERT_EQ(w.page(), page);
      EXPECT_EQ(Shown(w, ATW_BACK), page > 0);
      EXPECT_EQ(Shown(w, ATW_NEXT), page < 5);
      EXPECT_EQ(Shown(w, ATW_FINISH), page == 5);
      EXPECT_EQ(Shown(w, ATW_TESTPLAY), page == 1 || page == 3);
      EXPECT_EQ(Shown(w, ATW_VUMETER), page == 2 || page == 4);
      if (pageControls[page] != 0) { EXPECT_TRUE(Shown(w, pageControls[page])); }
      // The handset pages tune the handset devices even in hands-free mode.
      if (page == 1 || page == 2) { EXPECT_EQ(w.devices().handsfree, 0); }
      if (page == 3) { EXPECT_EQ(w.devices().handsfree, 1); }
      if (page == 1) {
        // A play device chooses the record device of its name too.
        Choose(w.Drop(ATW_PLAYDEV), kHeadset);
        EXPECT_EQ(w.Drop(ATW_RECDEV)->Text(), kHeadset);
        auto* bar = static_cast<SkinScroller*>(w.window().Child(ATW_VOLUMEBAR));
        bar->SetPosition(3000);
        EXPECT_EQ(bar->Position(), 3000);
      }
      MatchesReference(w.window(), ("atw_page" + std::to_string(page)).c_str());
      // On the last page Finish ends the wizard, so only the earlier pages wait for the page to
      // advance.
      Alice::Click(w.window(), page < 5 ? ATW_NEXT : ATW_FINISH);
      if (page < 5) { ASSERT_TRUE(WaitUntil([&] { return w.page() == page + 1; })); }
    }
  });
  // The play device chosen on page 1 also set the record device, and both names reached the
  // settings when the wizard ended.
  EXPECT_EQ(Text(setting::PlayDevice), kHeadset);
  EXPECT_EQ(Text(setting::RecordDevice), kHeadset);
  std::string saved;
  settings().ReadText(kDefaultsSubkey, setting::RecordDevice, &saved);
  EXPECT_EQ(saved, kHeadset);
  uint32_t handsfree = 0;
  settings().ReadNumber(kRootKey, setting::Handsfree, &handsfree);
  EXPECT_EQ(handsfree, 1u);
  ASSERT_FALSE(applied.empty());
  // Pages 1 and 2 switched the working copy to handset mode, yet the last set given to
  // applyDevices carries the hands-free value 1 found at opening.
  EXPECT_EQ(applied.back().handsfree, 1) << "the mode found at opening is back";
}

TEST_F(AudioTuningTest, CancelKeepsTheDeviceNamesToo) {
  Run([&](AudioTuningWizard& w) {
    Alice::Click(w.window(), ATW_NEXT);
    ASSERT_TRUE(WaitUntil([&] { return w.page() == 1; }));
    Choose(w.Drop(ATW_PLAYDEV), kHeadset);
    Alice::Click(w.window(), ATW_CANCEL);
  });
  EXPECT_EQ(Text(setting::PlayDevice), kHeadset);
  std::string saved;
  settings().ReadText(kDefaultsSubkey, setting::PlayDevice, &saved);
  EXPECT_EQ(saved, kHeadset);
}

// The recording test with a loud WAV file as the microphone: the level is
// regulated down to 0 within the first five seconds, kept in memory only.
TEST_F(AudioTuningTest, RecordingTestRegulatesAFileMicrophone) {
  // A file: name as the record device makes the wizard record from this WAV instead of a card.
  TempDir dir;
  const std::string mic = dir.File("voice.wav");
  ASSERT_TRUE(WriteWav(mic, 32000, Sine(32000 * 12, 23000, 440, 32000)));
  settings().WriteText(kRootKey, setting::RecordDevice, "file:" + mic);
  Run([&](AudioTuningWizard& w) {
    Alice::Click(w.window(), ATW_NEXT);
    Alice::Click(w.window(), ATW_NEXT);
    ASSERT_TRUE(WaitUntil([&] { return w.page() == 2; }));
    EXPECT_EQ(w.Drop(ATW_RECDEV)->Text(), "file:" + mic);
    Alice::Click(w.window(), ATW_TESTREC);
    ASSERT_TRUE(WaitUntil([&] { return w.recordingTest().running(); }));
    EXPECT_EQ(w.window().Widgets()[ATW_INSTRUCTIONS2].text, "The recording level is now being regulated.");
    // 500 ticks of 10 ms move the manual clock 5000 ms, the span in which the level must reach 0.
    for (int t = 0; t < 5000; t += 10) {
      clock.Advance(10);
      w.Tick();
    }
    EXPECT_EQ(w.recordingTest().recordLevel(), 0);
    // A record level of 0 shows as position 10000 on the level bar.
    EXPECT_EQ(static_cast<SkinScroller*>(w.window().Child(ATW_RECLEVELBAR))->Position(), 10000);
    EXPECT_EQ(w.window().Widgets()[ATW_INSTRUCTIONS2].text,
              "The recording level is now fixed and your voice is being recorded.");
    EXPECT_GT(w.window().Widgets()[ATW_VUMETER].value, 8000);
    // Another 10000 ms of ticks carry the test to its end, after which it stops and the
    // instruction text is empty.
    for (int t = 0; t < 10000; t += 10) {
      clock.Advance(10);
      w.Tick();
    }
    EXPECT_FALSE(w.recordingTest().running());
    EXPECT_EQ(w.window().Widgets()[ATW_INSTRUCTIONS2].text, "");
    Alice::Click(w.window(), ATW_CANCEL);
  });
  int32_t stored = 0;
  settings().ReadNumber(kRootKey, setting::RecLevel, &stored);
  EXPECT_EQ(stored, 400) << "the regulated level is not written";
}

TEST_F(AudioTuningTest, DeviceCheckAsksButNeverChangesTheNames) {
  settings().WriteNumber(kRootKey, setting::Handsfree, 0);
  // With hands-free off and both handset names listed, the check passes without asking, and the
  // opener would fail the test if called.
  EXPECT_EQ(AudioDeviceCheck(ReadAudioDeviceSettings(settings()), nullptr, [] { FAIL(); }), 0);
  settings().WriteText(kRootKey, setting::PlayDevice, "Unplugged Headset");
  int asked = 0;
  // The hook answers Yes to the question box, which makes the check call the opener.
  SetDialogShownHook([&](SkinWindow* box) {
    ++asked;
    EndSkinnedDialog(box, kMessageResultYes);
  });
  bool opened = false;
  // The unlisted play name makes the check ask once, open the wizard and return -1, while the
  // stored name stays as written.
  EXPECT_EQ(AudioDeviceCheck(ReadAudioDeviceSettings(settings()), nullptr, [&] { opened = true; }), -1);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(opened);
  EXPECT_EQ(Text(setting::PlayDevice), "Unplugged Headset");
}

}  // namespace
