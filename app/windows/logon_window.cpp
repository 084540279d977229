/*
 * Shows a modal password dialog on a skinned page and reports whether the typed text matched the
 * password stored for the account. LogonDialog handles the page's callbacks: at start it masks,
 * limits and focuses the field, and it routes the OK command, the Return and Enter keys and CR or
 * LF characters to one check. It ends with 1 on a match and 0 on cancel or close. A delay kept for
 * the whole run, read from a clock that can be swapped, holds back OK after wrong passwords.
 */
#include "app/windows/logon_window.h"

#include <QLineEdit>
#include <QTimer>

#include "app/logon_password.h"
#include "app/windows/event_texts.h"
#include "app/windows/preferences_window_controls.h"
#include "platform/tick_clock.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/widget_names.h"

namespace {

// Null makes Now() read the system tick clock; only SetLogonClockForTesting changes it.
const TickClock* g_clock = nullptr;
// Kept for the whole run of the program: closing and opening the dialog
// again does not start the pauses anew.
LogonAttemptDelay g_delay;

uint32_t Now() { return (g_clock != nullptr ? g_clock : &SystemTickClock::Instance())->Now(); }

class LogonDialog final : private SkinProcedure {
 public:
  LogonDialog(Settings& settings, std::string account) : settings_(settings), account_(std::move(account)) {}

  int Run(QWidget* parent) { return page::RunPage(parent, SECTION_LOGON, TableUtf8(STR_W_LOGON), this); }

 private:
  int OnInitDialog(SkinWindow& window, std::intptr_t) override {
    w_ = &window;
    if (auto* field = qobject_cast<QLineEdit*>(w_->Child(LOGON_PASSWORD))) {
      field->setEchoMode(QLineEdit::Password);
      field->setMaxLength(static_cast<int>(kLogonPasswordMax));
      field->setFocus();
    }
    return 1;
  }

  int OnCommand(SkinWindow&, int id, int, QWidget*) override {
    if (id == LOGON_OK) {
      OnOk();
    } else if (id == LOGON_CANCEL || id == LOGON_CLOSE) {
      EndSkinnedDialog(w_, 0);
    } else {
      return 0;
    }
    return 1;
  }

  int OnKey(SkinWindow&, int key, int) override {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return 0;
    OnOk();
    return 1;
  }

  int OnChar(SkinWindow&, int ch) override {
    if (ch != '\r' && ch != '\n') return 0;
    OnOk();
    return 1;
  }

  int OnClose(SkinWindow&) override {
    EndSkinnedDialog(w_, 0);
    return 1;
  }

  // The OK command, the Return and Enter keys and CR or LF characters all arrive here, so every
  // way of confirming meets the same pause.
  void OnOk() {
    // While the pause after a wrong password lasts, OK is not taken.
    if (g_delay.MsUntilAllowed(Now()) > 0) return;
    const std::string typed = page::FieldText(w_, LOGON_PASSWORD);
    if (CheckLogonPassword(settings_, account_, typed)) {
      EndSkinnedDialog(w_, 1);
      return;
    }
    g_delay.RecordFailure(Now());
    // After a failed try the field is emptied, so the next try starts from nothing.
    page::SetFieldText(w_, LOGON_PASSWORD, "");
    page::Message(w_, STR_WRONGPASSWORD, "Kor-vo Logon");
  }

  Settings& settings_;
  std::string account_;
  SkinWindow* w_ = nullptr;
};

}  // namespace

int RunLogonDialog(QWidget* parent, Settings& settings, const std::string& account) {
  LogonDialog dialog(settings, account);
  return dialog.Run(parent);
}

void SetLogonClockForTesting(const TickClock* clock) {
  g_clock = clock;
  // A fresh delay goes with the new clock, because pauses recorded in the old clock's ticks would
  // not fit the new one.
  g_delay = LogonAttemptDelay();
}
