/*
 * Tests the remover's disk and client work from removal.h, and the installed korvo-remover program
 * from start to end. SmallInstallation builds a tiny installation with its matching manifest in a
 * test folder, and the Removal tests call CheckManifestOnDisk and RemoveInstalledFiles on it
 * directly, including forged layouts where a deletion would reach outside. RunningClient holds the
 * instance channel on a background thread, so the remover has a client to close. InstalledTest
 * gives the test process and each spawned remover the same runtime and config folders. Programs
 * run through RunProgram get /dev/null as input, so any question that --yes does not answer reads
 * end of input.
 */
#include "remover/removal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/shell/instance_channel.h"
#include "platform/test_folder_test_util.h"

// The inherited environment that RunProgram copies into each child.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so a test can write a deep path in one call; the default text
// gives a non-empty regular file.
void WriteFile(const std::string& path, const std::string& text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// lstat looks at a link itself, so a link counts as present even when its target is gone, and a
// deleted link counts as gone even when its target remains.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Runs a program without a shell; its exit code, or -1.
int RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {}) {
  // argv points into the strings of arguments, so they must outlive the spawn.
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The extra entries are placed ahead of the inherited ones, so they come first in the child's
  // environment.
  std::vector<std::string> environment(extraEnvironment);
  for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input and output go to /dev/null, so the remover's questions read end of input and its
  // printing stays out of the test log; standard error is inherited.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // argv[0] is used as the path with no PATH search, so the first argument must name the program
  // by its path.
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn gives -1, the same value as a child that did not exit normally.
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Files and links left below a folder (empty folders do not count).
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> left;
  // The iterator does not descend through a link to a folder, and is_directory follows links, so
  // the is_symlink test keeps such a link counted as something left.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory() || entry.is_symlink()) left.push_back(entry.path().string());
  }
  return left;
}

// Two files in prefix/lib/korvo and a relative link prefix/bin/korvo pointing at the program,
// listed as exactly these three entries; bin lies outside the program folder, like a shared
// folder.
InstallManifest SmallInstallation(const std::string& prefix) {
  InstallManifest manifest;
  manifest.prefix = prefix;
  manifest.programFolder = prefix + "/lib/korvo";
  WriteFile(prefix + "/lib/korvo/korvo");
  WriteFile(prefix + "/lib/korvo/Skins/Default.Kxk");
  fs::create_directories(prefix + "/bin");
  fs::create_symlink("../lib/korvo/korvo", prefix + "/bin/korvo");
  manifest.entries = {{ManifestEntryKind::kFile, prefix + "/lib/korvo/korvo"},
                      {ManifestEntryKind::kFile, prefix + "/lib/korvo/Skins/Default.Kxk"},
                      {ManifestEntryKind::kLink, prefix + "/bin/korvo"}};
  return manifest;
}

// Runs the check before the removal, in the same order as the remover.
TEST(Removal, RemovesListedEntriesAndTheEmptyProgramFolder) {
  const std::string prefix = MakeTestFolder("remove");
  const InstallManifest manifest = SmallInstallation(prefix);
  WriteFile(prefix + "/bin/other-program");  // shared folder, not ours
  std::string error;
  ASSERT_EQ(CheckManifestOnDisk(manifest, &error), 0) << error;
  const RemovalResult result = RemoveInstalledFiles(manifest);
  EXPECT_EQ(result.failures, 0);
  EXPECT_TRUE(result.programFolderRemoved);
  EXPECT_FALSE(Exists(prefix + "/bin/korvo"));
  EXPECT_TRUE(Exists(prefix + "/bin/other-program"));
}

// An unlisted file keeps Skins, and so lib/korvo, in place, while the listed program file still
// goes.
TEST(Removal, UnlistedFilesKeepTheProgramFolder) {
  const std::string prefix = MakeTestFolder("remove");
  const InstallManifest manifest = SmallInstallation(prefix);
  WriteFile(prefix + "/lib/korvo/Skins/Mine.Kxk");
  const RemovalResult result = RemoveInstalledFiles(manifest);
  EXPECT_FALSE(result.programFolderRemoved);
  EXPECT_TRUE(Exists(prefix + "/lib/korvo/Skins/Mine.Kxk"));
  EXPECT_FALSE(Exists(prefix + "/lib/korvo/korvo"));
}

// Each case forges one layout where deleting a listed entry would reach a file outside the prefix;
// the check must refuse it and leave that file in place. Only the check is run, not the removal.
TEST(Removal, LinksAreNeverFollowed) {
  struct Case {
    const char* name;
    std::function<void(const std::string& prefix, const std::string& outside, InstallManifest*)> forge;
  } cases[] = {
      {"a listed file that is a link",
       [](const std::string& prefix, const std::string& outside, InstallManifest* m) {
         // The listed program file becomes a link to the outside file.
         fs::remove(prefix + "/lib/korvo/korvo");
         fs::create_symlink(outside + "/precious", prefix + "/lib/korvo/korvo");
         (void)m;
       }},
      {"a folder on the way that is a link",
       [](const std::string& prefix, const std::string& outside, InstallManifest* m) {
         // Sounds is a link to the outside folder, so the added entry names the outside file
         // through it.
         fs::create_symlink(outside, prefix + "/lib/korvo/Sounds");
         m->entries.push_back({ManifestEntryKind::kFile, prefix + "/lib/korvo/Sounds/precious"});
       }},
      {"a listed link that is a file",
       [](const std::string& prefix, const std::string&, InstallManifest*) {
         // The listed link becomes a regular file, so the kinds are checked both ways.
         fs::remove(prefix + "/bin/korvo");
         WriteFile(prefix + "/bin/korvo");
       }},
  };
  // Each case rebuilds the installation and the outside file before forging.
  for (const Case& c : cases) {
    const std::string prefix = MakeTestFolder("remove");
    const std::string outside = MakeTestFolder("precious");
    WriteFile(outside + "/precious");
    InstallManifest manifest = SmallInstallation(prefix);
    c.forge(prefix, outside, &manifest);
    std::string error;
    EXPECT_EQ(CheckManifestOnDisk(manifest, &error), -1) << c.name;
    EXPECT_TRUE(Exists(outside + "/precious")) << c.name;
  }
}

TEST(Removal, AutostartAndSettingsGoOnlyAsPlainFiles) {
  const std::string config = MakeTestFolder("config");
  WriteFile(config + "/autostart/korvo.desktop");
  WriteFile(config + "/Korvo/registry");
  // Only the entry file is removed; the autostart folder stays, which the link created below
  // depends on.
  EXPECT_EQ(RemoveAutostart(config), 0);
  EXPECT_FALSE(Exists(config + "/autostart/korvo.desktop"));
  EXPECT_EQ(RemoveUserSettings(config), 0);
  EXPECT_FALSE(Exists(config + "/Korvo"));

  const std::string outside = MakeTestFolder("precious");
  WriteFile(outside + "/precious");
  // The auto-start entry is now a link to an outside file: the call must fail and the target must
  // stay.
  fs::create_symlink(outside + "/precious", config + "/autostart/korvo.desktop");
  EXPECT_EQ(RemoveAutostart(config), -1);
  EXPECT_TRUE(Exists(outside + "/precious"));
}

// A stand-in for the running client: it holds the instance channel and ends
// when it is asked to close.
class RunningClient {
 public:
  // Whether Listen succeeded is recorded for the test to assert; the thread is started either way.
  explicit RunningClient(const std::string& channel) : server_(channel) {
    listening_ = server_.Listen() == kInstanceListening;
    thread_ = std::thread([this] {
      while (!stop_) {
        // Only a close command is noted; every other handover is read and ignored.
        for (const HandOver& h : server_.ReadPending()) {
          if (h.kind == HandOverKind::Command && h.payload == kHandOverClose) closeAsked_ = true;
        }
        // With honourClose_ off, the close is noted but the server stays open, so the remover's
        // wait runs out.
        if (closeAsked_ && honourClose_) {
          server_.Close();
          return;
        }
        // Sleeps until a peer connects; the bound lets the thread see stop_.
        pollfd waiting{server_.FileDescriptor(), POLLIN, 0};
        // The result of poll is not looked at; the 100 ms bound also limits how long the
        // destructor waits for the join.
        poll(&waiting, 1, 100);
      }
      server_.Close();
    });
  }
  ~RunningClient() {
    // The thread may already have returned after honouring a close; the join is needed in both
    // cases.
    stop_ = true;
    thread_.join();
  }
  bool listening() const { return listening_; }
  bool closeAsked() const { return closeAsked_; }
  // Public and atomic so a test can turn it off after construction, while the thread reads it on
  // every loop.
  std::atomic<bool> honourClose_{true};

 private:
  InstanceServer server_;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  // Written on the thread and read by the test, hence atomic.
  std::atomic<bool> closeAsked_{false};
  std::thread thread_;
};

class InstalledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = MakeTestFolder("runtime");
    // The XDG base directory specification requires the runtime folder to be accessible to its
    // owner only.
    chmod(runtime.c_str(), 0700);
    config = MakeTestFolder("config");
    // Set in this process for RunningClient's server, and also passed in environment, so both
    // sides use the same runtime folder.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Only the extra entries; RunProgram adds the inherited ones after them.
    environment = {"XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + config};
  }
  std::string runtime, config;
  std::vector<std::string> environment;
};

// Installs the real build into a new prefix with cmake --install, then runs the installed remover
// the way a user would.
TEST_F(InstalledTest, InstallIntoAPrefixThenRemoveLeavesNothing) {
  const std::string prefix = MakeTestFolder("prefix");
  ASSERT_EQ(RunProgram({KORVO_CMAKE_COMMAND, "--install", KORVO_BUILD_DIR, "--prefix", prefix}), 0);
  const std::string remover = prefix + "/bin/korvo-remover";
  ASSERT_TRUE(Exists(remover));
  ASSERT_TRUE(Exists(prefix + "/share/man/man1/korvo-remover.1.gz"));
  // The help must work with both display variables set to empty.
  EXPECT_EQ(RunProgram({remover, "--help"}, {"DISPLAY=", "WAYLAND_DISPLAY="}), 0);

  // The user's things: an auto-start entry (removed), settings and data (kept).
  WriteFile(config + "/autostart/korvo.desktop");
  WriteFile(config + "/Korvo/registry");
  const std::string data = MakeTestFolder("data");
  WriteFile(data + "/PAB.db");

  // The channel the remover uses when the installed Korvo.ini names no other.
  RunningClient client("korvo");
  ASSERT_TRUE(client.listening());
  // --yes without --remove-settings: the client is closed and the auto-start entry removed, but
  // the settings are kept.
  EXPECT_EQ(RunProgram({remover, "--yes"}, environment), 0);
  EXPECT_TRUE(client.closeAsked());
  // Nothing but empty folders may remain below the prefix.
  EXPECT_EQ(FilesBelow(prefix), std::vector<std::string>{});
  EXPECT_FALSE(Exists(prefix + "/lib/korvo"));
  EXPECT_FALSE(Exists(config + "/autostart/korvo.desktop"));
  EXPECT_TRUE(Exists(config + "/Korvo/registry"));
  EXPECT_TRUE(Exists(data + "/PAB.db"));
}

// Each forged manifest puts one bad entry after a valid one; the remover must exit 1 and keep even
// the valid listed file, so nothing may be deleted until the whole manifest passes.
TEST_F(InstalledTest, ForgedManifestsRemoveNothing) {
  const std::string prefix = MakeTestFolder("prefix");
  const std::string outside = MakeTestFolder("precious");
  WriteFile(outside + "/precious");
  WriteFile(prefix + "/lib/korvo/korvo");
  // A link to an outside file, which the second forged entry lists as a file.
  fs::create_symlink(outside + "/precious", prefix + "/lib/korvo/data");
  const std::string forged[] = {
      "file /\n",
      "file " + prefix + "/lib/korvo/data\n",
  };
  for (const std::string& entry : forged) {
    WriteFile(prefix + "/manifest.txt", "# Korvo install manifest 1\nprefix /\nprogram " + prefix +
                                             "/lib/korvo\nfile " + prefix + "/lib/korvo/korvo\n" + entry);
    // Exit code 1 is the remover's nothing-removed result.
    EXPECT_EQ(RunProgram({KORVO_REMOVER, "--yes", "--manifest", prefix + "/manifest.txt"}, environment), 1) << entry;
    EXPECT_TRUE(Exists(prefix + "/lib/korvo/korvo")) << entry;
    EXPECT_TRUE(Exists(outside + "/precious")) << entry;
  }
}

// Writes SmallInstallation's entries as "file" and "link" lines, so the remover works on a known
// installation.
TEST_F(InstalledTest, AClientThatDoesNotCloseStopsTheRemoval) {
  const std::string prefix = MakeTestFolder("prefix");
  const InstallManifest manifest = SmallInstallation(prefix);
  std::string text = "# Korvo install manifest 1\nprefix " + prefix + "\nprogram " + manifest.programFolder + "\n";
  for (const ManifestEntry& e : manifest.entries) {
    text += (e.kind == ManifestEntryKind::kFile ? "file " : "link ") + e.path + "\n";
  }
  WriteFile(prefix + "/manifest.txt", text);

  RunningClient client("korvo");
  // The client notes the close request but does not end.
  client.honourClose_ = false;
  ASSERT_TRUE(client.listening());
  // Without --yes the questions read the closed input: the user said no.
  EXPECT_EQ(RunProgram({KORVO_REMOVER, "--manifest", prefix + "/manifest.txt"}, environment), 1);
  // The first question already got no, so the remover never reached the client.
  EXPECT_FALSE(client.closeAsked());
  EXPECT_TRUE(Exists(prefix + "/lib/korvo/korvo"));

  // Asked to close, it stays: after the wait the remover gives up.
  EXPECT_EQ(RunProgram({KORVO_REMOVER, "--yes", "--manifest", prefix + "/manifest.txt"}, environment), 1);
  EXPECT_TRUE(client.closeAsked());
  EXPECT_TRUE(Exists(prefix + "/lib/korvo/korvo"));
  EXPECT_TRUE(Exists(prefix + "/bin/korvo"));
}

}  // namespace
