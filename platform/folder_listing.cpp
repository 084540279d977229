/*
 * Reads one folder through std::filesystem and stat and keeps only visible folders and regular
 * files, judging links by their targets. The entries are then sorted with Before, and the other
 * helpers build paths inside a folder with Join. ListFolder writes its result only when the whole
 * read succeeds, so a failed read leaves the caller's list as it was.
 */
#include "platform/folder_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // A separator is added only when one is missing, so folder "/" and name "etc" give "/etc", not
  // "//etc".
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool Before(const FolderEntry& a, const FolderEntry& b, FolderSort sort) {
  // Folders sort before files whatever the key. Within each group the chosen key decides, and the
  // byte-wise name breaks ties.
  if (a.folder != b.folder) return a.folder;
  switch (sort) {
    case FolderSort::kSize:
      if (a.size != b.size) return a.size < b.size;
      break;
    case FolderSort::kModified:
      if (a.modified != b.modified) return a.modified > b.modified;  // newest first
      break;
    case FolderSort::kName:
      break;
  }
  return a.name < b.name;
}

}  // namespace

bool ListFolder(const std::string& folder, FolderSort sort, std::vector<FolderEntry>* entries) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  std::vector<FolderEntry> found;
  // The error_code overloads make a read failure partway through return false instead of throwing.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    struct stat info {};
    // stat follows links, so a link is sized and timed as its target.
    if (::stat(it->path().c_str(), &info) != 0) continue;  // a dangling link
    FolderEntry entry;
    entry.name = name;
    entry.folder = S_ISDIR(info.st_mode);
    if (!entry.folder && !S_ISREG(info.st_mode)) continue;  // devices, sockets, pipes
    entry.size = entry.folder ? 0 : static_cast<uint64_t>(info.st_size);
    entry.modified = info.st_mtime;
    found.push_back(std::move(entry));
  }
  std::sort(found.begin(), found.end(), [sort](const FolderEntry& a, const FolderEntry& b) { return Before(a, b, sort); });
  *entries = std::move(found);
  return true;
}

std::string ParentFolder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string CreateFreshFolder(const std::string& folder, const std::string& base) {
  for (int n = 1; n <= 100; ++n) {
    const std::string name = n == 1 ? base : base + " (" + std::to_string(n) + ")";
    const std::string path = Join(folder, name);
    // mkdir fails with EEXIST on a name that is taken, so the loop moves on to the next number.
    // Any other error ends the search with an empty result.
    if (::mkdir(path.c_str(), 0755) == 0) return path;
    if (errno != EEXIST) return {};
  }
  // The search gives up after trying "<base> (100)".
  return {};
}

std::string NameInFolder(const std::string& folder, std::string_view name) {
  // A slash anywhere or an embedded NUL is refused, so the result names an entry directly inside
  // folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return {};
  }
  return Join(folder, name);
}
