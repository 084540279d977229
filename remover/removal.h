#pragma once
// The remover's work on the disk and with a running client. Nothing here
// asks the user; remover_main.cpp asks and calls these in order.
//
// Deletions are unlink and rmdir of what the install manifest lists, never a
// shell and never a walk through a folder: a symbolic link is removed as a
// link and never followed.

#include <string>

#include "remover/install_manifest.h"

// Checks the listed entries on the disk before anything is deleted: a file
// entry must be a regular file, a link entry a symbolic link, and no folder
// on the way to either may be a link. Entries already gone are fine.
// 0, or -1 with *error naming the first entry refused.
int CheckManifestOnDisk(const InstallManifest& manifest, std::string* error);

struct RemovalResult {
  int failures = 0;                   // listed entries that could not be deleted
  bool programFolderRemoved = false;  // false while anything is left in it
};
// Deletes the listed entries, then the folders of the program folder that
// are left empty, deepest first, and the program folder itself.
RemovalResult RemoveInstalledFiles(const InstallManifest& manifest);

// The user's registrations: the auto-start entry and, on request, the
// settings store. Each returns 0 when nothing of it is left.
int RemoveAutostart(const std::string& configHome);
int RemoveUserSettings(const std::string& configHome);

// $XDG_CONFIG_HOME, or ~/.config when unset or not absolute.
std::string UserConfigHome();

// The running client of this user on the instance channel (the settings
// root's name, "korvo" by default).
bool ClientRunning(const std::string& channel);
// Asks the running client to end, through its instance socket, and waits
// until its process has let go of the instance lock. 0 when it has ended
// within timeoutMs, -1 otherwise.
int CloseRunningClient(const std::string& channel, int timeoutMs);
