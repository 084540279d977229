// Pictures of the main window in a right-to-left language, of the question
// box that events raise and of the notification popup, compared with the
// reference pictures in docs/screenshots.

#include <gtest/gtest.h>
#include <zip.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program/desktop_program.h"
#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/main_window.h"
#include "app/windows/event_texts.h"
#include "app/windows/notice_box.h"
#include "skin/string_table.h"
#include "skin/toolkit/popups.h"
#include "skin/zip_test_util.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The default skin package with one more language: its skin under the
// language's name and the test language file.
void WriteRightToLeftPackage(const std::string& path) {
  int error = 0;
  zip_t* source = zip_open(KORVO_BUILD_DIR "/Skins/Default.Kxk", ZIP_RDONLY, &error);
  ASSERT_NE(source, nullptr);
  std::vector<zip_test::Member> members;
  const zip_int64_t count = zip_get_num_entries(source, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(source, static_cast<zip_uint64_t>(i), 0, &stat), 0);
    std::string data(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(source, static_cast<zip_uint64_t>(i), 0);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(zip_fread(file, data.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    const std::string name = stat.name;
    members.push_back({name, data});
    if (name == "English.zip") members.push_back({"Hebrew.zip", data});
  }
  zip_close(source);
  members.push_back({"Hebrew.lng", ReadFile(KORVO_SOURCE_DIR "/app/windows/testdata/rtl_test.lng")});
  ASSERT_NO_FATAL_FAILURE(zip_test::WriteZip(path, members));
}

TEST(DesktopPicturesTest, MainWindowInARightToLeftLanguage) {
  Service service;
  const std::string programDir = MakeTestFolder("desktop-rtl-program");
  std::filesystem::create_directories(programDir + "/Skins");
  ASSERT_NO_FATAL_FAILURE(WriteRightToLeftPackage(programDir + "/Skins/Default.Kxk"));
  const std::string home = MakeTestFolder("desktop-rtl-alice");
  ProgramEnvironment env;
  env.programDir = programDir;
  env.dataDir = home + "/data";
  env.settingsPath = home + "/settings";
  env.servers = service.Entry();
  env.captureDevice = "null";
  env.playbackDevice = "null";
  env.port = 0;
  Alice alice(service.Entry());  // only for its first-logon steps
  alice.program = std::make_unique<DesktopProgram>(env);
  alice.program->settings().WriteText(kRootKey, setting::Language, "Hebrew");
  std::string error;
  ASSERT_EQ(alice.program->Prepare(&error), 0) << error;
  ASSERT_TRUE(RightToLeftMode());
  ASSERT_EQ(TextUtf8(STR_YES), "כן");
  alice.StartOnline();
  SkinWindow& window = alice.main().window();
  ASSERT_TRUE(WaitUntil([&] { return window.Widgets()[MAIN_ONLINELED].visible; }));
  for (int key : {MAIN_2, MAIN_7, MAIN_1, MAIN_5, MAIN_5, MAIN_5, MAIN_0, MAIN_0, MAIN_0, MAIN_2}) alice.Press(key);
  MatchesReference(window, "main_right_to_left");

  // The question box of an event, in the same language.
  NoticeBox* box = NoticeBox::Open(TableUtf8(STR_INCOMINGVOICECALL, "Bob"), NoticeButtons::kYesNo, nullptr);
  MatchesReference(*box, "popup_right_to_left");
  box->Withdraw();
  alice.program.reset();
  // The next tests load their language again; nothing of this one stays.
  ResetStringTable(Strings());
}

TEST(DesktopPicturesTest, QuestionBoxesAndTheNotificationPopup) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  const struct {
    NoticeButtons buttons;
    const char* text;
    const char* picture;
  } boxes[] = {
      {NoticeButtons::kOkCancel, "Incoming chat call from Bob.\n\nAre you there? <b>not bold</b>", "popup_ok_cancel"},
      {NoticeButtons::kYesNoCancel, "Save the changes to the address book before closing?", "popup_yes_no_cancel"},
      {NoticeButtons::kOk,
       "Some audio devices have been attached or detached from the system\nand the current audio devices are not "
       "configured properly anymore.\nDo you want to run the Audio Tuning Wizard?",
       "popup_ok_long"},
  };
  for (const auto& b : boxes) {
    NoticeBox* box = NoticeBox::Open(b.text, b.buttons, nullptr);
    MatchesReference(*box, b.picture);
    box->Withdraw();
  }

  RemoveNotification();
  alice.main().ShowNotice("Bob online");
  QWidget* popup = CurrentNotification();
  ASSERT_NE(popup, nullptr);
  // It slides up from below the screen's edge; the picture is the same.
  MatchesReference(*popup, "popup_notification");
  RemoveNotification();
}

}  // namespace
