#pragma once
// The install manifest: the list of what an installation put on the disk,
// written by the installation into its program folder and read by the
// remover, which deletes nothing that is not listed here.
//
//   # Korvo install manifest 1
//   prefix /usr
//   program /usr/lib/korvo
//   file /usr/lib/korvo/korvo
//   link /usr/bin/korvo
//
// One entry a line; blank lines and lines starting with "#" are ignored.
// Every path is absolute and plain (no "." or ".." parts, no doubled or
// trailing "/"), lies below the prefix, and is never "/" or the user's home
// folder. A manifest with any line that breaks these rules is refused as a
// whole: a damaged or forged list must not steer deletions.

#include <string>
#include <vector>

enum class ManifestEntryKind { kFile, kLink };

struct ManifestEntry {
  ManifestEntryKind kind;
  std::string path;
};

struct InstallManifest {
  std::string prefix;
  std::string programFolder;  // removed at the end when it is empty
  std::vector<ManifestEntry> entries;
};

// Parses and checks a manifest. 0, or -1 with *error naming the first line
// that was refused. home is the user's home folder (refused as an entry,
// with every folder above it).
int ParseInstallManifest(const std::string& text, const std::string& home, InstallManifest* out, std::string* error);

// True for an absolute path without "." or ".." parts, doubled or trailing
// "/", or control characters.
bool IsPlainAbsolutePath(const std::string& path);
// True when path lies strictly below folder.
bool IsBelow(const std::string& path, const std::string& folder);
