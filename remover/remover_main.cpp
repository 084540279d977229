// korvo-remover: removes Korvo from the computer.
//
//   korvo-remover [--yes] [--remove-settings] [--manifest FILE]
//
// It closes a running Korvo of this user, removes the auto-start entry and,
// when asked, the settings, then deletes what the install manifest lists.
// The user's data (address book, call log, messages) is never touched.
//
// The work has two phases: first the user's registrations, then the
// program's files. Both run in this one process: a program may delete its
// own file here while it runs, so no copy of the remover is made anywhere.

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/instance_channel.h"
#include "remover/install_manifest.h"
#include "remover/removal.h"

namespace {

constexpr char kManifestName[] = "install-manifest.txt";
constexpr int kCloseTimeoutMs = 10000;  // 20 waits of 500 ms, as long as it takes less
constexpr int kMaxArguments = 30;

enum ExitCode { kRemoved = 0, kNothingRemoved = 1, kPartlyRemoved = 2, kUsage = 64 };

struct Options {
  bool yes = false;             // answer every question with yes
  bool removeSettings = false;  // also remove the user's settings
  bool help = false;
  std::string manifest;         // empty: beside this program
  std::string error;
};

Options ParseArguments(int argc, char** argv) {
  Options options;
  if (argc > kMaxArguments) {
    options.error = "too many arguments";
    return options;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--yes" || a == "-y") {
      options.yes = true;
    } else if (a == "--remove-settings") {
      options.removeSettings = true;
    } else if (a == "--manifest" && i + 1 < argc) {
      options.manifest = argv[++i];
    } else if (a == "--help" || a == "-h") {
      options.help = true;
    } else {
      options.error = "unknown argument: " + a;
    }
  }
  return options;
}

void PrintHelp() {
  std::printf(
      "Usage: korvo-remover [--yes] [--remove-settings] [--manifest FILE]\n"
      "Removes Kor-vo from this computer: closes a running Kor-vo, removes its\n"
      "auto-start entry and the files its installation lists. The address book,\n"
      "the log and the messages are kept.\n"
      "  --yes              answer every question with yes\n"
      "  --remove-settings  also remove your Kor-vo settings\n"
      "  --manifest FILE    the install manifest (default: beside this program)\n");
}

// A yes/no question on the terminal; no (and the end of input) is the answer
// unless the user types yes.
bool Ask(const Options& options, const std::string& question) {
  std::printf("%s [y/N] ", question.c_str());
  if (options.yes) {
    std::printf("y\n");
    return true;
  }
  std::fflush(stdout);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string file(path, static_cast<size_t>(n));
  return file.substr(0, file.rfind('/'));
}

// The settings root of Korvo.ini beside the program ("RegistryKey" of
// section "Korvo") names the instance channel; "korvo" without one.
std::string ChannelOf(const std::string& programFolder) {
  std::ifstream ini(programFolder + "/Korvo.ini");
  std::string line;
  bool inSection = false;
  while (std::getline(ini, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') inSection = line == "[Korvo]";
    if (inSection && line.rfind("RegistryKey=", 0) == 0) {
      const std::string root = line.substr(std::strlen("RegistryKey="));
      if (!InstanceSocketPath(root).empty()) return root;
    }
  }
  return kDefaultInstanceChannel;
}

// True when the package manager installed this copy: its files are then
// removed with the package manager, which keeps its own list of them.
bool InstalledByPackageManager(const std::string& manifestPath) {
  std::ifstream list("/var/lib/dpkg/info/korvo.list");
  std::string line;
  while (std::getline(list, line)) {
    if (line == manifestPath) return true;
  }
  return false;
}

// Reads the manifest and checks it against the disk. 0, or -1 after
// telling the user why nothing will be removed.
int LoadManifest(const std::string& path, InstallManifest* manifest) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "Kor-vo has not been found (no %s)\n", path.c_str());
    return -1;
  }
  std::stringstream text;
  text << in.rdbuf();
  const char* home = getenv("HOME");
  std::string error;
  if (ParseInstallManifest(text.str(), home != nullptr ? home : "", manifest, &error) != 0 ||
      CheckManifestOnDisk(*manifest, &error) != 0) {
    std::fprintf(stderr, "korvo-remover: %s\nNothing has been removed.\n", error.c_str());
    return -1;
  }
  return 0;
}

// Phase one: the running client, the user's registrations.
int RemoveRegistrations(const Options& options, const InstallManifest& manifest) {
  const std::string channel = ChannelOf(manifest.programFolder);
  if (ClientRunning(channel)) {
    if (!Ask(options, "Kor-vo is currently running.\nDo you want the uninstall wizard to close it?")) {
      return kNothingRemoved;
    }
    if (CloseRunningClient(channel, kCloseTimeoutMs) != 0) {
      std::fprintf(stderr, "The running Kor-vo couldn't be closed.\nYou should close it manually.\n");
      return kNothingRemoved;
    }
  }
  const std::string configHome = UserConfigHome();
  RemoveAutostart(configHome);  // a failure here is not reported
  if (options.removeSettings) RemoveUserSettings(configHome);
  return kRemoved;
}

// Phase two: the program's files, as often as the user wants to retry.
int RemoveProgram(const Options& options, const InstallManifest& manifest) {
  RemovalResult result = RemoveInstalledFiles(manifest);
  while (!result.programFolderRemoved && !options.yes &&
         Ask(options, "Some files are in use. Please shut down Kor-vo.\nDo you want to retry?")) {
    result = RemoveInstalledFiles(manifest);
  }
  if (result.programFolderRemoved && result.failures == 0) {
    std::printf("Kor-vo has been successfully uninstalled\n");
    return kRemoved;
  }
  std::printf("Uninstall completed; some files could not be deleted\n");
  return kPartlyRemoved;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseArguments(argc, argv);
  if (options.help) {
    PrintHelp();
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "korvo-remover: %s\n", options.error.c_str());
    PrintHelp();
    return kUsage;
  }
  const std::string manifestPath = options.manifest.empty() ? OwnFolder() + "/" + kManifestName : options.manifest;
  if (InstalledByPackageManager(manifestPath)) {
    std::fprintf(stderr, "Kor-vo was installed as a package: remove it with \"apt remove korvo\".\n");
    return kNothingRemoved;
  }
  InstallManifest manifest;
  if (LoadManifest(manifestPath, &manifest) != 0) return kNothingRemoved;

  if (!Ask(options, "Kor-vo is going to be uninstalled.\nAll your personal files like the address book,\n"
                    "the log and all the messages won't be deleted.\nDo you want to continue?")) {
    return kNothingRemoved;
  }
  // The settings are kept unless the user asks for them to go; --yes alone
  // does not remove them.
  Options chosen = options;
  if (!chosen.removeSettings && !chosen.yes) {
    chosen.removeSettings = Ask(options, "Do you also want to remove your Kor-vo settings?");
  }
  const int registrations = RemoveRegistrations(chosen, manifest);
  if (registrations != kRemoved) return registrations;
  return RemoveProgram(options, manifest);
}
