#pragma once
// Starting Korvo when the user logs in: a desktop entry in the XDG autostart
// folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) that runs
// the program with /min. Auto-start is on exactly while that file exists.

#include <string>

// "<config home>/autostart/korvo.desktop".
std::string AutostartEntryPath();
bool AutostartEnabled();

// Writes the entry for the program file (absolute), unless an entry exists
// already. Returns 0 when the entry exists afterwards, -1 when the program
// path cannot be written into an entry (relative, or a control character)
// or the file cannot be written.
int CreateAutostartEntry(const std::string& programPath);
// Removes the entry. Returns 0 when no entry exists afterwards.
int RemoveAutostartEntry();

// The entry's text for a program path; empty when the path cannot be used.
std::string AutostartEntryText(const std::string& programPath);
