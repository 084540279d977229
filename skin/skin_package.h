#pragma once
// Skin packages (.Kxk ZIP archives) and their extraction, and loading the
// skin at start-up.
//
// Archive members are outside input. Every member name is checked before
// anything is written (IsSafeMemberName); links and special files are
// refused; member sizes, their total and their count are bounded; files are
// created without following links. Extraction for loading happens in a
// private folder made with mkdtemp under $TMPDIR.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Receives one progress line per member handled (for a list control).
using ArchiveProgressFn = std::function<void(const std::string& line)>;

struct ArchiveLimits {
  std::size_t maxMembers = 10000;
  std::uint64_t maxMemberBytes = 64u << 20;
  std::uint64_t maxTotalBytes = 512u << 20;
};

// True for a member name that stays inside the folder it is extracted to:
// relative, '/'-separated, no "." or ".." or empty parts (a trailing '/'
// marks a folder), no backslash, colon or control character, at most 1024
// characters and 32 levels.
bool IsSafeMemberName(std::string_view name);

// Extracts every member into folder (which must exist), overwriting files.
// Returns 0, or -1 when the archive cannot be read or any member is unsafe,
// too large, a link or special file, or cannot be written (the folder may
// then hold part of the archive).
int ExtractArchive(const std::string& archive, const std::string& folder, const ArchiveProgressFn& progress = {},
                   const ArchiveLimits& limits = {});

// Extracts the named members (matched ignoring case) into folder as
// folder/<name as asked>. Returns 0, or -1 when a member is missing or
// cannot be extracted as for ExtractArchive.
int ExtractArchiveMembers(const std::string& archive, const std::vector<std::string>& members,
                          const std::string& folder, const ArchiveProgressFn& progress = {},
                          const ArchiveLimits& limits = {});

// The member names of an archive. Returns their count, or -1 when the
// archive cannot be read.
int ListArchiveMembers(const std::string& archive, std::vector<std::string>* names,
                       const ArchiveProgressFn& progress = {});

// The ExtractMemberFn of skin/language_package.h: extracts one member.
int ExtractPackageMember(const std::string& archive, const std::string& member, const std::string& folder);

// Makes a new private folder (mode 0700) under $TMPDIR, or /tmp when that is
// not set. Returns 0 with *path set, or -1.
int MakePrivateTempFolder(std::string* path);
// Removes a folder and everything in it; links are removed, not followed.
void RemoveFolderTree(const std::string& path);

// Extracts a skin archive and runs its Skin.txt into the widget table.
// With keep, the skin folder is the archive's path without its extension
// (-1 when the file name has none) and an existing folder is used without
// extracting again; without keep, the archive is extracted into a private
// temporary folder that is removed afterwards. Returns 0, -1 when the
// archive cannot be extracted, or the script's result (ParseSkinScript).
int ExtractAndParseSkin(const std::string& archive, bool keep);

struct SkinLoadRequest {
  std::string programDir;
  std::string skin;      // setting Skin; not a plain name: "Default"
  std::string language;  // setting Language; not a plain name: "English"
  // The package chosen with the language file (SelectLanguageFile); empty:
  // programDir/Skins/<skin>.Kxk.
  std::string package;
};

// The package path for a request.
std::string SkinPackagePath(const SkinLoadRequest& request);

// Loads the skin at start-up: takes <language>.zip, else English.zip, out of
// the package into a private temporary folder and runs it; a package with
// neither is itself the skin archive (and stays where it is). The extracted
// language archive is removed afterwards. Returns 0, or a negative number
// (start-up then fails with STR_ERRORLOADINGSKIN).
int LoadSkin(const SkinLoadRequest& request);
