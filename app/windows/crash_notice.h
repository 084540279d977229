#pragma once
// The desktop program's side of the crash report: installing it at start,
// and the small separate process that tells the user afterwards.

#include <string>

// The address crash reports are to be sent to.
inline constexpr char kCrashSupportAddress[] = "support@korvo.example";
// The option that starts the notice process: korvo --crash-notice <log>.
inline constexpr char kCrashNoticeOption[] = "--crash-notice";

// Installs the crash report with this program as its notice process. Before
// anything else at start.
void InstallDesktopCrashReport(const std::string& version, const std::string& build);

// The notice process: a system message box (the crashed program's skin may
// be what failed) with the caption "Crash"; on a terminal without a display
// the text goes to the error output. Returns the exit code.
int RunCrashNotice(int argc, char** argv, const std::string& logPath);
