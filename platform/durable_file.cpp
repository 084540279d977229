/*
 * Durable writes built on POSIX calls: whole-buffer writes, folder syncs, replace-by-rename, and
 * appends that roll back on failure. ReplaceFileDurablyWith runs a fixed order of steps. It
 * removes any stale temporary, creates it exclusively, sets the mode, lets the caller write, then
 * fsyncs, closes, runs the optional hook, renames and finally syncs the folder. Each failure
 * between creating the temporary and the rename removes it while keeping the errno that caused it.
 * AppendDurably writes in place and, on failure, truncates back to the length it saw after
 * opening.
 */
#include "platform/durable_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateFile = 0600;

// Examples: "a/b" gives "a", "/b" gives "/" rather than an empty string, and a bare "b" gives "."
// for the working folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// kKeepExisting copies all 07777 bits of an existing regular file, so 0644 stays 0644; a missing
// target or one that is not a regular file falls back to 0600.
mode_t ModeFor(const std::string& path, ReplaceMode mode) {
  if (mode == ReplaceMode::kPrivate) return kPrivateFile;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return kPrivateFile;
}

// Closes fd and keeps the errno of the first failure.
int CloseKeepingError(int fd, int result) {
  // close() may overwrite errno, so the error of the earlier failed step is saved first.
  const int saved = errno;
  const int closed = close(fd);
  if (result != 0) {
    errno = saved;
    return result;
  }
  // With no earlier failure, a failing close is itself the error, and close's errno is left in
  // place.
  return closed == 0 ? 0 : -1;
}

}  // namespace

int WriteAll(int fd, const void* data, std::size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    // A signal before any byte went out gives EINTR; the same chunk is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // A zero-byte write with bytes still left would loop forever, so it is reported as EIO.
    if (n == 0) {
      errno = EIO;
      return -1;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

int SyncFolderOf(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  return CloseKeepingError(fd, fsync(fd) == 0 ? 0 : -1);
}

int ReplaceFileDurably(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
  return ReplaceFileDurablyWith(path, [bytes](int fd) { return WriteAll(fd, bytes); }, options);
}

int ReplaceFileDurablyWith(const std::string& path, const std::function<int(int fd)>& write,
                           const ReplaceOptions& options) {
  const std::string temp = options.tempPath.empty() ? path + ".tmp" : options.tempPath;
  const mode_t mode = ModeFor(path, options.mode);
  // Removing whatever holds the temporary name, a symbolic link included, means the exclusive
  // create below never writes through it. A directory there makes unlink fail with something other
  // than ENOENT, which ends the replace.
  if (unlink(temp.c_str()) != 0 && errno != ENOENT) return kReplaceTempCreateFailed;
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
  if (fd < 0) return kReplaceTempCreateFailed;
  // open() applies the umask; the mode asked for is set exactly.
  int written = fchmod(fd, mode) == 0 && write(fd) == 0 && fsync(fd) == 0 ? 0 : -1;
  written = CloseKeepingError(fd, written);
  if (written != 0) {
    const int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return kReplaceWriteFailed;
  }
  if (options.beforeRename && options.beforeRename() != 0) {
    const int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return kReplaceBeforeRenameFailed;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return kReplaceRenameFailed;
  }
  // After a successful rename there is no temporary left to remove; a failed folder sync still
  // leaves the new file in place.
  return SyncFolderOf(path) == 0 ? kReplaceOk : kReplaceFolderSyncFailed;
}

int AppendDurably(const std::string& path, std::string_view bytes) {
  struct stat before;
  const bool existed = stat(path.c_str(), &before) == 0;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kPrivateFile);
  if (fd < 0) return -1;
  struct stat opened;
  // The length at open; with O_APPEND the write lands past it, so truncating to it removes only
  // this call's bytes. When fstat fails the value is -1, and no truncation is tried.
  const off_t oldLength = fstat(fd, &opened) == 0 ? opened.st_size : -1;
  int result = WriteAll(fd, bytes) == 0 && fsync(fd) == 0 ? 0 : -1;
  // Only regular files are cut back; a device such as /dev/full is left alone.
  if (result != 0 && oldLength >= 0 && S_ISREG(opened.st_mode)) {
    // A torn record would stay in front of the one the retry writes.
    const int saved = errno;
    if (ftruncate(fd, oldLength) == 0) fsync(fd);
    errno = saved;
  }
  result = CloseKeepingError(fd, result);
  // A file this call created needs its name on disk too.
  if (result == 0 && !existed) result = SyncFolderOf(path);
  return result;
}

std::string ErrorText(int error) {
  char buffer[128];
  // The GNU strerror_r returns the text, which need not be in the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}
