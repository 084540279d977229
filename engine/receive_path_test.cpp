/*
 * Unit tests for offered-name parsing and the link-refusing opening of received files, plus the
 * CRC-32 and queued-path helpers. Each file test works in fresh folders from MakeTestFolder and
 * checks the disk afterwards with lstat and plain stream reads.
 */
#include "engine/receive_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/crc32.h"
#include "engine/queued_path.h"
#include "platform/test_folder_test_util.h"

namespace {

std::string TempFolder() { return MakeTestFolder("rxpath"); }

// Uses lstat so that a link counts as existing even when its target does not.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each row pairs an offered name with the expected result and, on success, the '/'-joined relative
// path.
TEST(ReceivePathTest, OfferedNamesAreCheckedAndSplit) {
  const struct {
    const char* offered;
    int result;
    const char* relative;
  } cases[] = {
      {"a.txt", 0, "a.txt"},
      {"sub\\a.txt", 0, "sub/a.txt"},
      {"sub/deeper\\a b.txt", 0, "sub/deeper/a b.txt"},
      {"..a\\b..", 0, "..a/b.."},
      {"", NAME_EMPTY, ""},
      {"..", NAME_PARENT, ""},
      {"..\\evil.exe", NAME_PARENT, ""},
      {"sub\\..\\..\\evil", NAME_PARENT, ""},
      {"../evil", NAME_PARENT, ""},
      {".\\a", NAME_PARENT, ""},
      {"\\windows\\system.ini", NAME_ABSOLUTE, ""},
      {"/etc/passwd", NAME_ABSOLUTE, ""},
      {"\\\\server\\share\\x", NAME_ABSOLUTE, ""},
      {"C:\\boot.ini", NAME_ABSOLUTE, ""},
      {"a.txt:stream", NAME_ABSOLUTE, ""},
      {"bad\x01name", NAME_CONTROL, ""},
      {"bad\nname", NAME_CONTROL, ""},
      {"bad\x7fname", NAME_CONTROL, ""},
      {"sub\\\\a", NAME_EMPTY_PART, ""},
      {"sub\\", NAME_EMPTY_PART, ""},
  };
  for (const auto& c : cases) {
    OfferedName name;
    EXPECT_EQ(ParseOfferedName(c.offered, &name), c.result) << c.offered;
    if (c.result == 0) {
      EXPECT_EQ(name.Relative(), c.relative) << c.offered;
    }
  }
  // 256 characters is one over kMaxOfferedName.
  const std::string tooLong(256, 'x');
  OfferedName name;
  EXPECT_EQ(ParseOfferedName(tooLong.c_str(), &name), NAME_TOO_LONG);
  std::string deep;
  // Forty "d\\" plus "f" make 81 characters, under the length limit, but 41 parts, over
  // kMaxNameDepth of 32.
  for (int i = 0; i < 40; ++i) deep += "d\\";
  deep += "f";
  EXPECT_EQ(ParseOfferedName(deep.c_str(), &name), NAME_TOO_LONG);
}

TEST(ReceivePathTest, FoldersOfTheNameAreMadeInsideTheReceiveFolder) {
  const std::string base = TempFolder();
  OfferedName name;
  ASSERT_EQ(ParseOfferedName("one\\two\\f.txt", &name), 0);
  // A read passes create as false, so the missing "one" folder makes the open fail before anything
  // is made.
  EXPECT_LT(OpenReceiveFile(base, name, O_RDONLY), 0);  // reading never creates anything
  EXPECT_FALSE(Exists(base + "/one"));
  const int fd = OpenReceiveFile(base, name, O_WRONLY | O_CREAT);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "hi", 2), 2);
  close(fd);
  EXPECT_EQ(ReadText(base + "/one/two/f.txt"), "hi");
}

// Puts a link to a folder, a link to a file, a dangling link, a pipe and a plain folder inside
// base. Each of these must fail to open, both for writing with create and for reading.
TEST(ReceivePathTest, LinksAndSpecialFilesAreNeverFollowed) {
  const std::string base = TempFolder();
  const std::string outside = TempFolder();
  WriteText(outside + "/victim.txt", "keep");
  ASSERT_EQ(symlink(outside.c_str(), (base + "/linkdir").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), (base + "/link.txt").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/new.txt").c_str(), (base + "/dangling.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((base + "/pipe").c_str(), 0600), 0);
  mkdir((base + "/folder").c_str(), 0755);

  for (const char* offered : {"linkdir\\victim.txt", "linkdir\\new.txt", "link.txt", "dangling.txt", "pipe", "folder"}) {
    OfferedName name;
    ASSERT_EQ(ParseOfferedName(offered, &name), 0) << offered;
    EXPECT_LT(OpenReceiveFile(base, name, O_WRONLY | O_CREAT), 0) << offered;
    EXPECT_LT(OpenReceiveFile(base, name, O_RDONLY), 0) << offered;
  }
  // The file behind the link keeps its text, and the dangling link's target is never created.
  EXPECT_EQ(ReadText(outside + "/victim.txt"), "keep");
  EXPECT_FALSE(Exists(outside + "/new.txt"));
}

TEST(Crc32Test, KnownValuesAndPieces) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);
  // A CRC continued over a second piece must equal the CRC of the whole input.
  EXPECT_EQ(Crc32Update(Crc32("12345", 5), "6789", 4), 0xCBF43926u);

  const std::string base = TempFolder();
  WriteText(base + "/f", "123456789abc");
  const int fd = open((base + "/f").c_str(), O_RDONLY);
  uint32_t crc = 0;
  EXPECT_TRUE(Crc32OfDescriptor(fd, 9, &crc));
  EXPECT_EQ(crc, 0xCBF43926u);
  EXPECT_FALSE(Crc32OfDescriptor(fd, 13, &crc));  // the file is shorter
  close(fd);
}

// The double backslash splits the queued path. Before it lies the local folder and after it the
// name that is sent, which keeps its single backslashes while the local path turns them into '/'.
// Without a double backslash the name is the last component.
TEST(QueuedPathTest, DoubleBackslashSeparatesTheTransmittedName) {
  const struct {
    const char* path;
    const char* local;
    const char* name;
  } cases[] = {
      {"/home/u/photos\\\\trip\\a.jpg", "/home/u/photos/trip/a.jpg", "trip\\a.jpg"},
      {"/home/u/photos\\\\a.jpg", "/home/u/photos/a.jpg", "a.jpg"},
      {"/home/u/a.jpg", "/home/u/a.jpg", "a.jpg"},
      {"a.jpg", "a.jpg", "a.jpg"},
  };
  for (const auto& c : cases) {
    const QueuedPath q = SplitQueuedPath(c.path);
    EXPECT_EQ(q.local, c.local) << c.path;
    EXPECT_EQ(q.name, c.name) << c.path;
  }
}

TEST(QueuedPathTest, FileCallSummaryJoinsNamesUpTo400Characters) {
  const std::string base = TempFolder();
  WriteText(base + "/a.txt", "12345");
  WriteText(base + "/b.txt", "123");
  // The first path's double backslash leaves "a.txt" as the name. The missing file still counts as
  // a file but adds no bytes, so bytes is 5 + 3 = 8.
  const FileCallSummary two = SummarizeFileCall({base + "\\\\a.txt", base + "/b.txt", base + "/missing"});
  EXPECT_EQ(two.text, "a.txt:b.txt:missing");
  EXPECT_EQ(two.files, 3u);
  EXPECT_EQ(two.bytes, 8u);

  std::vector<std::string> many;
  // Each name from "file100.txt" to "file159.txt" is 11 characters, so 33 names with 32 colons
  // fill 395, and a 34th would add 12 more.
  for (int i = 0; i < 60; ++i) many.push_back(base + "/file" + std::to_string(100 + i) + ".txt");
  const FileCallSummary cut = SummarizeFileCall(many);
  EXPECT_EQ(cut.files, 60u);
  EXPECT_LE(cut.text.size(), kMaxFileCallText);
  EXPECT_EQ(cut.text.size(), 395u);  // 33 names of 11 characters and their colons
}

}  // namespace
