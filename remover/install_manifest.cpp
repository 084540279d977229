/*
 * Parses the manifest line by line into a local InstallManifest and copies it out only when every
 * line passes, so a refused manifest leaves *out as it was. The header must come first and the
 * prefix before any entry. Each entry path must be plain, absolute, not protected and strictly
 * below the prefix.
 */
#include "remover/install_manifest.h"

#include <sstream>

namespace {

constexpr char kHeader[] = "# Korvo install manifest 1";
constexpr std::size_t kMaxPathBytes = 4096;

// Always returns -1, so callers can return it directly; CheckPath compares it with 0 to get false.
int Refuse(std::string* error, int line, const std::string& why) {
  *error = "install manifest line " + std::to_string(line) + ": " + why;
  return -1;
}

// "/" itself, the home folder and the folders above it are never removed.
bool IsProtected(const std::string& path, const std::string& home) {
  if (path == "/") return true;
  if (home.empty()) return false;
  // IsBelow(home, path) holds when path is an ancestor of home: with home /home/ann, path /home is
  // refused, while /home/ann/.local is not.
  return path == home || IsBelow(home, path);
}

bool CheckPath(const std::string& path, const std::string& home, int line, std::string* error) {
  if (path.empty()) return Refuse(error, line, "empty path") == 0;
  if (!IsPlainAbsolutePath(path)) return Refuse(error, line, "not a plain absolute path: " + path) == 0;
  if (IsProtected(path, home)) return Refuse(error, line, "refusing to remove " + path) == 0;
  return true;
}

}  // namespace

bool IsPlainAbsolutePath(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.size() > kMaxPathBytes) return false;
  // A trailing slash is refused except on "/" itself, which has no parts and passes the loop
  // below.
  if (path.size() > 1 && path.back() == '/') return false;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  std::size_t start = 1;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // A doubled slash shows up as an empty part: /opt/k//x gives the parts opt, k, an empty one,
    // and x.
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool IsBelow(const std::string& path, const std::string& folder) {
  // Every absolute path other than "/" lies below the root; the general test below would need
  // path[1] to be '/' and would fail.
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  // The slash after the folder keeps siblings out: /opt/kx/file starts with /opt/k but has x where
  // the slash would be.
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

int ParseInstallManifest(const std::string& text, const std::string& home, InstallManifest* out, std::string* error) {
  InstallManifest manifest;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool headerSeen = false;
  while (std::getline(lines, line)) {
    ++number;
    if (number == 1) {
      if (line != kHeader) return Refuse(error, 1, "not a Korvo install manifest");
      headerSeen = true;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return Refuse(error, number, "no path");
    const std::string word = line.substr(0, space);
    const std::string path = line.substr(space + 1);
    if (word == "prefix") {
      // The prefix is where the entries must lie; it may itself be "/".
      if (!manifest.prefix.empty() || !IsPlainAbsolutePath(path)) {
        return Refuse(error, number, "bad prefix");
      }
      manifest.prefix = path;
      continue;
    }
    if (manifest.prefix.empty()) return Refuse(error, number, "entry before the prefix");
    if (!CheckPath(path, home, number, error)) return -1;
    if (!IsBelow(path, manifest.prefix)) return Refuse(error, number, path + " is outside " + manifest.prefix);
    if (word == "program") {
      if (!manifest.programFolder.empty()) return Refuse(error, number, "second program folder");
      manifest.programFolder = path;
    } else if (word == "file") {
      manifest.entries.push_back({ManifestEntryKind::kFile, path});
    } else if (word == "link") {
      manifest.entries.push_back({ManifestEntryKind::kLink, path});
    } else {
      return Refuse(error, number, "unknown entry " + word);
    }
  }
  // Empty text never enters the loop, so no header was seen.
  if (!headerSeen) return Refuse(error, 1, "empty manifest");
  if (manifest.programFolder.empty()) return Refuse(error, number, "no program folder");
  *out = std::move(manifest);
  return 0;
}
