/*
 * Exercises the durable-file functions on real files in fresh test folders. The cases cover
 * replace results, temporary clean-up, permission modes, and refusing to write through a planted
 * link or past a folder at the temporary name, plus appends. A full disk is tested two ways. One
 * is a link to /dev/full, which fails every write with ENOSPC. The other is a 16 KiB tmpfs that
 * SmallDisk mounts and fills, skipped where mounting is not allowed.
 */
#include "platform/durable_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/test_folder_test_util.h"

namespace {

// Fixtures are written with plain streams, so setup does not go through the code under test.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Permission bits only; 0 when stat fails, so a missing file never matches an expected mode.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A small tmpfs, so a full disk is a real full disk; skipped where the test
// may not mount (not root, or no mount namespace of its own).
class SmallDisk {
 public:
  SmallDisk() : folder_(MakeTestFolder("smalldisk")) {
    mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=16k") == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH unmounts lazily, even while a file there is still open.
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& folder() const { return folder_; }
  // Fills the disk to the last few bytes.
  void Fill() {
    // Up to 64 blocks of 4096 bytes, sixteen times the 16 KiB size; the loop stops once the stream
    // is in a failed state.
    const std::string filler(4096, 'x');
    std::ofstream out(folder_ + "/filler", std::ios::binary);
    for (int i = 0; i < 64 && out; ++i) out << filler;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

TEST(DurableFileTest, ReplaceWritesTheNewContentsAndLeavesNoTemporary) {
  const std::string folder = MakeTestFolder("durable");
  const std::string path = folder + "/store.txt";
  EXPECT_EQ(ReplaceFileDurably(path, "first"), kReplaceOk);
  // The second call replaces an existing file, so the rename-over path is covered, not only
  // creation.
  EXPECT_EQ(ReplaceFileDurably(path, "second"), kReplaceOk);
  EXPECT_EQ(ReadWholeFile(path), "second");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(DurableFileTest, ModeIsPrivateOrKeptAsAsked) {
  const std::string folder = MakeTestFolder("durable");
  const struct {
    const char* name;
    ReplaceMode mode;
    mode_t existing;  // 0: no file before
    mode_t expected;
  } cases[] = {
      {"new private file", ReplaceMode::kPrivate, 0, 0600},
      {"private over a readable file", ReplaceMode::kPrivate, 0644, 0600},
      {"new file keeping the mode", ReplaceMode::kKeepExisting, 0, 0600},
      {"readable file keeps its mode", ReplaceMode::kKeepExisting, 0644, 0644},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = folder + "/file" + std::to_string(n++);
    if (c.existing != 0) {
      WriteFile(path, "old");
      // chmod after writing sets the mode exactly, whatever umask the stream's create applied.
      chmod(path.c_str(), c.existing);
    }
    ReplaceOptions options;
    options.mode = c.mode;
    ASSERT_EQ(ReplaceFileDurably(path, "new", options), kReplaceOk) << c.name;
    EXPECT_EQ(ModeOf(path), c.expected) << c.name;
  }
}

TEST(DurableFileTest, AStaleTemporaryLinkIsReplacedNotWrittenThrough) {
  const std::string folder = MakeTestFolder("durable");
  const std::string victim = folder + "/victim";
  WriteFile(victim, "untouched");
  // store.tmp is a link to victim; an open that followed it would overwrite victim's contents.
  symlink(victim.c_str(), (folder + "/store.tmp").c_str());
  EXPECT_EQ(ReplaceFileDurably(folder + "/store", "new"), kReplaceOk);
  EXPECT_EQ(ReadWholeFile(victim), "untouched");
  EXPECT_EQ(ReadWholeFile(folder + "/store"), "new");
}

TEST(DurableFileTest, AFailedStepBeforeTheRenameKeepsTheOldFile) {
  const std::string folder = MakeTestFolder("durable");
  const std::string path = folder + "/store";
  WriteFile(path, "old");
  ReplaceOptions options;
  options.beforeRename = [] { return -1; };
  EXPECT_EQ(ReplaceFileDurably(path, "new", options), kReplaceBeforeRenameFailed);
  EXPECT_EQ(ReadWholeFile(path), "old");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // A folder standing where the temporary file goes cannot be removed by
  // unlink: the replace reports it and the old file stays.
  std::filesystem::create_directory(path + ".tmp");
  EXPECT_EQ(ReplaceFileDurably(path, "new"), kReplaceTempCreateFailed);
  EXPECT_EQ(ReadWholeFile(path), "old");
}

TEST(DurableFileTest, AppendReportsAFullDevice) {
  const std::string folder = MakeTestFolder("durable");
  const std::string path = folder + "/log";
  // /dev/full opens but fails every write with ENOSPC. AppendDurably follows the link, and because
  // the target is not a regular file it skips truncation.
  ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
  // errno is cleared first, so the check below proves the call itself set it.
  errno = 0;
  EXPECT_EQ(AppendDurably(path, "line\n"), -1);
  EXPECT_EQ(errno, ENOSPC);
}

TEST(DurableFileTest, AppendAddsToTheEnd) {
  const std::string folder = MakeTestFolder("durable");
  const std::string path = folder + "/log";
  EXPECT_EQ(AppendDurably(path, "one\n"), 0);
  EXPECT_EQ(AppendDurably(path, "two\n"), 0);
  EXPECT_EQ(ReadWholeFile(path), "one\ntwo\n");
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(DurableFileTest, OnAFullDiskReplaceFailsAndAppendLeavesNoTornRecord) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string store = disk.folder() + "/store";
  const std::string log = disk.folder() + "/log";
  // Both files get contents before the disk is filled, so the later failures have old data to
  // keep.
  ASSERT_EQ(ReplaceFileDurably(store, "old"), kReplaceOk);
  ASSERT_EQ(AppendDurably(log, "kept\n"), 0);
  disk.Fill();

  // 64 KiB is four times the whole disk, so both the replace and the append must run out of space.
  const std::string big(64 * 1024, 'y');
  errno = 0;
  // The temporary takes part of big before ENOSPC; the checks below show it was removed and the
  // store kept "old".
  EXPECT_EQ(ReplaceFileDurably(store, big), kReplaceWriteFailed);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(ReadWholeFile(store), "old");
  EXPECT_FALSE(std::filesystem::exists(store + ".tmp"));

  // The bytes the failed append managed to write are truncated away, so the log holds only the
  // first record.
  EXPECT_EQ(AppendDurably(log, big), -1);
  EXPECT_EQ(ReadWholeFile(log), "kept\n");
}

TEST(DurableFileTest, ErrorTextNamesTheCause) { EXPECT_EQ(ErrorText(ENOSPC), "No space left on device"); }

}  // namespace
