/*
 * Tests archive extraction, member lookup and skin loading on real ZIP files made by
 * zip_test::WriteZip. The fixture makes a private root folder and points TMPDIR at root/tmp for
 * each test, so TmpIsEmpty can show leftovers from any temporary folder the code makes. Afterwards
 * it restores TMPDIR, removes the root and installs an empty widget table. The tests cover name
 * checks, size and count bounds, links, case-insensitive lookup, the keep flag and the order in
 * which LoadSkin looks for a language archive.
 */
#include "skin/skin_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "skin/language_package.h"
#include "skin/skin_script.h"
#include "skin/widget_def.h"
#include "skin/zip_test_util.h"

namespace fs = std::filesystem;

namespace {

using zip_test::Member;
using zip_test::WriteZip;

// The bytes of a ZIP archive with the given members.
std::string ZipBytes(const std::string& scratch, const std::vector<Member>& members) {
  // The archive goes through a scratch file, which is deleted after its bytes are read, so one
  // archive can be nested as a member of another.
  WriteZip(scratch, members);
  std::ifstream in(scratch, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  fs::remove(scratch);
  return ss.str();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class SkinPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is made before TMPDIR changes, so it lies outside tmp_; ASSERT stops the test when
    // it cannot be made.
    ASSERT_EQ(MakePrivateTempFolder(&root_), 0);
    // Temporary folders made during the test go inside root_/tmp, where
    // leftovers can be seen.
    tmp_ = root_ + "/tmp";
    fs::create_directories(tmp_);
    const char* old = std::getenv("TMPDIR");
    hadTmpdir_ = old != nullptr;
    if (old != nullptr) oldTmpdir_ = old;
    // MakePrivateTempFolder reads TMPDIR on each call, so temporary folders made by the code under
    // test land in tmp_.
    setenv("TMPDIR", tmp_.c_str(), 1);
    // Two levels below root, so files escaping by one or two levels can be checked for.
    out_ = root_ + "/out/in";
    fs::create_directories(out_);
  }
  void TearDown() override {
    if (hadTmpdir_) setenv("TMPDIR", oldTmpdir_.c_str(), 1);
    else unsetenv("TMPDIR");
    RemoveFolderTree(root_);
    // Resetting the widget table keeps one test's parsed skin out of the next.
    InstallWidgetTable(MakeEmptyWidgetTable());
  }
  bool TmpIsEmpty() const { return fs::is_empty(tmp_); }

  std::string root_;
  std::string tmp_;
  std::string out_;
  std::string oldTmpdir_;
  bool hadTmpdir_ = false;
};

TEST(ArchiveMemberNames, SafeMemberNames) {
  const std::map<std::string, bool> cases = {
      {"Skin.txt", true},
      {"Normal/close.bmp", true},
      {"Frame/Active/", true},
      {"a b/[x].bmp", true},
      {"", false},
      {"/etc/passwd", false},
      {"../evil", false},
      {"a/../../evil", false},
      {"a/..", false},
      {"./a", false},
      {"a//b", false},
      {"a\\..\\evil", false},
      {"..\\evil", false},
      {"C:evil", false},
      {std::string("a\nb"), false},
      {std::string(1025, 'a'), false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(IsSafeMemberName(name), safe) << name;
  std::string deep;
  for (int i = 0; i < 33; ++i) deep += "d/";
  // 33 levels of "d/" plus "f" make 34 parts, over the 32 allowed.
  EXPECT_FALSE(IsSafeMemberName(deep + "f"));
}

TEST_F(SkinPackageTest, ExtractsFoldersAndFiles) {
  const std::string zip = root_ + "/s.zip";
  WriteZip(zip, {{"Skin.txt", "WND MAIN\n"}, {"Normal/", ""}, {"Normal/close.bmp", "BM.."}, {"General/x/y.bmp", "y"}});
  std::vector<std::string> progress;
  ASSERT_EQ(ExtractArchive(zip, out_, [&](const std::string& line) { progress.push_back(line); }), 0);
  EXPECT_EQ(ReadFile(fs::path(out_) / "Skin.txt"), "WND MAIN\n");
  EXPECT_EQ(ReadFile(fs::path(out_) / "Normal" / "close.bmp"), "BM..");
  EXPECT_EQ(ReadFile(fs::path(out_) / "General" / "x" / "y.bmp"), "y");
  // Four entries give four lines, the folder entry "Normal/" included.
  EXPECT_EQ(progress.size(), 4u);

  std::vector<std::string> names;
  EXPECT_EQ(ListArchiveMembers(zip, &names), 4);
  // Names come back in archive order.
  EXPECT_EQ(names[3], "General/x/y.bmp");
  EXPECT_EQ(ListArchiveMembers(root_ + "/none.zip", &names), -1);
}

TEST_F(SkinPackageTest, HostileArchivesWriteNothingOutsideTheFolder) {
  const std::vector<std::vector<Member>> archives = {
      {{"../evil.txt", "x"}},
      {{"ok.txt", "x"}, {"a/../../evil.txt", "x"}},
      {{root_ + "/out/evil.txt", "x"}},
      {{"..\\evil.txt", "x"}},
      {{"evil.txt", "../../evil.txt", true}},
      {{"link/", ""}, {"lnk", "..", true}, {"lnk/evil.txt", "x"}},
  };
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const std::string zip = root_ + "/hostile.zip";
    // The folder is made afresh for each archive so one case's files cannot affect another.
    RemoveFolderTree(out_);
    fs::create_directories(out_);
    WriteZip(zip, archives[i]);
    // The whole archive fails even when a safe member such as "ok.txt" comes before the bad one.
    EXPECT_EQ(ExtractArchive(zip, out_), -1) << i;
    EXPECT_FALSE(fs::exists(fs::path(root_) / "out" / "evil.txt")) << i;
    EXPECT_FALSE(fs::exists(fs::path(root_) / "evil.txt")) << i;
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(out_) / "evil.txt"))) << i;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(fs::path(out_) / "lnk"))) << i;
  }
}

TEST_F(SkinPackageTest, ExtractionFollowsNoLinkAlreadyInTheFolder) {
  fs::create_directories(root_ + "/elsewhere");
  // A link to a folder and a link to a file are placed beforehand: MakeFolders' lstat refuses the
  // first, O_NOFOLLOW the second.
  fs::create_directory_symlink(root_ + "/elsewhere", fs::path(out_) / "Normal");
  fs::create_symlink(root_ + "/elsewhere/target.txt", fs::path(out_) / "Skin.txt");
  const std::string zip = root_ + "/s.zip";
  WriteZip(zip, {{"Normal/close.bmp", "x"}});
  EXPECT_EQ(ExtractArchive(zip, out_), -1);
  WriteZip(zip, {{"Skin.txt", "x"}});
  EXPECT_EQ(ExtractArchive(zip, out_), -1);
  // Nothing reached the link targets.
  EXPECT_TRUE(fs::is_empty(root_ + "/elsewhere"));
}

TEST_F(SkinPackageTest, SizesAndCountsAreBounded) {
  const std::string zip = root_ + "/big.zip";
  WriteZip(zip, {{"a.bmp", std::string(600, 'a')}, {"b.bmp", std::string(600, 'b')}});
  struct Case {
    ArchiveLimits limits;
    int expected;
  };
  // Fields are maxMembers, maxMemberBytes, maxTotalBytes; the two 600-byte members total 1200, so
  // 599 refuses the first member and 1199 the second.
  const Case cases[] = {
      {{10, 1000, 2000}, 0},
      {{10, 599, 2000}, -1},   // one member too large
      {{10, 1000, 1199}, -1},  // together too large
      {{1, 1000, 2000}, -1},   // too many members
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractArchive(zip, out_, {}, c.limits), c.expected)
        << c.limits.maxMembers << " " << c.limits.maxMemberBytes << " " << c.limits.maxTotalBytes;
  }
}

TEST_F(SkinPackageTest, ExtractsNamedMembersIgnoringCase) {
  const std::string zip = root_ + "/p.Kxk";
  // The stored name differs in case from the one asked; the "../Italian.lng" entry is never
  // touched when only English.lng is asked for.
  WriteZip(zip, {{"english.LNG", "STR_YES\tYes\n"}, {"../Italian.lng", "x"}});
  EXPECT_EQ(ExtractPackageMember(zip, "English.lng", out_), 0);
  EXPECT_EQ(ReadFile(fs::path(out_) / "English.lng"), "STR_YES\tYes\n");
  EXPECT_EQ(ExtractPackageMember(zip, "French.lng", out_), -1);
  // The asked name itself is unsafe, so -1 comes before any lookup.
  EXPECT_EQ(ExtractPackageMember(zip, "../Italian.lng", out_), -1);
  EXPECT_EQ(ExtractPackageMember(root_ + "/none.Kxk", "English.lng", out_), -1);
  EXPECT_EQ(ExtractPackageMember(zip, "English.lng", root_ + "/no/such/folder"), -1);
}

TEST_F(SkinPackageTest, ServesTheLanguageFileChoice) {
  const std::string program = root_ + "/prog";
  fs::create_directories(program + "/Skins");
  WriteZip(program + "/Skins/Default.Kxk", {{"English.lng", "e"}});
  WriteZip(program + "/Skins/Default [Italian].Kxk", {{"Italian.lng", "STR_YES\tSi\n"}});
  LanguageSelection selection;
  // ExtractPackageMember itself serves as the ExtractMemberFn.
  ASSERT_EQ(SelectLanguageFile(program, "Default", "Italian", ExtractPackageMember, &selection), 0);
  EXPECT_EQ(selection.package, program + "/Skins/Default [Italian].Kxk");
  EXPECT_EQ(ReadFile(program + "/Korvo.lng"), "STR_YES\tSi\n");
}

TEST_F(SkinPackageTest, ExtractAndParseWithTheKeepFlag) {
  const std::string zip = root_ + "/My.skin.zip";
  WriteZip(zip, {{"Skin.txt", "WND LOGON\nRECT (0,0,10,10) use=SIZE\n"}});
  ASSERT_EQ(ExtractAndParseSkin(zip, true), 0);
  // The stem of "My.skin.zip" is "My.skin".
  const fs::path folder = fs::path(root_) / "My.skin";
  EXPECT_TRUE(fs::exists(folder / "Skin.txt"));
  EXPECT_EQ(FindControlWidget(SECTION_LOGON, LOGON_SIZE)->width, 10);
  // An existing folder is used as it is, not extracted again.
  std::ofstream(folder / "Skin.txt") << "WND LOGON\nRECT (0,0,20,10) use=SIZE\n";
  ASSERT_EQ(ExtractAndParseSkin(zip, true), 0);
  EXPECT_EQ(FindControlWidget(SECTION_LOGON, LOGON_SIZE)->width, 20);
  // No extension: no folder name.
  fs::copy_file(zip, root_ + "/noext");
  // No extension in the file name, so -1 before anything is extracted.
  EXPECT_EQ(ExtractAndParseSkin(root_ + "/noext", true), -1);
  // A damaged archive leaves no folder behind.
  std::ofstream(root_ + "/broken.zip") << "PK not really";
  // mkdir succeeds, extraction fails, and the new folder is removed again.
  EXPECT_EQ(ExtractAndParseSkin(root_ + "/broken.zip", true), -1);
  EXPECT_FALSE(fs::exists(fs::path(root_) / "broken"));
  // Keep mode makes no temporary folder at all.
  EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(SkinPackageTest, ExtractAndParseWithoutKeepingCleansUp) {
  const std::string zip = root_ + "/s.zip";
  WriteZip(zip, {{"skin.TXT", "WND LOGON\nRECT (0,0,7,10) use=SIZE\n"}});
  ASSERT_EQ(ExtractAndParseSkin(zip, false), 0);
  EXPECT_EQ(FindControlWidget(SECTION_LOGON, LOGON_SIZE)->width, 7);
  EXPECT_TRUE(TmpIsEmpty());

  // Quiets error reporting while the failing scripts run.
  SetSkinErrorReporter([](const std::string&, const std::string&) {});
  WriteZip(zip, {{"Skin.txt", "WND NOSUCH\n"}});
  // The script's own result, -2, is passed through.
  EXPECT_EQ(ExtractAndParseSkin(zip, false), -2);
  WriteZip(zip, {{"Other.txt", "x"}});
  EXPECT_EQ(ExtractAndParseSkin(zip, false), -1);
  WriteZip(zip, {{"Skin.txt", "WND LOGON\n"}, {"../escape", "x"}});
  // One unsafe member fails the whole extraction before parsing.
  EXPECT_EQ(ExtractAndParseSkin(zip, false), -1);
  SetSkinErrorReporter(nullptr);
  EXPECT_TRUE(TmpIsEmpty());
  // The parent of tmp_ is root_; nothing escaped into it.
  EXPECT_FALSE(fs::exists(fs::path(tmp_).parent_path() / "escape"));
}

TEST_F(SkinPackageTest, LoadSkinPicksTheLanguageArchiveThenEnglishThenThePackage) {
  const std::string program = root_ + "/prog";
  fs::create_directories(program + "/Skins");
  const std::string scratch = root_ + "/scratch.zip";
  const std::string english = ZipBytes(scratch, {{"Skin.txt", "WND LOGON\nRECT (0,0,1,1) use=SIZE\n"}});
  // The nested archives differ only in width, so the width shows which one was run.
  const std::string italian = ZipBytes(scratch, {{"Skin.txt", "WND LOGON\nRECT (0,0,2,1) use=SIZE\n"}});
  // Default.Kxk holds English.zip and Italian.zip; Bare.Kxk is itself a skin archive.
  WriteZip(program + "/Skins/Default.Kxk", {{"English.zip", english}, {"Italian.zip", italian}, {"English.lng", "x"}});
  WriteZip(program + "/Skins/Bare.Kxk", {{"Skin.txt", "WND LOGON\nRECT (0,0,3,1) use=SIZE\n"}});

  struct Case {
    std::string skin;
    std::string language;
    int rc;
    int width;
  };
  // "Missing" has no package file, so no member is extracted and parsing the absent path fails
  // with -1.
  const Case cases[] = {
      {"Default", "Italian", 0, 2},
      {"Default", "German", 0, 1},   // no German.zip: English.zip
      {"Default", "../Italian", 0, 1},  // not a plain name: English
      {"Bare", "Italian", 0, 3},     // no language archives: the package itself
      {"../Skins/Bare", "English", 0, 1},  // not a plain name: Default
      {"Missing", "English", -1, 0},
  };
  for (const Case& c : cases) {
    // Reset per case, so a failing case reads width 0.
    InstallWidgetTable(MakeEmptyWidgetTable());
    SkinLoadRequest request{program, c.skin, c.language, ""};
    EXPECT_EQ(LoadSkin(request), c.rc) << c.skin << " " << c.language;
    const WidgetDef* size = FindControlWidget(SECTION_LOGON, LOGON_SIZE);
    EXPECT_EQ(size ? size->width : 0, c.width) << c.skin << " " << c.language;
    // Both temporary folders are removed in every case, failures included.
    EXPECT_TRUE(TmpIsEmpty()) << c.skin << " " << c.language;
  }
  // The packages stay where they are.
  EXPECT_TRUE(fs::exists(program + "/Skins/Bare.Kxk"));
  EXPECT_TRUE(fs::exists(program + "/Skins/Default.Kxk"));
  // An explicit package wins over the skin name.
  SkinLoadRequest request{program, "Default", "Italian", program + "/Skins/Bare.Kxk"};
  // A non-empty package is used as given, whatever the skin name.
  EXPECT_EQ(SkinPackagePath(request), program + "/Skins/Bare.Kxk");
  ASSERT_EQ(LoadSkin(request), 0);
  EXPECT_EQ(FindControlWidget(SECTION_LOGON, LOGON_SIZE)->width, 3);
}

TEST_F(SkinPackageTest, PrivateTempFoldersAreFreshAndClosed) {
  std::string a;
  std::string b;
  ASSERT_EQ(MakePrivateTempFolder(&a), 0);
  ASSERT_EQ(MakePrivateTempFolder(&b), 0);
  EXPECT_NE(a, b);
  // Made directly inside TMPDIR, which the fixture set to tmp_.
  EXPECT_EQ(fs::path(a).parent_path(), fs::path(tmp_));
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  // mkdtemp gives mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  RemoveFolderTree(a);
  RemoveFolderTree(b);
}

}  // namespace
