/*
 * Checks a sender's offered name, splits it into folders and a file name, and opens that file
 * below a base folder one component at a time. OpenReceiveFile calls OpenReceiveFolder, which
 * walks the folders with openat and holds one folder descriptor at a time. It then opens the file
 * relative to the last folder and refuses anything but a regular file.
 */
#include "engine/receive_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

int CheckPart(const std::string& part) {
  if (part.empty()) return NAME_EMPTY_PART;
  // Only whole components equal to "." or ".." are refused, so "..a" or "b.." pass.
  if (part == "." || part == "..") return NAME_PARENT;
  if (part.size() > kMaxNamePart) return NAME_TOO_LONG;
  return 0;
}

// Opens (or creates, then opens) one folder below `dir` without following
// a link in its place.
int OpenFolderAt(int dir, const std::string& part, bool create) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(dir, part.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT && create) {
    // EEXIST is tolerated when the folder appears between the two calls; the second openat still
    // refuses a link or a non-folder in its place.
    if (mkdirat(dir, part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    fd = openat(dir, part.c_str(), kFlags);
  }
  return fd;
}

}  // namespace

std::string OfferedName::Relative() const {
  std::string path;
  for (const std::string& folder : folders) path += folder + "/";
  return path + file;
}

int ParseOfferedName(const char* offered, OfferedName* out) {
  *out = OfferedName{};
  if (offered == nullptr || offered[0] == '\0') return NAME_EMPTY;
  const size_t length = std::strlen(offered);
  if (length > kMaxOfferedName) return NAME_TOO_LONG;
  if (IsSeparator(offered[0]) || std::strchr(offered, ':') != nullptr) return NAME_ABSOLUTE;
  // Starts with one empty part, and each separator opens a new one, so "a\\\\b" yields an empty
  // middle part that CheckPart later refuses.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(offered[i]);
    if (c < 0x20 || c == 0x7f) return NAME_CONTROL;
    if (IsSeparator(offered[i])) {
      parts.emplace_back();
    } else {
      parts.back() += offered[i];
    }
  }
  if (parts.size() > kMaxNameDepth) return NAME_TOO_LONG;
  for (const std::string& part : parts) {
    const int check = CheckPart(part);
    if (check != 0) return check;
  }
  // Every part passed CheckPart, so the file name taken here is never empty.
  out->file = parts.back();
  parts.pop_back();
  out->folders = std::move(parts);
  return 0;
}

int OpenReceiveFolder(const std::string& base, const OfferedName& name, bool create) {
  // An empty base means the current folder.
  int dir = open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; dir >= 0 && i < name.folders.size(); ++i) {
    const int next = OpenFolderAt(dir, name.folders[i], create);
    // errno is kept across close so the caller sees why openat or mkdirat failed.
    const int saved = errno;
    close(dir);
    errno = saved;
    dir = next;
  }
  return dir;
}

int OpenReceiveFile(const std::string& base, const OfferedName& name, int flags) {
  // Guards an OfferedName that no successful parse filled.
  if (name.file.empty()) {
    errno = EINVAL;
    return -1;
  }
  const int dir = OpenReceiveFolder(base, name, (flags & O_CREAT) != 0);
  if (dir < 0) return -1;
  // Non-blocking so that a pipe planted under the name cannot stall the open.
  const int fd = openat(dir, name.file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  const int saved = errno;
  close(dir);
  if (fd < 0) {
    errno = saved;
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  // Blocking mode is restored once the descriptor is known to be a regular file.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}
