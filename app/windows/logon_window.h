#pragma once
// The logon dialog (LOGON): asks for the logon password of a protected
// account. The field is masked and takes at most 15 characters; Enter acts
// as OK. A wrong password is answered with a message, and every further
// try waits a little longer (LogonAttemptDelay) before OK is taken again.

#include <string>

class QWidget;
class Settings;
class TickClock;

// 1 when the typed password is the stored one, 0 when the dialog was
// closed or cancelled.
int RunLogonDialog(QWidget* parent, Settings& settings, const std::string& account);

// The clock of the pause after wrong passwords (tests move it by hand);
// null: the system's.
void SetLogonClockForTesting(const TickClock* clock);
