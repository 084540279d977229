#pragma once
// Writing files so that what a caller was told is saved survives a crash or a
// power loss, and so that a failure is never mistaken for success. Every
// store of the program (settings, call log, day maps, message stores, names
// cache, record files) writes through these.
//
// Replacing a file: the new contents go to a temporary file in the same
// folder, which is synced, renamed over the target and then the folder is
// synced, so the target is always either the old or the new file and the
// new one is on disk when the call returns 0.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Writes every byte, going on after short writes and interrupted calls.
// Returns 0, or -1 with errno set (ENOSPC on a full disk).
int WriteAll(int fd, const void* data, std::size_t length);
inline int WriteAll(int fd, std::string_view bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

// Syncs the folder that holds `path`, so a rename or a new name in it is on
// disk. Returns 0 or -1.
int SyncFolderOf(const std::string& path);

// Why a replace failed; 0 is success. errno tells the cause.
enum ReplaceResult : int {
  kReplaceOk = 0,
  kReplaceTempCreateFailed = -1,  // the temporary file could not be made
  kReplaceWriteFailed = -2,       // writing or syncing it failed (a full disk)
  kReplaceBeforeRenameFailed = -3,
  kReplaceRenameFailed = -4,
  kReplaceFolderSyncFailed = -5,  // the new file is in place but maybe not on disk
};

enum class ReplaceMode {
  kPrivate,       // always 0600: the file holds secrets or personal data
  kKeepExisting,  // the target's permission bits when it exists, else 0600
};

struct ReplaceOptions {
  ReplaceMode mode = ReplaceMode::kPrivate;
  // The temporary file; empty means `path` + ".tmp". It must lie in the
  // target's folder. Whatever stands at that name is removed first, never
  // written through (it could be a link to another file).
  std::string tempPath;
  // Runs after the new contents are on disk and before the rename (e.g. to
  // keep a backup of the old file); a value other than 0 stops the replace.
  std::function<int()> beforeRename;
};

// Replaces the file at `path` with `bytes` durably. The temporary file is
// removed on every failure before the rename. Returns a ReplaceResult.
int ReplaceFileDurably(const std::string& path, std::string_view bytes, const ReplaceOptions& options = {});
// The same for contents written in pieces: `write` gets the temporary file's
// descriptor and returns 0 when everything was written (WriteAll).
int ReplaceFileDurablyWith(const std::string& path, const std::function<int(int fd)>& write,
                           const ReplaceOptions& options = {});

// Appends `bytes` to the file (created 0600 when missing) and syncs it.
// When the write fails part-way, the file is cut back to its old length so a
// later retry does not leave a torn record in front of the full one. Returns
// 0, or -1 with errno set.
int AppendDurably(const std::string& path, std::string_view bytes);

// A short text naming a failure's cause, for log lines ("No space left on
// device").
std::string ErrorText(int error);
