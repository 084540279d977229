/*
 * Reads, lists and removes files with POSIX calls and std::filesystem, and never throws: failures
 * show up as -1 or as entries left out of a result. EmptyFolder first gathers a folder's direct
 * entries and then hands each one to RemoveTree. When a plain removal fails, RemoveTree adds owner
 * permissions to the folder and every folder under it, then tries exactly once more.
 */
#include "data/store_file.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Only ASCII A to Z are folded, so other bytes must match exactly: "LOG.DB" ends with ".db". An
// empty suffix matches any text.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  // Keeps only the tail of `text` that is as long as the suffix, so the loop compares position by
  // position.
  text = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = text[i], b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// True when the path and everything under it are gone. Every filesystem error lands in an
// error_code, so nothing here throws.
bool RemoveTree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return true;
  // A folder without write or search permission keeps its files; open it up
  // (and every folder under it) and try once more. Links are left alone.
  if (!fs::is_directory(fs::symlink_status(path, ec))) return false;
  // perm_options::add keeps the existing bits and only grants the owner read, write and search,
  // which remove_all needs to list and unlink the folder's entries.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  // Each subfolder is opened up when its entry is visited, which is before the next increment
  // descends into it. skip_permission_denied passes over a folder that still cannot be opened
  // instead of ending the walk.
  for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // The walk may have left an error in ec; clearing it lets the second removal alone decide the
  // result.
  ec.clear();
  fs::remove_all(path, ec);
  return !ec;
}

}  // namespace

// Reads in 64 KiB chunks until read returns 0 and retries reads cut short by a signal. `*out` is
// assigned only on success, so a failure leaves the caller's string as it was.
int ReadWholeFile(const std::string& path, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return -1;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  *out = std::move(data);
  return 0;
}

int RemoveFile(const std::string& path) {
  // errno is read only when unlink failed, because the || stops at a successful call.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return -1;
}

std::vector<std::string> FilesWithSuffix(const std::string& folder, std::string_view suffix) {
  std::vector<std::string> files;
  std::error_code ec;
  // A missing or unreadable folder gives an empty list, and an error partway through ends the walk
  // with the files found so far. The order is whatever the directory iteration yields.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    // is_regular_file follows symbolic links, so a link to a regular file with a matching name is
    // listed too.
    if (it->is_regular_file(ignored) && EndsWithIgnoringCase(it->path().filename().string(), suffix))
      files.push_back(it->path().string());
  }
  return files;
}

int EmptyFolder(const std::string& folder) {
  std::error_code ec;
  std::vector<fs::path> children;
  // All entries are collected before anything is removed, so removals cannot disturb the
  // iteration. A listing error returns -1 before anything is deleted.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  if (ec) return -1;
  int result = 0;
  for (const fs::path& child : children) {
    // Keeps going after a failure so that as much as possible is removed; a single leftover makes
    // the result -1.
    if (!RemoveTree(child)) result = -1;
  }
  return result;
}
