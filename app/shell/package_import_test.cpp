/*
 * Drives ImportPackage and PackageInstallPath against real zip files written into a fresh source
 * folder and a fresh user data folder. Each test checks the result code, the installed path and
 * its bytes, and, through DataFiles, that a failed or refused import leaves no file in the data
 * folder. Packages are built with WriteZip from member name and content pairs, so hostile archives
 * need no fixture files.
 */
#include "app/shell/package_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/test_folder_test_util.h"
#include "skin/zip_test_util.h"

namespace fs = std::filesystem;

namespace {

using zip_test::Member;
using zip_test::WriteZip;

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PackageImportTest : public testing::Test {
 protected:
  void SetUp() override {
    source_ = MakeTestFolder("import-src");
    data_ = MakeTestFolder("import-data");
  }

  // Everything under the data folder, so a test can see that nothing was left.
  std::vector<std::string> DataFiles() const {
    std::vector<std::string> files;
    // Recursive, so files inside Skins and Sounds count. Directories are skipped because
    // ImportPackage creates the target folder before it copies, so even a refused import may leave
    // an empty folder behind.
    for (const auto& entry : fs::recursive_directory_iterator(data_)) {
      if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(data_).string());
    }
    return files;
  }

  std::string source_;
  std::string data_;
};

TEST_F(PackageImportTest, PackagesGoToTheirFolderWhateverTheExtensionCase) {
  struct Case {
    const char* file;
    const char* installed;
  };
  // Upper, lower and mixed case extensions all reach their folder, and a name with spaces and
  // brackets is kept as given.
  const Case cases[] = {
      {"Blue.KXK", "Skins/Blue.KXK"},
      {"Night.kxo", "Sounds/Night.kxo"},
      {"Default [blue].Kxk", "Skins/Default [blue].Kxk"},
  };
  for (const Case& c : cases) {
    const std::string package = source_ + "/" + c.file;
    WriteZip(package, {{"Skin.txt", "WND MAIN\n"}, {"Wavs/Beep.wav", "RIFF"}});
    const ImportResult result = ImportPackage(package, data_);
    EXPECT_EQ(result.code, kImportDone) << c.file << ": " << result.message;
    EXPECT_EQ(result.installedPath, data_ + "/" + c.installed);
    EXPECT_EQ(ReadBytes(result.installedPath), ReadBytes(package)) << c.file;
  }
  // No temporary copy is left beside them.
  EXPECT_EQ(DataFiles().size(), std::size(cases));
}

TEST_F(PackageImportTest, OtherNamesAreNotPackages) {
  // Traced through TargetFolderFor: "Kxk" is under four characters, ".kxo/" and "" leave an empty
  // base name after the last slash, and "Blue.Kxk.zip" ends in .zip.
  for (const char* name : {"notes.txt", "Blue.Kxk.zip", "Kxk", ".kxo/", ""}) {
    EXPECT_EQ(ImportPackage(source_ + "/" + name, data_).code, kImportNotAPackage) << name;
  }
  EXPECT_EQ(ImportPackage("Blue.zip", data_).code, kImportNotAPackage);
  EXPECT_TRUE(DataFiles().empty());
}

TEST_F(PackageImportTest, HostilePackagesAreRefusedAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::vector<Member> members;
  };
  const Case cases[] = {
      {"parent path", {{"Skin.txt", "x"}, {"../evil.txt", "x"}}},
      {"nested parent path", {{"a/../../evil.txt", "x"}}},
      {"absolute path", {{"/tmp/evil.txt", "x"}}},
      {"backslash path", {{"..\\evil.txt", "x"}}},
      {"link", {{"Skin.txt", "/etc/passwd", true}}},
      {"oversized member", {{"big.wav", std::string((32u << 20) + 1, '\0')}}},
  };
  for (const Case& c : cases) {
    const std::string package = source_ + "/Hostile.Kxo";
    // Every case reuses one package path, so each WriteZip replaces the previous archive.
    WriteZip(package, c.members);
    const ImportResult result = ImportPackage(package, data_);
    // All of these pass the name and size checks and fail only inside ExtractsSafely; the
    // oversized member is one byte past 32 MiB, the 32u << 20 figure in kImportLimits.
    EXPECT_EQ(result.code, kImportRefused) << c.name << ": " << result.message;
    EXPECT_TRUE(result.installedPath.empty()) << c.name;
    EXPECT_TRUE(DataFiles().empty()) << c.name;
    EXPECT_FALSE(fs::exists(fs::path(source_).parent_path() / "evil.txt")) << c.name;
  }
}

TEST_F(PackageImportTest, UnreadableSourcesAreReported) {
  EXPECT_EQ(ImportPackage(source_ + "/Missing.Kxk", data_).code, kImportUnreadable);
  fs::create_directory(source_ + "/Folder.Kxk");
  // A folder opens but fails the regular-file check, so it counts as unreadable rather than
  // refused.
  EXPECT_EQ(ImportPackage(source_ + "/Folder.Kxk", data_).code, kImportUnreadable);
  WriteBytes(source_ + "/Garbage.Kxk", "this is not an archive");
  // Garbage passes every file check and is refused only once extraction of the copy fails.
  EXPECT_EQ(ImportPackage(source_ + "/Garbage.Kxk", data_).code, kImportRefused);
  EXPECT_TRUE(DataFiles().empty());
}

TEST_F(PackageImportTest, AnInstalledPackageIsKeptOrReplacedAsAsked) {
  const std::string package = source_ + "/Blue.Kxk";
  WriteZip(package, {{"Skin.txt", "first"}});
  ASSERT_EQ(ImportPackage(package, data_).code, kImportDone);
  const std::string installed = data_ + "/Skins/Blue.Kxk";
  const std::string first = ReadBytes(installed);

  WriteZip(package, {{"Skin.txt", "second, longer"}});
  // With Keep the existing file is found after the folder is made and before any copy, so the
  // result names it and its bytes stay those of the first import.
  const ImportResult kept = ImportPackage(package, data_, ExistingPackage::Keep);
  EXPECT_EQ(kept.code, kImportAlreadyInstalled);
  EXPECT_EQ(kept.installedPath, installed);
  EXPECT_EQ(ReadBytes(installed), first);

  EXPECT_EQ(ImportPackage(package, data_, ExistingPackage::Replace).code, kImportDone);
  EXPECT_EQ(ReadBytes(installed), ReadBytes(package));

  // A hostile replacement leaves the installed package as it was.
  WriteZip(package, {{"../evil", "x"}});
  const std::string before = ReadBytes(installed);
  // The two-argument overload replaces, yet the refusal comes before the rename, so the installed
  // file is untouched.
  EXPECT_EQ(ImportPackage(package, data_).code, kImportRefused);
  EXPECT_EQ(ReadBytes(installed), before);
}

TEST_F(PackageImportTest, InstallPathsStayInTheirFolder) {
  EXPECT_EQ(PackageInstallPath("/x/y/Blue.Kxk", "/d"), "/d/Skins/Blue.Kxk");
  EXPECT_EQ(PackageInstallPath("Night.KXO", "/d"), "/d/Sounds/Night.KXO");
  // The base name ".." is shorter than four characters, so no folder is chosen.
  EXPECT_EQ(PackageInstallPath("/x/..", "/d"), "");
  // This name has a package extension, so the empty result comes from the member-name check.
  EXPECT_EQ(PackageInstallPath("/x/a\nb.Kxk", "/d"), "");
}

}  // namespace
