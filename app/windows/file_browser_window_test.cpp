// The file browser on a folder of the test's own, alone and as the file
// transfer window's "Add files".

#include "app/windows/file_browser_window.h"

#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "app/windows/desktop_test_util.h"
#include "app/windows/file_transfer_window.h"
#include "app/windows/messaging_windows.h"
#include "skin/widget_names.h"

namespace {

// Each test gets a service, alice's program (so that the skin is loaded) and a fresh folder
// holding three files of different sizes and a Holidays folder with one file. The start and
// documents places point to that folder, and the received-files place points to its Holidays
// folder.
class FileBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alice_ = std::make_unique<Alice>(service_.Entry());  // the program with its skin
    dir_ = MakeTestFolder("file-browser");
    Write("report.pdf", 48000);
    Write("photo.jpg", 2300000);
    Write("notes.txt", 120);
    mkdir((dir_ + "/Holidays").c_str(), 0755);
    Write("Holidays/beach.jpg", 900);
    Touch("Holidays");
    places_.start = dir_;
    places_.documents = dir_;
    places_.received = dir_ + "/Holidays";
  }
  void TearDown() override {
    // A browser left open by a failed test is cancelled and waited for here. Otherwise the next
    // test's Open would only raise it and return null.
    if (FileBrowserWindow* open = FileBrowserWindow::Current()) Alice::Click(open->window(), FILEBROWSER_CANCEL);
    WaitUntil([] { return FileBrowserWindow::Current() == nullptr; });
  }
  void Write(const std::string& name, size_t bytes) {
    std::ofstream(dir_ + "/" + name) << std::string(bytes, 'k');
    Touch(name);
  }
  void Touch(const std::string& name) {
    const std::time_t when = 1765800000;  // a fixed time keeps the picture stable
    struct utimbuf times {when, when};
    utime((dir_ + "/" + name).c_str(), &times);
  }
  FileBrowserWindow* OpenBrowser() {
    // Every answer is recorded, so the tests can check both what was chosen and that cancelling
    // answers exactly once.
    FileBrowserWindow* browser = FileBrowserWindow::Open(places_, [this](const std::vector<std::string>& paths) {
      answers_.push_back(paths);
    });
    EXPECT_NE(browser, nullptr);
    return browser;
  }
  static QLineEdit* Field(FileBrowserWindow& b, int id) { return qobject_cast<QLineEdit*>(b.window().Child(id)); }
  static std::vector<std::string> Names(const FileBrowserWindow& b) {
    std::vector<std::string> names;
    for (const FolderEntry& e : b.entries()) names.push_back(e.name);
    return names;
  }

  Service service_;
  std::unique_ptr<Alice> alice_;
  std::string dir_;
  FileBrowserPlaces places_;
  std::vector<std::vector<std::string>> answers_;
};

TEST_F(FileBrowserTest, ChoosesSeveralFilesAndNamesTypedInsideTheFolderOnly) {
  FileBrowserWindow* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(Names(*browser), (std::vector<std::string>{"Holidays", "notes.txt", "photo.jpg", "report.pdf"}));
  browser->SelectNames({"report.pdf", "notes.txt"});
  MatchesReference(browser->window(), "filebrowser_selection");
  // SelectNames selects in list order, so the field shows notes.txt before report.pdf even though
  // report.pdf was named first.
  EXPECT_EQ(Field(*browser, FILEBROWSER_FILENAME)->text().toStdString(), "\"notes.txt\" \"report.pdf\"");
  Alice::Click(browser->window(), FILEBROWSER_OK);
  ASSERT_TRUE(WaitUntil([&] { return answers_.size() == 1; }));
  EXPECT_EQ(answers_[0], (std::vector<std::string>{dir_ + "/notes.txt", dir_ + "/report.pdf"}));
  ASSERT_TRUE(WaitUntil([] { return FileBrowserWindow::Current() == nullptr; }));

  // A typed name that leaves the folder, or names a folder, is no file.
  browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  // The test expects none of these names to give an answer, so the browser stays open and only the
  // first answer is recorded. A plain file name typed afterwards then answers with its full path.
  for (const char* typed : {"../etc/passwd", "Holidays", "missing.txt"}) {
    Field(*browser, FILEBROWSER_FILENAME)->setText(typed);
    Alice::Click(browser->window(), FILEBROWSER_OK);
    QTest::qWait(50);
    EXPECT_EQ(answers_.size(), 1u) << typed;
  }
  Field(*browser, FILEBROWSER_FILENAME)->setText("photo.jpg");
  Alice::Click(browser->window(), FILEBROWSER_OK);
  ASSERT_TRUE(WaitUntil([&] { return answers_.size() == 2; }));
  EXPECT_EQ(answers_[1], std::vector<std::string>{dir_ + "/photo.jpg"});
}

TEST_F(FileBrowserTest, WalksFoldersSortsAndMakesNewOnesAndAnswersOnceWhenCancelled) {
  FileBrowserWindow* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  Alice::Click(browser->window(), FILEBROWSER_SIZEH);
  // After the size sort the test checks only two positions: notes.txt (120 bytes) at 1 and
  // photo.jpg (2300000 bytes) at 3.
  ASSERT_TRUE(WaitUntil([&] { return Names(*browser)[1] == "notes.txt" && Names(*browser)[3] == "photo.jpg"; }));
  // Open on a selected folder enters it; Up comes back.
  browser->SelectNames({"Holidays"});
  auto* list = qobject_cast<QListWidget*>(browser->window().Child(FILEBROWSER_FILESLIST));
  // OnOpen enters a folder only when the current row is selected as well, so the test sets both.
  list->setCurrentRow(0);
  Alice::Click(browser->window(), FILEBROWSER_OK);
  ASSERT_TRUE(WaitUntil([&] { return browser->folder() == dir_ + "/Holidays"; }));
  EXPECT_EQ(Names(*browser), std::vector<std::string>{"beach.jpg"});
  Alice::Click(browser->window(), FILEBROWSER_FOLDERUP);
  ASSERT_TRUE(WaitUntil([&] { return browser->folder() == dir_; }));
  Alice::Click(browser->window(), FILEBROWSER_NEWFOLDER);
  // Five entries are expected: the four from before plus the new folder, which comes second under
  // the size sort that is still in force.
  ASSERT_TRUE(WaitUntil([&] { return Names(*browser).size() == 5; }));
  EXPECT_EQ(Names(*browser)[1], "New folder");
  // The places, and a folder typed that cannot be read changes nothing.
  Alice::Click(browser->window(), FILEBROWSER_KOFILES);
  ASSERT_TRUE(WaitUntil([&] { return browser->folder() == dir_ + "/Holidays"; }));
  EXPECT_FALSE(browser->ShowFolder(dir_ + "/absent"));
  EXPECT_EQ(browser->folder(), dir_ + "/Holidays");

  Alice::Click(browser->window(), FILEBROWSER_CANCEL);
  ASSERT_TRUE(WaitUntil([] { return FileBrowserWindow::Current() == nullptr; }));
  // Waiting after the window is gone checks that Cancel, followed by the window's destruction,
  // adds only one answer and that this answer is empty.
  QTest::qWait(50);
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_TRUE(answers_[0].empty());
}

TEST_F(FileBrowserTest, TransferWindowAddsTheChosenFiles) {
  alice_->StartOnline();
  // With an empty file list the transfer window opens with nothing to send. The test expects its
  // Browse button to open the file browser and the chosen file to be listed by its name.
  FileTransferWindow* transfer = alice_->program->messaging()->SendFilesTo("2715550002", {});
  ASSERT_NE(transfer, nullptr);
  Alice::Click(transfer->window(), FILETRANSFER_BROWSE);
  ASSERT_TRUE(WaitUntil([] { return FileBrowserWindow::Current() != nullptr; }));
  FileBrowserWindow* browser = FileBrowserWindow::Current();
  // The browser opened by the transfer window starts from places this test does not set, so it is
  // pointed at the test folder first.
  ASSERT_TRUE(browser->ShowFolder(dir_));
  browser->SelectNames({"photo.jpg"});
  Alice::Click(browser->window(), FILEBROWSER_OK);
  ASSERT_TRUE(WaitUntil([&] { return transfer->FileNames().size() == 1; }));
  EXPECT_EQ(transfer->FileNames()[0], "photo.jpg");
}

}  // namespace
