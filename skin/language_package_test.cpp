/*
 * Tests how a skin package and its language file are chosen. The fixture builds a temporary
 * program folder with a Skins folder, and optionally a user/Skins folder, holding package files of
 * a few bytes each. Its Extractor lambda answers member requests from an in-memory map keyed by
 * package path and logs every request. SelectLanguageFile, ListSkinPackages, ExtractLogo,
 * IsSkinPackageOf and IsPlainName run against that setup. The tests then check which package wins,
 * what ends up in Korvo.lng, and which extractions were asked for and in what order.
 */
#include "skin/language_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; for a missing file the stream fails, both iterators are at end at
// once, and the result is empty.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program folder with a Skins folder of stand-in packages: each package
// file exists, and the stand-in extractor knows which members it holds.
class SkinFolder : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep folders of different tests and runs apart; remove_all
    // first clears anything a crashed run with the same name left.
    root_ = fs::temp_directory_path() / ("korvo_pkg_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Skins");
  }
  void TearDown() override { fs::remove_all(root_); }

  void AddPackage(const std::string& fileName, std::map<std::string, std::string> members,
                  const std::string& folder = "Skins") {
    fs::create_directories(root_ / folder);
    // The file only has to exist as a regular file; the members it holds come from members_, not
    // from its content.
    std::ofstream(root_ / folder / fileName) << "zip";
    // Keyed by the full path string, so Extractor only matches when the code under test asks with
    // the same spelling, root()/folder/fileName.
    members_[(root_ / folder / fileName).string()] = std::move(members);
  }
  // The user's own skin folder, where imported packages go.
  void AddUserPackage(const std::string& fileName, std::map<std::string, std::string> members) {
    AddPackage(fileName, std::move(members), "user/Skins");
  }
  std::string userSkins() const { return (root_ / "user" / "Skins").string(); }

  // Answers like an ExtractMemberFn: -1 for an unknown package, -2 for an absent member
  // (case-sensitive lookup), else writes the member's text to folder/member and returns 0.
  ExtractMemberFn Extractor() {
    return [this](const std::string& archive, const std::string& member, const std::string& folder) {
      // Logged before the lookup, so failed attempts are recorded too and the order of tries can
      // be checked.
      extractions_.push_back(fs::path(archive).filename().string() + ":" + member);
      auto package = members_.find(archive);
      if (package == members_.end()) return -1;
      auto found = package->second.find(member);
      if (found == package->second.end()) return -2;
      std::ofstream(fs::path(folder) / member, std::ios::binary) << found->second;
      return 0;
    };
  }

  std::string root() const { return root_.string(); }

  fs::path root_;
  std::map<std::string, std::map<std::string, std::string>> members_;
  std::vector<std::string> extractions_;
};

TEST(SkinPackageNames, BelongToTheSkin) {
  const struct {
    const char* file;
    bool belongs;
  } cases[] = {
      {"Default.Kxk", true},          {"default.kxk", true},     {"Default [Italian].Kxk", true},
      {"Default [blue].KXK", true},   {"Default.old.Kxk", true}, {"Defaults.Kxk", false},
      {"Default[blue].Kxk", false},   {"Default.zip", false},    {"Other.Kxk", false},
      {"Default", false},
  };
  // The table shows a package belongs when its name is the skin name in any case, followed by the
  // extension or by a space and a bracketed variant; "Default[blue]" without the space,
  // "Defaults", another extension or none do not.
  for (const auto& c : cases) EXPECT_EQ(IsSkinPackageOf(c.file, "Default"), c.belongs) << c.file;
}

TEST(SkinPackageNames, PlainNamesOnly) {
  // UTF-8 bytes above ASCII count as plain.
  for (const char* good : {"English", "Default [blue]", "Portugu\xC3\xAAs"}) EXPECT_TRUE(IsPlainName(good)) << good;
  // Empty and dot names, either separator, a drive colon and a control character are all refused.
  for (const char* bad : {"", ".", "..", "../English", "a/b", "a\\b", "C:x", "tab\tname"}) {
    EXPECT_FALSE(IsPlainName(bad)) << bad;
  }
}

TEST_F(SkinFolder, VariantHoldingTheLanguageIsChosen) {
  AddPackage("Default.Kxk", {{"English.lng", "STR_NO No\n"}});
  AddPackage("Default [Italian].Kxk", {{"Italian.lng", "STR_NO No, grazie\n"}});
  fs::create_directories(root_ / "Skins" / "Default [folder].Kxk");  // a folder is never a package
  LanguageSelection selection;
  // Default.Kxk lacks Italian.lng, so the bracketed variant holding it wins; its member is written
  // as Korvo.lng and no Italian.lng is left beside it.
  EXPECT_EQ(SelectLanguageFile(root(), "Default", "Italian", Extractor(), &selection), 0);
  EXPECT_EQ(fs::path(selection.package).filename(), "Default [Italian].Kxk");
  EXPECT_EQ(selection.skin, "Default");
  EXPECT_TRUE(selection.languageFileReady);
  EXPECT_EQ(ReadFile(root_ / "Korvo.lng"), "STR_NO No, grazie\n");
  EXPECT_FALSE(fs::exists(root_ / "Italian.lng"));
}

TEST_F(SkinFolder, PackagesAreTriedInNameOrderUntilOneHoldsTheLanguage) {
  AddPackage("Blue.Kxk", {});
  AddPackage("Blue [dark].Kxk", {});
  AddPackage("blue [light].Kxk", {{"English.lng", "x"}});
  LanguageSelection selection;
  EXPECT_EQ(SelectLanguageFile(root(), "Blue", "English", Extractor(), &selection), 0);
  EXPECT_EQ(fs::path(selection.package).filename(), "blue [light].Kxk");
  // Blue.Kxk is never asked: ignoring case, "blue [dark]" and "blue [light]" sort before
  // "blue.kxk" because a space is below '.', and the search stops at the first package that yields
  // the member.
  EXPECT_EQ(extractions_, (std::vector<std::string>{"Blue [dark].Kxk:English.lng", "blue [light].Kxk:English.lng"}));
}

TEST_F(SkinFolder, SkinWithoutTheLanguageFallsBackToDefault) {
  AddPackage("Blue.Kxk", {});
  AddPackage("Default.Kxk", {{"English.lng", "STR_YES Yes\n"}});
  // A stale Korvo.lng must be overwritten by the fallback's file.
  std::ofstream(root_ / "Korvo.lng") << "stale";
  LanguageSelection selection;
  EXPECT_EQ(SelectLanguageFile(root(), "Blue", "English", Extractor(), &selection), 0);
  EXPECT_EQ(selection.skin, "Default");
  EXPECT_EQ(fs::path(selection.package).filename(), "Default.Kxk");
  EXPECT_EQ(ReadFile(root_ / "Korvo.lng"), "STR_YES Yes\n");
}

TEST_F(SkinFolder, NoLanguageAnywhere) {
  AddPackage("Default.Kxk", {});
  std::ofstream(root_ / "German.lng") << "stale from an earlier run";
  LanguageSelection selection;
  // No package holds German.lng, so -1; the stale German.lng in the folder is not used, and the
  // package still names Default.Kxk.
  EXPECT_EQ(SelectLanguageFile(root(), "Default", "German", Extractor(), &selection), -1);
  EXPECT_FALSE(selection.languageFileReady);
  EXPECT_FALSE(fs::exists(root_ / "Korvo.lng"));
  EXPECT_FALSE(fs::exists(root_ / "German.lng"));  // the stale copy is never taken
  EXPECT_EQ(fs::path(selection.package).filename(), "Default.Kxk");
}

TEST_F(SkinFolder, NamesThatAreNotPlainCannotLeaveTheFolder) {
  AddPackage("Default.Kxk", {{"English.lng", "STR_NO No\n"}});
  LanguageSelection selection;
  // Names that are not plain are replaced by Default and English, and no extraction request
  // carries "..".
  EXPECT_EQ(SelectLanguageFile(root(), "../../etc", "../../evil", Extractor(), &selection), 0);
  EXPECT_EQ(selection.skin, "Default");
  EXPECT_EQ(selection.language, "English");
  for (const std::string& e : extractions_) EXPECT_EQ(e.find(".."), std::string::npos) << e;
}

TEST_F(SkinFolder, ImportedSkinsAreFoundInTheUsersFolder) {
  AddPackage("Default.Kxk", {{"English.lng", "shipped"}});
  AddUserPackage("Green.Kxk", {{"English.lng", "green"}});
  LanguageSelection selection;
  // The overload taking the user's folder; the skin keeps the spelling asked for ("green") while
  // the package is Green.Kxk.
  EXPECT_EQ(SelectLanguageFile(root(), userSkins(), "green", "English", Extractor(), &selection), 0);
  EXPECT_EQ(selection.skin, "green");
  EXPECT_EQ(selection.package, userSkins() + "/Green.Kxk");
  EXPECT_EQ(ReadFile(root_ / "Korvo.lng"), "green");
  // Without the user's folder the skin is not there: the shipped Default.
  EXPECT_EQ(SelectLanguageFile(root(), "Green", "English", Extractor(), &selection), 0);
  EXPECT_EQ(selection.skin, "Default");
}

TEST_F(SkinFolder, AnImportedPackageComesBeforeTheShippedOneOfItsName) {
  AddPackage("Default.Kxk", {{"English.lng", "shipped"}});
  AddPackage("Default [blue].Kxk", {{"English.lng", "shipped blue"}});
  AddUserPackage("Default [blue].Kxk", {{"English.lng", "imported blue"}});
  AddUserPackage("Default [red].Kxk", {});
  // User packages come first, then shipped ones, each group in name order; the empty user red
  // package is listed but the user blue one holds English first.
  const std::vector<std::string> expected = {
      userSkins() + "/Default [blue].Kxk", userSkins() + "/Default [red].Kxk",
      root() + "/Skins/Default [blue].Kxk", root() + "/Skins/Default.Kxk"};
  EXPECT_EQ(ListSkinPackages(root(), userSkins(), "Default"), expected);
  LanguageSelection selection;
  EXPECT_EQ(SelectLanguageFile(root(), userSkins(), "Default", "English", Extractor(), &selection), 0);
  EXPECT_EQ(ReadFile(root_ / "Korvo.lng"), "imported blue");
}

TEST_F(SkinFolder, UserSkinNamesArePlainNamesToo) {
  AddPackage("Default.Kxk", {{"English.lng", "shipped"}});
  AddUserPackage("Green.Kxk", {{"English.lng", "green"}});
  LanguageSelection selection;
  // Separators, an absolute path or a trailing slash make the name not plain, so neither folder's
  // Green package is reached.
  for (const char* name : {"../Skins/Green", "../user/Skins/Green", "/etc/passwd", "Green/"}) {
    EXPECT_EQ(SelectLanguageFile(root(), userSkins(), name, "English", Extractor(), &selection), 0) << name;
    EXPECT_EQ(selection.skin, "Default") << name;
    EXPECT_EQ(selection.package, root() + "/Skins/Default.Kxk") << name;
  }
}

TEST_F(SkinFolder, LogoIsExtractedWhenThePackageHasOne) {
  AddPackage("Default.Kxk", {{"Italian.lgo", "BM"}});
  std::string package = (root_ / "Skins" / "Default.Kxk").string();
  fs::create_directories(root_ / "tmp");
  std::string path;
  // The logo member is <language>.lgo and path receives the extracted file; a missing German.lgo
  // gives -1 even though the extractor itself reports -2.
  EXPECT_EQ(ExtractLogo(package, "Italian", (root_ / "tmp").string(), Extractor(), &path), 0);
  EXPECT_EQ(ReadFile(path), "BM");
  EXPECT_EQ(ExtractLogo(package, "German", (root_ / "tmp").string(), Extractor(), &path), -1);
}

TEST(StartupLogo, CentredOnTheScreen) {
  // Centred 400x340 box: left (1024-400)/2 = 312, top (768-340)/2 = 214.
  LogoPlacement p = PlaceLogo(1024, 768);
  EXPECT_EQ(p.left, 312);
  EXPECT_EQ(p.top, 214);
  EXPECT_EQ(p.width, 400);
  EXPECT_EQ(p.height, 340);
  EXPECT_EQ(LogoMemberName("English"), "English.lgo");
}

}  // namespace
