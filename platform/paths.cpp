/*
 * Finds the program's folder and the user's folders, with no trailing separator except for "/"
 * itself. ProgramDir returns the override stored by SetProgramDir under a mutex, or else the
 * executable's folder. The config and data homes come from XDG variables when they are absolute
 * and otherwise sit under HomeDir. DocumentsDir reads user-dirs.dirs in the config home. MakeDirs
 * creates a folder and its parents recursively.
 */
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mutex guards only the override text; an empty override means none.
std::mutex g_programDirMutex;
std::string g_programDirOverride;

// Keeps a lone "/": "/a//" becomes "/a" and "///" becomes "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ExecutableDir() {
  char buf[4096];
  // readlink adds no terminator, so the returned length builds the string; a failure falls back to
  // ".".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // An executable at "/prog" gives "/" rather than an empty text.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// XDG base directories must be absolute; a relative value is ignored.
std::string XdgDir(const char* variable, const char* fallbackUnderHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return WithoutTrailingSlash(value);
  return HomeDir() + fallbackUnderHome;
}

// One line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents". The value
// is either absolute or relative to $HOME; shell escapes are not expected.
bool ParseUserDirLine(const std::string& line, std::string* dir) {
  // The prefix must begin the line exactly, so indented lines and comment lines are ignored.
  static const std::string kPrefix = "XDG_DOCUMENTS_DIR=\"";
  if (line.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  size_t close = line.find('"', kPrefix.size());
  if (close == std::string::npos) return false;
  std::string value = line.substr(kPrefix.size(), close - kPrefix.size());
  // "$HOME/Documents" becomes HomeDir() + "/Documents"; any value that starts with neither "$HOME"
  // nor '/' is rejected.
  if (value.compare(0, 5, "$HOME") == 0) {
    value = HomeDir() + value.substr(5);
  } else if (value.empty() || value[0] != '/') {
    return false;
  }
  *dir = WithoutTrailingSlash(value);
  return true;
}

}  // namespace

std::string ProgramDir() {
  {
    std::lock_guard<std::mutex> lock(g_programDirMutex);
    // The lock is released before ExecutableDir runs, so readlink happens outside it.
    if (!g_programDirOverride.empty()) return g_programDirOverride;
  }
  return ExecutableDir();
}

void SetProgramDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_programDirMutex);
  // An empty text is stored as is, which clears the override.
  g_programDirOverride = dir.empty() ? dir : WithoutTrailingSlash(dir);
}

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return WithoutTrailingSlash(home);
  struct passwd* pw = getpwuid(getuid());
  if (pw != nullptr && pw->pw_dir != nullptr) return WithoutTrailingSlash(pw->pw_dir);
  return "/tmp";
}

std::string ConfigHomeDir() { return XdgDir("XDG_CONFIG_HOME", "/.config"); }

std::string ConfigDir() { return ConfigHomeDir() + "/Korvo"; }

std::string DataDir() { return XdgDir("XDG_DATA_HOME", "/.local/share") + "/Korvo"; }

std::string DocumentsDir() {
  // A missing file fails the stream, so the loop never runs; the first matching line wins.
  std::ifstream file(ConfigHomeDir() + "/user-dirs.dirs");
  std::string line;
  std::string dir;
  while (std::getline(file, line)) {
    if (ParseUserDirLine(line, &dir)) return dir;
  }
  return HomeDir() + "/Documents";
}

int MakeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return -1;
  struct stat st;
  // An existing path that is not a folder gives -1.
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : -1;
  size_t slash = path.find_last_of('/');
  // slash > 0 stops the recursion at "/a" instead of recursing into an empty path, which would
  // fail; "/a/b/c" creates "/a", then "/a/b", then "/a/b/c".
  if (slash != std::string::npos && slash > 0) {
    if (MakeDirs(path.substr(0, slash), mode) != 0) return -1;
  }
  // EEXIST counts too, so a folder made between the stat and the mkdir is accepted once the final
  // stat shows a folder.
  if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) {
    return (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
  }
  return -1;
}
