// The telephone hardware against the desktop program and a real engine:
// the handset plug-in (the simulated one, loaded from the program's own
// plug-in folder) and the simulated USB telephone, selected by name.

#include <dlfcn.h>

#include <filesystem>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/shell/event_sound_player.h"
#include "app/windows/desktop_test_util.h"
#include "platform/handset_devices.h"
#include "platform/handset_keypad.h"
#include "platform/handset_plugin.h"

namespace {

namespace fs = std::filesystem;

// A program folder like the shared one, with the simulated plug-in in its
// plug-in folder.
std::string ProgramFolderWithPlugin() {
  const std::string folder = MakeTestFolder("desktop-handset");
  for (const char* sub : {"Skins", "Sounds", "Wavs"}) {
    fs::copy(DesktopEnvironment::programDir + "/" + sub, folder + "/" + sub, fs::copy_options::recursive);
  }
  fs::create_directories(folder + "/plugins");
  fs::copy_file(KORVO_HANDSET_SIM, HandsetPluginPath(folder));
  return folder;
}

// The simulated plug-in as the program loaded it: the test's hand on its keys.
struct PluginKeys {
  explicit PluginKeys(const std::string& programDir)
      : handle(dlopen(HandsetPluginPath(programDir).c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    if (handle == nullptr) return;
    key = reinterpret_cast<void (*)(int, int)>(dlsym(handle, "SimulateKey"));
    ringer = reinterpret_cast<int (*)()>(dlsym(handle, "SimulatedRinger"));
    active = reinterpret_cast<int (*)()>(dlsym(handle, "SimulatedActive"));
  }
  ~PluginKeys() {
    if (handle != nullptr) dlclose(handle);
  }
  void Type(const std::string& keys) {
    for (char c : keys) {
      key(0, c);
      key(1, c);
    }
  }
  void* handle;
  void (*key)(int, int) = nullptr;
  int (*ringer)() = nullptr;
  int (*active)() = nullptr;
};

// Alice with her telephone hardware: the program started online from the
// folder with the plug-in, the USB telephone simulated.
struct HandsetAlice {
  explicit HandsetAlice(const std::string& servers) : programDir(ProgramFolderWithPlugin()) {
    home = MakeTestFolder("desktop-alice-handset");
    ProgramEnvironment env;
    env.programDir = programDir;
    env.dataDir = home + "/data";
    env.settingsPath = home + "/settings";
    env.servers = servers;
    env.captureDevice = "null";
    env.playbackDevice = "null";
    env.port = 0;
    env.telephone = "simulated";
    program = std::make_unique<DesktopProgram>(env);
    std::string error;
    EXPECT_EQ(program->Prepare(&error), 0) << error;
  }
  void StartOnline() {
    int done = -1;
    FirstLogonWindow* logon = program->OpenFirstLogon([&done](bool ok) { done = ok ? 1 : 0; });
    QTest::keyClicks(logon->userField(), "alice");
    QTest::keyClicks(logon->passwordField(), "secret1");
    Alice::Click(logon->window(), LOGON_OK);
    ASSERT_TRUE(WaitUntil([&] { return done != -1; }));
    ASSERT_EQ(done, 1);
    std::string error;
    ASSERT_EQ(program->StartPhone(&error), 0) << error;
    // Nothing of the event loop has run yet: the timers of the window's
    // creation are still waiting.
    startedTimers = main().ringersOffTimer().isActive() && main().keypadPollTimer().isActive();
    main().ShowAndRaise();
    ASSERT_TRUE(WaitUntil([&] { return phone().session().loggedOn(); }));
  }
  MainWindow& main() { return *program->mainWindow(); }
  tPhone& phone() { return *program->phone(); }
  SimulatedTelephone& telephone() { return *static_cast<SimulatedTelephone*>(program->handsets()->phone().driver()); }
  // A key of the USB telephone, pressed until the window took it.
  void PressOnTelephone(char key) {
    telephone().Press(key);
    QTest::qWait(3 * kKeypadPollMs);
    telephone().Release(key);
    QTest::qWait(3 * kKeypadPollMs);
  }
  std::string programDir;
  std::string home;
  std::unique_ptr<DesktopProgram> program;
  bool startedTimers = false;
};

TEST(HandsetTest, ThePluginDialsAnswersByTheHookAndRings) {
  Service service;
  Bob bob(service.Entry(), 2);  // answers at once
  HandsetAlice alice(service.Entry());
  alice.StartOnline();
  PluginKeys plugin(alice.programDir);
  ASSERT_NE(plugin.key, nullptr) << "the program loaded the plug-in from its own folder";

  // Dial on the handset's keys; Send is its "F".
  plugin.Type("2715550002");
  ASSERT_TRUE(WaitUntil([&] { return alice.main().numberField() == "2715550002"; })) << alice.main().numberField();
  plugin.Type("F");
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return plugin.active() == 1; })) << "the plug-in knows a call is on";

  // Putting the handset down ends the call and hides the phone soon after.
  plugin.key(0, kHookSwitchKey);
  ASSERT_TRUE(bob.Saw("EV_CALLENDED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return plugin.active() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return !alice.main().window().isVisible(); })) << "timer 11 hides the phone";

  // An incoming call rings the handset (the ring file plays: mode 1);
  // lifting the handset answers it and the ringing stops.
  bob.client->Execute("call 2715550001");
  ASSERT_TRUE(WaitUntil([&] { return !alice.main().incomingText().empty(); }));
  EXPECT_EQ(plugin.ringer(), 1);
  plugin.key(1, kHookSwitchKey);
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1 && alice.main().incomingText().empty(); }));
  EXPECT_EQ(plugin.ringer(), 0);
  EXPECT_TRUE(alice.main().window().isVisible()) << "lifting the handset shows the phone";

  // Down and up again at once: the phone stays (timer 11 cancelled).
  plugin.key(0, kHookSwitchKey);
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));
  EXPECT_TRUE(alice.main().hookDownTimer().isActive());
  plugin.key(1, kHookSwitchKey);
  ASSERT_TRUE(WaitUntil([&] { return !alice.main().hookDownTimer().isActive(); }));
  QTest::qWait(kHookDownHideMs + 100);
  EXPECT_TRUE(alice.main().window().isVisible());
  EXPECT_EQ(alice.phone().slotCount(), 0) << "lifting the handset with nothing ringing dials nothing";
}

TEST(HandsetTest, TheUsbTelephoneDialsRingsItselfAndHangsUp) {
  Service service;
  Bob bob(service.Entry(), 2);  // answers at once
  HandsetAlice alice(service.Entry());
  alice.program->settings().WriteNumber(kRootKey, setting::InternalRinger, 1);
  alice.StartOnline();
  EXPECT_TRUE(alice.startedTimers) << "timers 2 and 9 start with the window";
  EXPECT_EQ(alice.main().keypadPollTimer().interval(), kKeypadPollMs);
  SimulatedTelephone& telephone = alice.telephone();
  PluginKeys plugin(alice.programDir);
  ASSERT_NE(plugin.ringer, nullptr);

  // Timer 9 switches both ringers off.
  ASSERT_TRUE(WaitUntil([&] { return !alice.main().ringersOffTimer().isActive(); }));
  alice.program->handsets()->StartRinging(true, false);
  ASSERT_TRUE(telephone.ringing());
  alice.main().ringersOffTimer().start();
  ASSERT_TRUE(WaitUntil([&] { return !alice.main().ringersOffTimer().isActive(); }));
  EXPECT_FALSE(telephone.ringing());
  EXPECT_EQ(plugin.ringer(), 0);

  // A held key shows its button pressed, and is typed once.
  telephone.Press('5');
  ASSERT_TRUE(WaitUntil([&] { return alice.main().numberField() == "5"; }));
  EXPECT_EQ(alice.main().pressedKeypadButton(), MAIN_5);
  QTest::qWait(5 * kKeypadPollMs);
  EXPECT_EQ(alice.main().numberField(), "5");
  telephone.Release('5');
  ASSERT_TRUE(WaitUntil([&] { return alice.main().pressedKeypadButton() == -1; }));
  alice.PressOnTelephone(8);  // backspace
  EXPECT_EQ(alice.main().numberField(), "");

  for (char key : std::string("2715550002")) alice.PressOnTelephone(key);
  ASSERT_EQ(alice.main().numberField(), "2715550002");
  alice.PressOnTelephone('F');
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }));
  alice.PressOnTelephone('C');
  ASSERT_TRUE(bob.Saw("EV_CALLENDED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));

  // With the internal ringer the telephone rings itself (the plug-in is
  // told 2) instead of the ring file; "F" answers.
  bob.client->Execute("call 2715550001");
  ASSERT_TRUE(WaitUntil([&] { return !alice.main().incomingText().empty(); }));
  EXPECT_TRUE(telephone.ringing());
  EXPECT_EQ(plugin.ringer(), 2);
  EXPECT_FALSE(alice.program->sounds()->ringing());
  alice.PressOnTelephone('F');
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1 && alice.main().incomingText().empty(); }));
  EXPECT_FALSE(telephone.ringing());
  EXPECT_EQ(plugin.ringer(), 0);
  alice.PressOnTelephone('C');
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));
}

}  // namespace
