/*
 * Checks the preference lists against two fresh folders standing for the shipped and the user
 * package folders, holding files that only need to exist. Archive members come from the members
 * map through Members(), so no real package is read.
 */
#include "app/shell/preference_lists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/test_folder_test_util.h"

namespace {

using Names = std::vector<std::string>;

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

class PreferenceListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shipped = MakeTestFolder("prefs-shipped");
    user = MakeTestFolder("prefs-user");
  }
  // Member lists by package file name; unknown packages cannot be read.
  ListMembersFn Members() {
    // Looks up by file name alone, so the folder does not matter; a name with no entry returns -1,
    // the unreadable case.
    return [this](const std::string& archive, Names* names) {
      const auto found = members.find(std::filesystem::path(archive).filename().string());
      if (found == members.end()) return -1;
      *names = found->second;
      return static_cast<int>(names->size());
    };
  }
  std::string shipped, user;
  std::map<std::string, Names> members;
};

TEST_F(PreferenceListsTest, SkinsFromBothFoldersSortedOnceEach) {
  for (const char* f : {"Default.Kxk", "blue.kxk", "Zebra.Kxk", "Default [Italian].Kxk", "notes.txt"}) {
    Touch(shipped + "/" + f);
  }
  for (const char* f : {"Amber.Kxk", "DEFAULT.Kxk", "Night.v2.Kxk"}) Touch(user + "/" + f);
  std::filesystem::create_directory(user + "/Folder.Kxk");
  // DEFAULT in the user folder is dropped as a case duplicate of the shipped Default, Night.v2 is
  // cut to Night, and the folder, the language package and notes.txt give nothing.
  EXPECT_EQ(ListSkinNames({shipped, user}), (Names{"Amber", "blue", "Default", "Night", "Zebra"}));
  EXPECT_EQ(ListSkinNames({shipped + "/missing"}), Names{});
}

TEST_F(PreferenceListsTest, OnlyPlainNamesAreOffered) {
  // A file name cannot hold "/", but an archive member can.
  Touch(shipped + "/Default.Kxk");
  Touch(shipped + "/..Kxk");  // the name before the first dot is empty
  members["Default.Kxk"] = {"English.lng", "../../evil.lng", "sub/German.lng", "Fr\x01.lng", "..lng", "Dutch.LNG"};
  EXPECT_EQ(ListSkinNames({shipped}), (Names{"Default"}));
  // Of the members only English and Dutch survive: the parent path, the subfolder, the control
  // character and "..lng" are all refused.
  EXPECT_EQ(ListSkinLanguages({shipped}, "Default", Members()), (Names{"Dutch", "English"}));
  // A skin name with a path is refused before any folder is scanned.
  EXPECT_EQ(ListSkinLanguages({shipped}, "../Default", Members()), Names{});
}

TEST_F(PreferenceListsTest, LanguagesOfAllTheSkinsPackages) {
  for (const char* f : {"Default.Kxk", "Default [Italian].Kxk", "Defaults.Kxk", "Broken.Kxk"}) Touch(shipped + "/" + f);
  Touch(user + "/default [Czech].kxk");
  members["Default.Kxk"] = {"Skin.txt", "English.lng", "German.lng"};
  members["Default [Italian].Kxk"] = {"Italian.lng", "English.lng"};
  members["Defaults.Kxk"] = {"Klingon.lng"};
  members["default [Czech].kxk"] = {"Czech.lng"};
  // Czech comes from the lower-case package in the user folder, English appears once though two
  // packages carry it, and Defaults.Kxk is not a package of Default.
  EXPECT_EQ(ListSkinLanguages({shipped, user}, "Default", Members()),
            (Names{"Czech", "English", "German", "Italian"}));
  // Broken.Kxk has no member list, so the lister fails and the result is empty rather than an
  // error.
  EXPECT_EQ(ListSkinLanguages({shipped}, "Broken", Members()), Names{});
}

TEST_F(PreferenceListsTest, LanguageShownAfterTheListIsRebuilt) {
  const Names offered{"English", "German"};
  struct Case {
    const char* name;
    Names offered;
    std::string stored, before, want;
  } cases[] = {
      {"stored offered, keeps the shown one", offered, "english", "German", "German"},
      {"stored offered, shown one gone", offered, "German", "Czech", "German"},
      {"stored not offered: the first", offered, "Czech", "Czech", "English"},
      {"nothing offered", {}, "English", "English", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageToShow(c.offered, c.stored, c.before), c.want) << c.name;
}

TEST_F(PreferenceListsTest, SoundSchemes) {
  for (const char* f : {"Default.Kxo", "Chimes.kxo", "Chimes.Kxk", "Old.Kxo.bak"}) Touch(shipped + "/" + f);
  Touch(user + "/Bells.Kxo");
  // Chimes.kxo counts despite its case; Chimes.Kxk and Old.Kxo.bak do not end in .Kxo.
  EXPECT_EQ(ListSoundSchemes({shipped, user}), (Names{"Bells", "Chimes", "Default"}));
}

}  // namespace
