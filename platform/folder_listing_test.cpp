/*
 * Checks listing order, filtering and failure against a real folder built on disk, and the path
 * helpers against fixed strings.
 */
#include "platform/folder_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>

#include "platform/test_folder_test_util.h"

namespace {

std::vector<std::string> Names(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const FolderEntry& e : entries) names.push_back(e.name);
  return names;
}

// utime sets both the access and the modification time, so the listing's modified field can be
// compared with the number passed in.
void WriteFile(const std::string& path, size_t bytes, std::time_t modified) {
  std::ofstream(path) << std::string(bytes, 'x');
  struct utimbuf times {modified, modified};
  utime(path.c_str(), &times);
}

TEST(FolderListing, FoldersFirstThenFilesInTheChosenOrder) {
  const std::string dir = MakeTestFolder("folder-listing");
  WriteFile(dir + "/b.txt", 30, 1000);
  WriteFile(dir + "/a.txt", 10, 3000);
  WriteFile(dir + "/c.txt", 20, 2000);
  WriteFile(dir + "/.hidden", 5, 1000);
  mkdir((dir + "/zeta").c_str(), 0755);
  mkdir((dir + "/alpha").c_str(), 0755);
  // The dangling link must be left out. link.txt must appear as a 10-byte file dated 3000, taken
  // from a.txt.
  symlink((dir + "/missing").c_str(), (dir + "/dangling").c_str());
  symlink((dir + "/a.txt").c_str(), (dir + "/link.txt").c_str());

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(dir, FolderSort::kName, &entries));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"alpha", "zeta", "a.txt", "b.txt", "c.txt", "link.txt"}));
  EXPECT_TRUE(entries[0].folder);
  EXPECT_EQ(entries[2].size, 10u);
  ASSERT_TRUE(ListFolder(dir, FolderSort::kSize, &entries));
  // link.txt ties with a.txt at size 10, so the name puts a.txt first; c.txt (20) and b.txt (30)
  // follow.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"alpha", "zeta", "a.txt", "link.txt", "c.txt", "b.txt"}));
  ASSERT_TRUE(ListFolder(dir, FolderSort::kModified, &entries));
  // a.txt and link.txt both carry time 3000, and a.txt wins on name; b.txt, at 1000, is the oldest
  // of the listed files.
  EXPECT_EQ(Names(entries)[2], "a.txt");  // newest first
  EXPECT_EQ(Names(entries).back(), "b.txt");

  EXPECT_FALSE(ListFolder(dir + "/none", FolderSort::kName, &entries));
  // The six entries from the kModified listing remain, because a failed read writes nothing.
  EXPECT_EQ(entries.size(), 6u);  // left as it was
}

TEST(FolderListing, PathsAndNames) {
  EXPECT_EQ(ParentFolder("/home/ann/Documents"), "/home/ann");
  EXPECT_EQ(ParentFolder("/home/ann/Documents/"), "/home/ann");
  EXPECT_EQ(ParentFolder("/home"), "/");
  // A trailing slash is dropped before the cut, and the root is its own parent.
  EXPECT_EQ(ParentFolder("/"), "/");
  EXPECT_EQ(NameInFolder("/tmp/x", "report.pdf"), "/tmp/x/report.pdf");
  EXPECT_EQ(NameInFolder("/", "etc"), "/etc");
  for (const char* bad : {"", ".", "..", "../secret", "a/b", "/etc/passwd"}) {
    EXPECT_EQ(NameInFolder("/tmp/x", bad), "") << bad;
  }
}

TEST(FolderListing, NewFolderNeverReusesAName) {
  const std::string dir = MakeTestFolder("folder-fresh");
  EXPECT_EQ(CreateFreshFolder(dir, "New folder"), dir + "/New folder");
  EXPECT_EQ(CreateFreshFolder(dir, "New folder"), dir + "/New folder (2)");
  // In an absent folder mkdir fails with ENOENT rather than EEXIST, so no numbered names are
  // tried.
  EXPECT_EQ(CreateFreshFolder(dir + "/absent", "New folder"), "");
}

}  // namespace
