// The main window's logon check: whatever needs the server first makes
// sure the phone is logged on or logging on, and a protected account asks
// for its password before it logs on again.

#include "app/logon_password.h"
#include "app/settings_values.h"
#include "app/windows/logon_window.h"
#include "app/windows/main_window.h"
#include "engine/phone.h"
#include "engine/server_session.h"

bool MainWindow::PassLogonCheck() {
  if (engineGone_) return false;
  ServerSession& session = phone_.session();
  if (session.loggedOn() || session.registering()) return true;
  if (LogonPasswordRequired(settings_)) {
    StartupSettings startup;
    ReadStartupSettings(settings_, &startup);
    if (RunLogonDialog(window_.get(), settings_, startup.account) != 1) return false;
  }
  session.GoOnline();
  return true;
}
