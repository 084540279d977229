/*
 * Drives the real preference, security, advanced, sounds, logon and about windows of a running
 * program. A PageDriver calls the callback registered for each section when its modal window is
 * shown. The callback sets controls and delivers commands as clicks would, and once the window has
 * closed the test checks the stored settings and the phone's live values. The fixture starts one
 * online user against a test service and can end and restart the program on the same home folder,
 * which shows what persists. driver.messages counts the message boxes shown, so a test can tell
 * refused input and questions apart from silent outcomes.
 */
#include "app/windows/preferences_window.h"

#include <QTimer>
#include <filesystem>
#include <map>

#include "app/logon_password.h"
#include "app/setting_names.h"
#include "app/shell/event_sound_table.h"
#include "app/settings.h"
#include "app/settings_values.h"
#include "app/windows/about_window.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/logon_window.h"
#include "app/windows/preferences_window_controls.h"
#include "platform/tick_clock.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/dropdown.h"

namespace {

// Selects an entry the way a user would. A failing ASSERT ends only this helper, not the calling
// test.
void Choose(SkinWindow* page, int control, const std::string& item) {
  SkinDropDown* drop = page::Drop(page, control);
  ASSERT_NE(drop, nullptr);
  const int index = drop->FindStringExact(item);
  ASSERT_GE(index, 0) << item;
  drop->SetCurSel(index);
  drop->SetText(item);
}

// A missing drop-down gives an empty list instead of a failure.
std::vector<std::string> Items(SkinWindow* page, int control) {
  std::vector<std::string> items;
  SkinDropDown* drop = page::Drop(page, control);
  for (int i = 0; drop != nullptr && i < drop->Count(); ++i) items.push_back(drop->ItemText(i));
  return items;
}

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with a fresh user who is already online.
    alice = std::make_unique<Alice>(service.Entry());
    alice->StartOnline();
  }
  Settings& settings() { return alice->program->settings(); }
  // The unusual default tells an absent setting apart from a stored 0 or 1.
  uint32_t Number(const char* name, uint32_t fallback = 12345) {
    uint32_t value = fallback;
    settings().ReadNumber(kRootKey, name, &value);
    return value;
  }
  std::string Text(const char* name) {
    std::string value;
    settings().ReadText(kRootKey, name, &value);
    return value;
  }
  // The program ends and starts again on the same settings and data.
  void RestartAlice() {
    const std::string home = alice->home;
    // The old program is destroyed before the new one is built on the same settings and data
    // paths.
    alice->program.reset();
    ProgramEnvironment env;
    env.programDir = DesktopEnvironment::programDir;
    env.dataDir = home + "/data";
    env.settingsPath = home + "/settings";
    env.servers = service.Entry();
    env.captureDevice = "null";
    env.playbackDevice = "null";
    env.port = 0;
    alice->program = std::make_unique<DesktopProgram>(env);
    std::string error;
    ASSERT_EQ(alice->program->Prepare(&error), 0) << error;
    // The stored account carries over, so no first logon may be asked for.
    ASSERT_FALSE(alice->program->NeedsFirstLogon());
    ASSERT_EQ(alice->program->StartPhone(&error), 0) << error;
  }
  // Runs the main window's command, which opens the page modally; the driver callbacks run inside
  // this call.
  void OpenPreferences() { alice->main().RunCommand(MAIN_PREFS); }

  Service service;
  std::unique_ptr<Alice> alice;
};

TEST_F(PreferencesTest, ChangesMadeOnThePageSurviveARestart) {
  // A skin the user imported: it lives in the user's own folder.
  const std::string userSkins = alice->home + "/data/Skins";
  // The copied skin lies only in the user's folder, so finding it proves that both folders are
  // listed.
  std::filesystem::create_directories(userSkins);
  std::filesystem::copy_file(DesktopEnvironment::programDir + "/Skins/Default.Kxk", userSkins + "/Night.Kxk");
  PageDriver driver;
  std::vector<std::string> skins;
  driver.onShown[SECTION_PREFS] = [&](SkinWindow* page) {
    skins = Items(page, PREFS_SKIN);
    Choose(page, PREFS_SKIN, "Night");
    page->DeliverCommand(PREFS_SKIN);  // the languages of the chosen skin
    page::Check(page, PREFS_MAINWNDAOT, true);
    page::Check(page, PREFS_NOTIFYLOGONS, false);
    page::Check(page, PREFS_USESHORTCUTS, false);
    page::Check(page, PREFS_KEEPVIDEOASPECTRATIO, true);
    page::Check(page, PREFS_NORINGER, true);
    // Checking a box does not run its handler, so the command is delivered separately.
    page->DeliverCommand(PREFS_NORINGER);
    page::SetFieldText(page, PREFS_RINGTONE, "/tmp/bell.wav");
    page->DeliverCommand(PREFS_OK);
  };
  OpenPreferences();
  EXPECT_EQ(skins, (std::vector<std::string>{"Default", "Night"}));
  // The only message is the restart question that the skin change raises.
  EXPECT_EQ(driver.messages, 1) << "the skin changed: the restart question";

  RestartAlice();
  EXPECT_EQ(Text(setting::Skin), "Night");
  EXPECT_EQ(Number(setting::MainWndAlwaysOnTop), 1u);
  EXPECT_EQ(Number(setting::NotifyLogons), 0u);
  // Unchecking use-shortcuts stored NoShortcuts as 1.
  EXPECT_EQ(Number(setting::NoShortcuts), 1u);
  EXPECT_EQ(Number(setting::KeepVideoAspectRatio), 1u);
  EXPECT_EQ(Number(setting::NoRinger), 1u);
  EXPECT_EQ(Text(setting::RingingFile), "/tmp/bell.wav");

  // The page of the new start shows what was stored.
  std::map<int, bool> shown;
  std::string ring, skin;
  // The second opening checks that ShowSettings reads the stored values back into the controls.
  driver.onShown[SECTION_PREFS] = [&](SkinWindow* page) {
    for (int box : {PREFS_MAINWNDAOT, PREFS_NOTIFYLOGONS, PREFS_USESHORTCUTS, PREFS_NORINGER, PREFS_INTERNALRINGER}) {
      shown[box] = page::Checked(page, box);
    }
    ring = page::FieldText(page, PREFS_RINGTONE);
    skin = page::DropText(page, PREFS_SKIN);
    page->DeliverCommand(PREFS_CANCEL);
  };
  OpenPreferences();
  EXPECT_TRUE(shown[PREFS_MAINWNDAOT]);
  EXPECT_FALSE(shown[PREFS_NOTIFYLOGONS]);
  EXPECT_FALSE(shown[PREFS_USESHORTCUTS]);
  EXPECT_TRUE(shown[PREFS_NORINGER]);
  // No-ringer on its own leaves internal ringer unchecked.
  EXPECT_FALSE(shown[PREFS_INTERNALRINGER]);
  EXPECT_EQ(ring, "/tmp/bell.wav");
  EXPECT_EQ(skin, "Night");
}

TEST_F(PreferencesTest, CancelDiscardsAndTheRingerBoxesExcludeEachOther) {
  PageDriver driver;
  bool ringToneEnabled = true, ringToneAfterBoth = false;
  bool pageUsable = false, mainBlocked = false;
  driver.onShown[SECTION_PREFS] = [&](SkinWindow* page) {
    // The page takes clicks while the main window waits for it.
    pageUsable = page->isEnabled();
    // Recorded while the page is modal over the main window.
    mainBlocked = QApplication::activeModalWidget() == page;
    page::Check(page, PREFS_INTERNALRINGER, true);
    page->DeliverCommand(PREFS_INTERNALRINGER);
    // With internal ringer checked, the ring-tone field is disabled.
    ringToneEnabled = page->Child(PREFS_RINGTONE)->isEnabled();
    page::Check(page, PREFS_NORINGER, true);
    page->DeliverCommand(PREFS_NORINGER);
    // Checking no-ringer cleared internal ringer.
    EXPECT_FALSE(page::Checked(page, PREFS_INTERNALRINGER));
    page::Check(page, PREFS_NORINGER, false);
    page->DeliverCommand(PREFS_NORINGER);
    // With both boxes clear again, the field is enabled again.
    ringToneAfterBoth = page->Child(PREFS_RINGTONE)->isEnabled();
    page::Check(page, PREFS_MAINWNDAOT, true);
    page->DeliverCommand(PREFS_CANCEL);
  };
  OpenPreferences();
  EXPECT_TRUE(pageUsable);
  EXPECT_TRUE(mainBlocked);
  EXPECT_FALSE(ringToneEnabled);
  EXPECT_TRUE(ringToneAfterBoth);
  // Cancel stored neither the always-on-top change nor the ringer change.
  EXPECT_EQ(Number(setting::MainWndAlwaysOnTop, 0), 0u);
  EXPECT_EQ(Number(setting::InternalRinger, 0), 0u);
  EXPECT_EQ(driver.messages, 0);
}

TEST_F(PreferencesTest, RestoreBringsBackTheSavedDefaults) {
  PageDriver driver;
  settings().WriteNumber(kRootKey, setting::MainWndAlwaysOnTop, 1);
  bool shownAfterRestore = false;
  driver.onShown[SECTION_PREFS] = [&](SkinWindow* page) {
    // The defaults are saved with always-on-top at 1, then the live value changes so the restore
    // has something to undo.
    page->DeliverCommand(PREFS_SAVEDEFAULT);
    settings().WriteNumber(kRootKey, setting::MainWndAlwaysOnTop, 0);
    page->DeliverCommand(PREFS_RESTOREDEFAULT);
    shownAfterRestore = page::Checked(page, PREFS_MAINWNDAOT);
    page->DeliverCommand(PREFS_CANCEL);
  };
  OpenPreferences();
  // One message comes from saving and one from restoring.
  EXPECT_EQ(driver.messages, 2) << "saved, restored";
  // The restore also refilled the page's controls.
  EXPECT_TRUE(shownAfterRestore);
  EXPECT_EQ(Number(setting::MainWndAlwaysOnTop), 1u);
}

TEST_F(PreferencesTest, PasswordChangeCasesAndRequiredLogon) {
  PageDriver driver;
  StartupSettings startup;
  ReadStartupSettings(settings(), &startup);
  const std::string account = startup.account;
  struct Case {
    const char* name;
    const char* current;
    const char* fresh;
    const char* repeated;
    bool changes;
  } cases[] = {
      {"wrong current", "nope", "abc", "abc", false},
      {"empty new", "", "", "", false},
      {"mismatched", "", "abc", "abd", false},
      {"correct", "", "abc", "abc", true},
  };
  // Each case opens preferences and then security from there. The cases run in order, and only the
  // last one is expected to change the password.
  for (const Case& c : cases) {
    driver.messages = 0;
    bool fieldsEmptied = false;
    driver.onShown[SECTION_SECURITY] = [&](SkinWindow* page) {
      page::SetFieldText(page, SECURITY_CURRENTPASSWORD, c.current);
      page::SetFieldText(page, SECURITY_NEWPASSWORD, c.fresh);
      page::SetFieldText(page, SECURITY_NEWPASSWORD2, c.repeated);
      page->DeliverCommand(SECURITY_CHANGEPASSWORD);
      fieldsEmptied = page::FieldText(page, SECURITY_NEWPASSWORD).empty();
      page->DeliverCommand(SECURITY_CANCEL);
    };
    driver.onShown[SECTION_PREFS] = [](SkinWindow* page) {
      page->DeliverCommand(PREFS_SECURITY);
      page->DeliverCommand(PREFS_CANCEL);
    };
    OpenPreferences();
    // Every case ends with exactly one message, whether refused or accepted.
    EXPECT_EQ(driver.messages, 1) << c.name;
    // With an empty new password the emptied-fields check is skipped.
    if (*c.fresh != '\0') {
      EXPECT_EQ(fieldsEmptied, c.changes) << c.name;
    }
    // Only the correct case makes 'abc' the logon password.
    EXPECT_EQ(CheckLogonPassword(settings(), account, "abc"), c.changes) << c.name;
  }

  // Requiring the password: AutoLogon never matches its check value.
  for (bool require : {true, false}) {
    driver.onShown[SECTION_SECURITY] = [require](SkinWindow* page) {
      page::Check(page, SECURITY_REQUIRELOGON, require);
      page::Check(page, SECURITY_CLID, false);
      page->DeliverCommand(SECURITY_OK);
    };
    driver.onShown[SECTION_PREFS] = [](SkinWindow* page) {
      page->DeliverCommand(PREFS_SECURITY);
      page->DeliverCommand(PREFS_CANCEL);
    };
    OpenPreferences();
    // Automatic logon holds exactly when AutoLogon equals the check value derived from the account
    // and the stored password, so requiring a password must break that equality.
    const bool automatic = Number(setting::AutoLogon) == AutoLogonCheckValue(account, Number(setting::LogonPassword));
    EXPECT_EQ(automatic, !require);
    // With the caller-id box cleared, CLIR becomes 1 both in the settings and in the running
    // phone.
    EXPECT_EQ(Number(setting::CLIR), 1u);
    EXPECT_EQ(static_cast<int>(alice->phone().settings.clir), 1);
  }
}

TEST_F(PreferencesTest, AdvancedPageChecksItsNumbers) {
  PageDriver driver;
  const uint32_t port = Number(setting::Port);
  std::vector<std::string> codecs;
  bool anyBandwidth = true;
  bool stayedOpen = false;
  driver.onShown[SECTION_ADVANCED] = [&](SkinWindow* page) {
    codecs = Items(page, ADVANCED_CODEC);
    anyBandwidth = page::Checked(page, ADVANCED_DIALUP) || page::Checked(page, ADVANCED_BROADBAND) ||
                   page::Checked(page, ADVANCED_LAN);
    // An out-of-range port, zero, a non-numeric port and an empty port are each refused by OK.
    for (const char* bad : {"70000", "0", "12ab", ""}) {
      page::SetFieldText(page, ADVANCED_PORT, bad);
      page->DeliverCommand(ADVANCED_OK);
    }
    // The refusals kept the page open.
    stayedOpen = !page->Ended();
    // The phone's current port is valid, so the next OK succeeds.
    page::SetFieldText(page, ADVANCED_PORT, std::to_string(alice->phone().port()));
    page::Check(page, ADVANCED_LAN, true);
    page->DeliverCommand(ADVANCED_LAN);
    page->DeliverCommand(ADVANCED_OK);
  };
  driver.onShown[SECTION_PREFS] = [](SkinWindow* page) {
    page->DeliverCommand(PREFS_ADVANCED);
    page->DeliverCommand(PREFS_CANCEL);
  };
  OpenPreferences();
  // The starting rate of 100 kbit/s matches none of the three presets, so no box starts checked.
  EXPECT_FALSE(anyBandwidth) << "100 kbit/s is none of the three";
  EXPECT_FALSE(codecs.empty());
  for (const std::string& codec : codecs) {
    // Codecs whose names contain 723 or 729 must not be offered.
    EXPECT_EQ(codec.find("723"), std::string::npos) << codec;
    EXPECT_EQ(codec.find("729"), std::string::npos) << codec;
  }
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(driver.messages, 4) << "one message per refused port";
  EXPECT_NE(Number(setting::Port), 70000u);
  EXPECT_NE(Number(setting::Port), port == 0 ? 1u : 0u);
  EXPECT_EQ(Number(setting::Port), static_cast<uint32_t>(alice->phone().port()));
  // Choosing LAN stores 500 kbit/s and hands it to the phone.
  EXPECT_EQ(Number(setting::Maxkbps), 500u);
  EXPECT_EQ(static_cast<uint32_t>(alice->phone().settings.maxkbps), 500u);
}

TEST_F(PreferencesTest, SoundsPageMuteMaskAndSchemeImport) {
  PageDriver driver;
  const std::string package = alice->home + "/Chimes.kxo";
  std::filesystem::copy_file(DesktopEnvironment::programDir + "/Sounds/Default.Kxo", package);
  std::vector<std::string> afterImport;
  driver.onShown[SECTION_SOUNDS] = [&](SkinWindow* page) {
    // All mute boxes are cleared first, then only two are set.
    for (const EventSoundRow& row : kEventSounds) page::Check(page, row.muteId, false);
    page::Check(page, SOUNDS_MCALLHELD, true);
    page::Check(page, SOUNDS_MBEEP, true);
    page->DeliverCommand(SOUNDS_BROWSE);
    afterImport = Items(page, SOUNDS_SCHEMES);
    page->DeliverCommand(SOUNDS_OK);
  };
  // The sounds page runs directly with a context built by hand, without the main window.
  PreferencesContext context;
  context.settings = &settings();
  context.phone = &alice->phone();
  context.programDir = DesktopEnvironment::programDir;
  context.dataDir = alice->home + "/data";
  std::vector<std::string> offered{package, alice->home + "/notes.txt", ""};
  // This hook only ever returns the first offered path.
  context.choosePackage = [&](QWidget*) { return offered.front(); };
  RunSoundsPage(nullptr, context);
  // The imported scheme joins the list, is copied into the user's Sounds folder and is stored as
  // the chosen scheme.
  EXPECT_EQ(afterImport, (std::vector<std::string>{"Chimes", "Default"}));
  EXPECT_TRUE(std::filesystem::exists(alice->home + "/data/Sounds/Chimes.kxo"));
  EXPECT_EQ(Text(setting::SoundScheme), "Chimes");
  // The two checked boxes give exactly two bits in the stored mask.
  EXPECT_EQ(Number(setting::SoundsMuteMask), (1u << 15) | (1u << 19));

  // A file that is no scheme package is not taken.
  offered = {alice->home + "/notes.txt"};
  // The text file holds the same bytes as the package.
  std::filesystem::copy_file(package, offered.front());
  driver.onShown[SECTION_SOUNDS] = [&](SkinWindow* page) {
    page->DeliverCommand(SOUNDS_BROWSE);
    afterImport = Items(page, SOUNDS_SCHEMES);
    page->DeliverCommand(SOUNDS_CANCEL);
  };
  RunSoundsPage(nullptr, context);
  // The scheme list is unchanged, and no message was shown.
  EXPECT_EQ(afterImport, (std::vector<std::string>{"Chimes", "Default"}));
  EXPECT_EQ(driver.messages, 0);
}

TEST_F(PreferencesTest, LogonDialogWaitsAfterWrongPasswordsAndUpgradesAnOldHash) {
  StartupSettings startup;
  ReadStartupSettings(settings(), &startup);
  // The test starts from a password hash stored in the numeric setting.
  ASSERT_EQ(settings().WriteNumber(kRootKey, setting::LogonPassword, PasswordHash(startup.account, "pin42")), 0);
  ManualTickClock clock;
  // A manual clock lets the test end the pause after a wrong password without waiting.
  SetLogonClockForTesting(&clock);
  PageDriver driver;
  int tries = 0;
  driver.onShown[SECTION_LOGON] = [&](SkinWindow* dialog) {
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->Child(LOGON_PASSWORD))->echoMode(), QLineEdit::Password);
    page::SetFieldText(dialog, LOGON_PASSWORD, "wrong");
    dialog->DeliverCommand(LOGON_OK);
    ++tries;
    page::SetFieldText(dialog, LOGON_PASSWORD, "pin42");
    dialog->DeliverCommand(LOGON_OK);  // within the pause: not taken
    ++tries;
    // The timer lets the modal dialog's event loop run. Then the clock moves past the first delay
    // and the right password is tried again.
    QTimer::singleShot(50, dialog, [&clock, dialog] {
      EXPECT_FALSE(dialog->Ended());
      clock.Advance(LogonAttemptDelay::kFirstDelayMs);
      page::SetFieldText(dialog, LOGON_PASSWORD, "pin42");
      dialog->DeliverCommand(LOGON_OK);
    });
  };
  // A successful logon returns 1, and cancel returns 0.
  EXPECT_EQ(RunLogonDialog(nullptr, settings(), startup.account), 1);
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(driver.messages, 1) << "one wrong password";
  EXPECT_FALSE(Text(setting::LogonPasswordHash).empty()) << "the old hash was replaced";
  // The test clock is removed again.
  SetLogonClockForTesting(nullptr);

  driver.onShown[SECTION_LOGON] = [](SkinWindow* dialog) { dialog->DeliverCommand(LOGON_CANCEL); };
  EXPECT_EQ(RunLogonDialog(nullptr, settings(), startup.account), 0);
}

TEST_F(PreferencesTest, AboutLinksGoThroughTheAddressOpener) {
  // Bare mail addresses get a mailto: scheme, and addresses that have a scheme are kept.
  EXPECT_EQ(AboutLinkAddress("support@korvo.example"), "mailto:support@korvo.example");
  EXPECT_EQ(AboutLinkAddress("mailto:support@korvo.example"), "mailto:support@korvo.example");
  EXPECT_EQ(AboutLinkAddress("https://www.korvo.example"), "https://www.korvo.example");
  std::vector<std::string> opened;
  // The opener records addresses instead of opening them, and it is reset after the box closes.
  SetAddressOpener([&](const std::string& address) { opened.push_back(address); });
  PageDriver driver;
  std::string version;
  driver.onShown[SECTION_ABOUT] = [&](SkinWindow* box) {
    version = box->Widgets()[ABOUT_VERSION].text;
    box->DeliverCommand(ABOUT_KORVOURL);
    box->DeliverCommand(ABOUT_CONTACTMAIL);
    box->DeliverCommand(ABOUT_OK);
  };
  RunAboutBox(nullptr);
  SetAddressOpener(nullptr);
  EXPECT_EQ(version.rfind("Kor-vo ", 0), 0u) << version;
  EXPECT_EQ(opened, (std::vector<std::string>{"https://www.korvo.example", "mailto:support@korvo.example"}));
}

TEST_F(PreferencesTest, PagesLookAsTheyShould) {
  PageDriver driver;
  // Builds a callback that compares the page with its reference image and then closes it with the
  // given control.
  auto shoot = [](const char* name, int closeControl) {
    return [name, closeControl](SkinWindow* page) {
      MatchesReference(*page, name);
      page->DeliverCommand(closeControl);
    };
  };
  driver.onShown[SECTION_PREFS] = [&](SkinWindow* page) {
    // Fields whose contents vary between runs are set to constant text before the comparison.
    page::SetFieldText(page, PREFS_KORVONUMBER, "271-555-0001");  // the account of every run
    MatchesReference(*page, "prefs_page");
    // The nested pages open and close inside these command calls, each through its own callback.
    page->DeliverCommand(PREFS_ADVANCED);
    page->DeliverCommand(PREFS_SECURITY);
    page->DeliverCommand(PREFS_SOUNDS);
    page->DeliverCommand(PREFS_ABOUT);
    page->DeliverCommand(PREFS_CANCEL);
  };
  driver.onShown[SECTION_ADVANCED] = [&](SkinWindow* page) {
    page::SetFieldText(page, ADVANCED_PORT, "10000");  // the port differs from run to run
    shoot("advanced_page", ADVANCED_CANCEL)(page);
  };
  driver.onShown[SECTION_SECURITY] = shoot("security_page", SECURITY_CANCEL);
  driver.onShown[SECTION_SOUNDS] = shoot("sounds_page", SOUNDS_CANCEL);
  driver.onShown[SECTION_ABOUT] = shoot("about_box", ABOUT_OK);
  OpenPreferences();
  driver.onShown[SECTION_LOGON] = shoot("logon_dialog", LOGON_CANCEL);
  // The logon dialog runs on its own, outside the preferences page.
  RunLogonDialog(nullptr, settings(), "2715550001");
}

}  // namespace
