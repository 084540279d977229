// The logon password of a protected account: asked before the phone starts,
// and again by the main window's logon check when a telephone key finds the
// phone offline.

#include "app/windows/logon_window.h"

#include <QTimer>
#include <vector>

#include "app/logon_password.h"
#include "app/settings_values.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/preferences_window_controls.h"
#include "platform/tick_clock.h"

namespace {

constexpr char kPassword[] = "pin42";

// Types each password in turn and presses OK (after any pause a wrong one
// earned); when none is left and the dialog is still open, presses the
// closing button.
struct LogonAnswers {
  LogonAnswers(PageDriver& driver, ManualTickClock& clock, std::vector<std::string> typed, int closeWith = LOGON_CANCEL)
      : typed(std::move(typed)) {
    driver.onShown[SECTION_LOGON] = [this, &clock, closeWith](SkinWindow* dialog) {
      ++shown;
      for (const std::string& password : this->typed) {
        clock.Advance(LogonAttemptDelay::kMaxDelayMs);
        page::SetFieldText(dialog, LOGON_PASSWORD, password);
        dialog->DeliverCommand(LOGON_OK);
        if (dialog->Ended()) return;
      }
      dialog->DeliverCommand(closeWith);
    };
  }
  std::vector<std::string> typed;
  int shown = 0;
};

// Alice after her first logon, with the logon password required or not.
void FirstLogon(Alice& alice, bool requirePassword) {
  ASSERT_TRUE(alice.LogOnThroughWindow("alice", "secret1"));
  if (!requirePassword) return;
  StartupSettings startup;
  ReadStartupSettings(alice.program->settings(), &startup);
  ASSERT_EQ(StoreLogonPassword(alice.program->settings(), startup.account, kPassword), 0);
}

TEST(LogonAtStartTest, ThePhoneStartsOnlyAfterTheRightPassword) {
  struct Case {
    const char* name;
    bool required;
    std::vector<std::string> typed;
    int closeWith;
    int result;
    int dialogs;
    int wrongMessages;
  };
  const Case kCases[] = {
      {"no password set: no dialog", false, {}, LOGON_CANCEL, kExitNormal, 0, 0},
      {"the right password", true, {kPassword}, LOGON_CANCEL, kExitNormal, 1, 0},
      {"wrong, then right", true, {"pin24", kPassword}, LOGON_CANCEL, kExitNormal, 1, 1},
      {"cancelled", true, {}, LOGON_CANCEL, kExitLogonRefused, 1, 0},
      {"wrong, then closed", true, {"pin24"}, LOGON_CLOSE, kExitLogonRefused, 1, 1},
  };
  Service service;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Alice alice(service.Entry());
    FirstLogon(alice, c.required);
    EXPECT_EQ(alice.program->NeedsLogonPassword(), c.required);
    ManualTickClock clock;
    SetLogonClockForTesting(&clock);
    PageDriver driver;
    LogonAnswers answers(driver, clock, c.typed, c.closeWith);
    EXPECT_EQ(alice.program->AskLogonPassword(), c.result);
    EXPECT_EQ(answers.shown, c.dialogs);
    EXPECT_EQ(driver.messages, c.wrongMessages);
    SetLogonClockForTesting(nullptr);
    if (c.result != kExitNormal) {
      EXPECT_EQ(alice.program->phone(), nullptr) << "nothing started";
      continue;
    }
    std::string error;
    ASSERT_EQ(alice.program->StartPhone(&error), 0) << error;
    EXPECT_TRUE(WaitUntil([&] { return alice.phone().session().loggedOn(); }));
  }
  EXPECT_EQ(kExitLogonRefused, kExitFailure) << "as a cancelled first logon ends the program";
}

// A telephone key that finds the phone offline runs the logon check: with
// a required password the key counts only once it was typed.
TEST(LogonCheckTest, ATelephoneKeyLogsOnAgainAfterThePassword) {
  struct Case {
    const char* name;
    bool required;
    std::vector<std::string> typed;
    int dialogs;
    bool keyTyped;
  };
  const Case kCases[] = {
      {"no password set: logs on at once", false, {}, 0, true},
      {"the right password", true, {kPassword}, 1, true},
      {"cancelled: the key does nothing", true, {}, 1, false},
      {"wrong, then cancelled", true, {"pin24"}, 1, false},
  };
  Service service;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Alice alice(service.Entry());
    FirstLogon(alice, c.required);
    ManualTickClock clock;
    SetLogonClockForTesting(&clock);
    PageDriver driver;
    LogonAnswers answers(driver, clock, {kPassword});  // at start
    ASSERT_EQ(alice.program->AskLogonPassword(), kExitNormal);
    std::string error;
    ASSERT_EQ(alice.program->StartPhone(&error), 0) << error;
    alice.main().ShowAndRaise();
    ASSERT_TRUE(WaitUntil([&] { return alice.phone().session().loggedOn(); }));

    // Online: a key needs no password.
    answers.shown = 0;
    alice.main().OnTelephoneKey(0, '5');
    alice.main().OnTelephoneKey(1, '5');
    EXPECT_EQ(answers.shown, 0);
    EXPECT_EQ(alice.main().numberField(), "5");

    // Offline (the user left the service): the next key runs the check.
    alice.phone().session().Unregister();
    alice.phone().session().ServerLost();
    ASSERT_FALSE(alice.phone().session().loggedOn());
    ASSERT_FALSE(alice.phone().session().registering());
    answers.typed = c.typed;
    alice.main().OnTelephoneKey(0, '6');
    alice.main().OnTelephoneKey(1, '6');
    EXPECT_EQ(answers.shown, c.dialogs);
    EXPECT_EQ(alice.main().numberField(), c.keyTyped ? "56" : "5");
    EXPECT_EQ(alice.phone().session().registering(), c.keyTyped);
    if (c.keyTyped) {
      EXPECT_TRUE(WaitUntil([&] { return alice.phone().session().loggedOn(); }));
    }
    EXPECT_EQ(alice.main().pressedKeypadButton(), -1);
    SetLogonClockForTesting(nullptr);
  }
}

}  // namespace
