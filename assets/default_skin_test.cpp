/*
 * Tests BuildDefaultSkin end to end. The skin is built once per suite under an offscreen GUI
 * application. It is checked for byte-identical rebuilds, for its three package members and folder
 * entries, and for a logo covering the whole logo window. It is then written to disk and loaded
 * through LoadSkin, and each control required by DefinesEveryControl or the SIZE/CLOSE rule is
 * checked. Archives are read back from memory with libzip.
 */
#include "assets/default_skin.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "skin/bmp_image.h"
#include "skin/language_package.h"
#include "skin/skin_package.h"
#include "skin/widget_def.h"
#include "skin/widget_names.h"

namespace {

// Painting needs fonts, which need the GUI application object.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The last argument 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static because QGuiApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "korvo_assets_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QGuiApplication* app_ = nullptr;
};
// Registered during static initialization, so the application exists before any test runs.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::vector<uint8_t> LanguageFile() {
  // KORVO_ASSETS_LNG comes from the build; if the file cannot be opened, the result is an empty
  // vector.
  std::ifstream in(KORVO_ASSETS_LNG, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The members of an archive in memory, by name.
std::map<std::string, std::vector<uint8_t>> ReadZip(const std::vector<uint8_t>& bytes) {
  std::map<std::string, std::vector<uint8_t>> members;
  zip_error_t error;
  zip_error_init(&error);
  // The last flag 0 means libzip does not free the buffer; bytes must outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    // Only on a failed open is the source freed here; once opened, zip_close releases it.
    zip_source_free(source);
    return members;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    // Folder entries have size 0 and are kept as empty members, so tests can count folders by
    // name.
    std::vector<uint8_t> data(stat.size);
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (file != nullptr) {
      if (stat.size > 0) zip_fread(file, data.data(), stat.size);
      zip_fclose(file);
    }
    members[stat.name] = std::move(data);
  }
  zip_close(zip);
  return members;
}

class DefaultSkinTest : public ::testing::Test {
 protected:
  // Built once and shared; each test asserts result_ first so a failed build shows error_.
  static void SetUpTestSuite() {
    skin_ = new DefaultSkin;
    result_ = BuildDefaultSkin(LanguageFile(), skin_, &error_);
  }
  static void TearDownTestSuite() { delete skin_; }
  static DefaultSkin* skin_;
  static int result_;
  static std::string error_;
};
DefaultSkin* DefaultSkinTest::skin_ = nullptr;
int DefaultSkinTest::result_ = -1;
std::string DefaultSkinTest::error_;

TEST_F(DefaultSkinTest, SameSourceGivesByteIdenticalPackages) {
  ASSERT_EQ(result_, 0) << error_;
  DefaultSkin again;
  std::string error;
  ASSERT_EQ(BuildDefaultSkin(LanguageFile(), &again, &error), 0) << error;
  // A second build from the same language file must give exactly the same package bytes.
  EXPECT_EQ(again.package, skin_->package);
}

TEST_F(DefaultSkinTest, PackageHoldsTheEnglishSkinLanguageFileAndLogo) {
  ASSERT_EQ(result_, 0) << error_;
  auto package = ReadZip(skin_->package);
  ASSERT_EQ(package.size(), 3u);
  EXPECT_EQ(package["English.lng"], LanguageFile());
  BmpImage logo;
  EXPECT_EQ(DecodeBmp(package["English.lgo"], &logo), BMP_OK);
  EXPECT_GT(logo.width, 100);

  auto english = ReadZip(package["English.zip"]);
  EXPECT_EQ(english.count("Skin.txt"), 1u);
  for (const char* folder : {"Normal/", "Lit/", "Pressed/", "Checked/", "Disabled/", "Frame/", "Frame/Active/",
                             "Frame/Inactive/", "General/", "Icons/"})
    EXPECT_EQ(english.count(folder), 1u) << folder;
  BmpImage body;
  ASSERT_EQ(DecodeBmp(english["Frame/main_body.bmp"], &body), BMP_OK);
  // The body is shaped: its corners are transparent, its middle is not.
  EXPECT_EQ(body.pixel(0, 0), (BmpPixel{255, 255, 255}));
  EXPECT_NE(body.pixel(body.width / 2, body.height / 2), (BmpPixel{255, 255, 255}));
}

// The logo window is a plain 400 x 340 rectangle: the picture must be that
// size and cover it to the last row and column (no transparent white left).
TEST_F(DefaultSkinTest, StartupLogoFillsTheWholeLogoWindow) {
  ASSERT_EQ(result_, 0) << error_;
  auto package = ReadZip(skin_->package);
  BmpImage logo;
  ASSERT_EQ(DecodeBmp(package["English.lgo"], &logo), BMP_OK);
  ASSERT_EQ(logo.width, kLogoWidth);
  ASSERT_EQ(logo.height, kLogoHeight);
  int uncovered = 0;
  // Any pure white pixel would show through the rectangular logo window.
  for (int y = 0; y < logo.height; ++y)
    for (int x = 0; x < logo.width; ++x)
      if (logo.pixel(x, y) == (BmpPixel{255, 255, 255})) ++uncovered;
  EXPECT_EQ(uncovered, 0);
}

TEST_F(DefaultSkinTest, LoadsAndDefinesEveryControlOfItsSections) {
  ASSERT_EQ(result_, 0) << error_;
  std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "korvo_default_skin";
  // Cleared first so a stale Default.Kxk from an earlier run cannot be loaded.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "Skins");
  {
    // The inner scope closes the stream so the file is complete before LoadSkin reads it.
    std::ofstream out(dir / "Skins" / "Default.Kxk", std::ios::binary);
    out.write(reinterpret_cast<const char*>(skin_->package.data()), static_cast<std::streamsize>(skin_->package.size()));
  }
  SkinLoadRequest request;
  request.programDir = dir.string();
  request.skin = "Default";
  request.language = "English";
  ASSERT_EQ(LoadSkin(request), 0);

  for (int section = 0; section < SECTION_COUNT; ++section) {
    std::string name(SectionName(section));
    bool full = DefinesEveryControl(name);
    for (int control = 0; control < SectionControlCount(section); ++control) {
      std::string_view controlName = ControlName(section, control);
      if (controlName.empty()) continue;
      // Other sections are checked only for SIZE and CLOSE, and only when the loader produced a
      // widget for them.
      if (!full && controlName != "SIZE" && controlName != "CLOSE") continue;
      if (!full && FindControlWidget(section, control) == nullptr) continue;
      const WidgetDef* widget = FindControlWidget(section, control);
      ASSERT_NE(widget, nullptr) << name << "_" << controlName;
      EXPECT_NE(widget->type, WT_EMPTY) << name << "_" << controlName;
      // Every widget type that shows a picture must have a normal face.
      bool picture = widget->type == WT_BTN || widget->type == WT_BKGND || widget->type == WT_BMP ||
                     widget->type == WT_FRAME || widget->type == WT_FRAMEBMP || widget->type == WT_VBAR;
      if (picture) {
        EXPECT_TRUE(widget->faces[FACE_NORMAL]) << name << "_" << controlName << " has no picture";
      }
      if (widget->type == WT_ICON) {
        EXPECT_TRUE(widget->icon) << name << "_" << controlName;
      }
    }
  }
  // Every window section is in the skin with its size.
  for (int section = SECTION_MAIN; section < SECTION_COUNT; ++section) {
    int size = -1;
    for (int control = 0; control < SectionControlCount(section); ++control)
      if (ControlName(section, control) == "SIZE") size = control;
    if (size < 0) continue;
    const WidgetDef* widget = FindControlWidget(section, size);
    ASSERT_NE(widget, nullptr) << SectionName(section);
    EXPECT_EQ(widget->type, WT_RECT) << SectionName(section);
    EXPECT_GT(widget->width, 0) << SectionName(section);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
