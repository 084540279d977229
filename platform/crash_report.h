#pragma once
// The crash report: when the program faults (a fatal signal, or an exception
// that reaches std::terminate), a plain-text report about the machine, the
// fault, the registers and the call stack is appended to a log file, a
// separate process is started to tell the user, and the program ends.
//
// Everything that needs memory, locks or files is done at install time: the
// log is opened (mode 0600, appending), the program file, the system and the
// loaded modules are recorded. The handlers themselves run on an alternate
// stack and use only async-signal-safe calls (write, clock_gettime, fork,
// execve, waitpid). Only the first fault reports; a second thread that faults
// meanwhile waits for the first one to end the process.
//
// The stack is reported as return addresses with their module and offset,
// never as raw stack bytes: those can hold chat texts and keys. The notice
// process names their functions afterwards (platform/crash_log.h).

#include <string>
#include <vector>

struct CrashReportOptions {
  std::string logPath;  // empty: CrashLogPath()
  std::string version;  // "1.02"
  std::string build;    // "3"
  // The program that tells the user, with its arguments; the log path is
  // appended as the last argument. Empty: nobody is told.
  std::vector<std::string> noticeCommand;
};

// $XDG_STATE_HOME/Korvo/Crash.log, or ~/.local/state/Korvo/Crash.log.
std::string CrashLogPath();

// Opens the log (creating its folder, 0700) and installs the handlers for
// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT and std::terminate. 0, or -1
// when the log cannot be opened (the handlers are installed all the same and
// still start the notice).
int InstallCrashReport(const CrashReportOptions& options);
