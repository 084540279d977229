// Skins the user imported (into the user's own folder) are the program's
// skins as much as the shipped ones.

#include <filesystem>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/desktop_test_util.h"
#include "platform/settings_store.h"

namespace {

namespace fs = std::filesystem;

struct SkinStart {
  explicit SkinStart(const std::string& skin) {
    home = MakeTestFolder("desktop-skins");
    env.programDir = DesktopEnvironment::programDir;
    env.dataDir = home + "/data";
    env.settingsPath = home + "/settings";
    fs::create_directories(env.dataDir + "/Skins");
    // An imported copy of the default skin under a name of its own.
    fs::copy_file(DesktopEnvironment::programDir + "/Skins/Default.Kxk", env.dataDir + "/Skins/Green.Kxk");
    DesktopProgram setup(env);
    setup.settings().WriteText(kRootKey, setting::Skin, skin);
  }
  std::string home;
  ProgramEnvironment env;
};

TEST(DesktopSkins, AnImportedSkinIsLoadedFromTheUsersFolder) {
  SkinStart start("Green");
  DesktopProgram program(start.env);
  std::string error;
  ASSERT_EQ(program.Prepare(&error), 0) << error;
  EXPECT_EQ(program.skinPackage(), start.env.dataDir + "/Skins/Green.Kxk");
}

TEST(DesktopSkins, ASkinNameThatIsAPathFallsBackToTheShippedDefault) {
  SkinStart start("../data/Skins/Green");
  DesktopProgram program(start.env);
  std::string error;
  ASSERT_EQ(program.Prepare(&error), 0) << error;
  EXPECT_EQ(program.skinPackage(), DesktopEnvironment::programDir + "/Skins/Default.Kxk");
}

}  // namespace
