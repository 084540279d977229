#pragma once
// Reading a crash log after the crash: the notice process's side of the
// crash report (platform/crash_report.h writes the log).
//
// The crashed process writes only addresses with their module and offset
// (looking names up is not safe in a signal handler); the notice process
// reads the module files' symbol tables and adds the names to the report, so
// the log a user sends names the functions, static ones included.

#include <cstdint>
#include <string>

// The readable (demangled) name of the function at an offset into a module
// file, as a report gives them; empty when the file or the name is unknown.
std::string CrashFunctionName(const std::string& module, uint64_t offset);

// The lines that name the functions of the last report in a log's text:
// "Function NAME" for the faulting address and "Symbol #N NAME+0xOFFSET" for
// each frame N that could be named. Empty when the report names nothing or
// was named before.
std::string CrashSymbolLines(const std::string& logText);

// Appends CrashSymbolLines of the log to the log. The log is never created
// here and no link is followed. 0, or -1 when it cannot be read or written.
int AddCrashSymbols(const std::string& logPath);

// What the notice says, from the log's text: the short message, or the
// detailed one when the last report names the module and function of the
// fault. supportAddress is where reports are to be sent.
std::string CrashNoticeText(const std::string& logText, const std::string& logPath,
                            const std::string& supportAddress);
