#include "remover/removal.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "app/shell/hand_over_frame.h"
#include "app/shell/instance_channel.h"

namespace {

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// True when the folder exists and no part of its path is a symbolic link.
// A folder that is not there is also fine: nothing below it is either.
bool FolderReachedWithoutLinks(const std::string& folder) {
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) == nullptr) return errno == ENOENT;
  return folder == resolved;
}

std::string LockPath(const std::string& channel) {
  const std::string folder = InstanceChannelFolder();
  return folder.empty() ? std::string() : folder + "/" + channel + "-instance.lock";
}

void IgnoreAlarm(int) {}

// Takes the lock, waiting at most timeoutMs: an interval timer interrupts
// the blocking flock, so no loop polls the lock.
bool LockWithin(int fd, int timeoutMs) {
  struct sigaction quiet {}, previous {};
  quiet.sa_handler = IgnoreAlarm;
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;  // no SA_RESTART: flock must return on the alarm
  sigaction(SIGALRM, &quiet, &previous);
  itimerval timer{};
  timer.it_value.tv_sec = timeoutMs / 1000;
  timer.it_value.tv_usec = (timeoutMs % 1000) * 1000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  const bool locked = flock(fd, LOCK_EX) == 0;
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  return locked;
}

}  // namespace

int CheckManifestOnDisk(const InstallManifest& manifest, std::string* error) {
  for (const ManifestEntry& entry : manifest.entries) {
    if (!FolderReachedWithoutLinks(Parent(entry.path))) {
      *error = "a folder on the way to " + entry.path + " is a link";
      return -1;
    }
    struct stat info {};
    if (lstat(entry.path.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      *error = "cannot look at " + entry.path;
      return -1;
    }
    const bool expected =
        entry.kind == ManifestEntryKind::kFile ? S_ISREG(info.st_mode) : S_ISLNK(info.st_mode);
    if (!expected) {
      *error = entry.path + (entry.kind == ManifestEntryKind::kFile ? " is not a plain file" : " is not a link");
      return -1;
    }
  }
  if (!FolderReachedWithoutLinks(manifest.programFolder)) {
    *error = "the program folder " + manifest.programFolder + " is reached through a link";
    return -1;
  }
  return 0;
}

RemovalResult RemoveInstalledFiles(const InstallManifest& manifest) {
  RemovalResult result;
  std::set<std::string> folders{manifest.programFolder};
  for (const ManifestEntry& entry : manifest.entries) {
    if (unlink(entry.path.c_str()) != 0 && errno != ENOENT) ++result.failures;
    // Only the program folder's own folders go; shared ones (bin, share/...)
    // stay even when this made them empty.
    for (std::string folder = Parent(entry.path); IsBelow(folder, manifest.programFolder); folder = Parent(folder)) {
      folders.insert(folder);
    }
  }
  std::vector<std::string> deepestFirst(folders.begin(), folders.end());
  std::sort(deepestFirst.begin(), deepestFirst.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : deepestFirst) rmdir(folder.c_str());  // a folder with files left stays
  struct stat info {};
  result.programFolderRemoved = lstat(manifest.programFolder.c_str(), &info) != 0 && errno == ENOENT;
  return result;
}

std::string UserConfigHome() {
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

// Removes a plain file we made; a link or folder of that name is left alone.
static int RemoveOwnFile(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : -1;
  if (!S_ISREG(info.st_mode)) return -1;
  return unlink(path.c_str()) == 0 ? 0 : -1;
}

int RemoveAutostart(const std::string& configHome) { return RemoveOwnFile(configHome + "/autostart/korvo.desktop"); }

int RemoveUserSettings(const std::string& configHome) {
  const std::string folder = configHome + "/Korvo";
  const int removed = RemoveOwnFile(folder + "/registry");
  rmdir(folder.c_str());  // only when nothing else is kept there
  return removed;
}

bool ClientRunning(const std::string& channel) {
  const std::string path = LockPath(channel);
  if (path.empty()) return false;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool running = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return running;
}

int CloseRunningClient(const std::string& channel, int timeoutMs) {
  const std::string path = LockPath(channel);
  if (path.empty()) return -1;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;  // no lock file: nothing runs
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    close(fd);
    return 0;
  }
  const HandOver request{HandOverKind::Command, kHandOverClose};
  if (SendToRunningInstance(request, kHandOverTimeoutMs, channel) != 0) {
    close(fd);
    return -1;
  }
  // The kernel drops the instance's lock when its process ends.
  const bool ended = LockWithin(fd, timeoutMs);
  close(fd);
  return ended ? 0 : -1;
}
