/*
 * Tests the autostart functions against a throwaway config home. SetUp points XDG_CONFIG_HOME at a
 * fresh test folder and TearDown restores the variable, so no test touches the real autostart
 * folder. The tests cover the entry path, creating and removing the entry, leaving an existing
 * entry alone, and quoting the program path for the Exec line.
 */
#include "app/shell/autostart_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/test_folder_test_util.h"

namespace {

class AutostartEntryTest : public testing::Test {
 protected:
  // The old value is saved before the override so that TearDown can put the variable back exactly
  // as it was.
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    hadConfig_ = old != nullptr;
    if (hadConfig_) savedConfig_ = old;
    config_ = MakeTestFolder("autostart");
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    if (hadConfig_) {
      setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  std::string config_;
  std::string savedConfig_;
  // False means the variable was unset, so TearDown unsets it instead of setting it to the empty
  // savedConfig_.
  bool hadConfig_ = false;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(AutostartEntryTest, EntryIsWrittenInTheConfigHomeAndRemoved) {
  EXPECT_EQ(AutostartEntryPath(), config_ + "/autostart/korvo.desktop");
  EXPECT_FALSE(AutostartEnabled());
  ASSERT_EQ(CreateAutostartEntry("/opt/korvo/bin/korvo"), 0);
  EXPECT_TRUE(AutostartEnabled());
  const std::string text = ReadAll(AutostartEntryPath());
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/korvo/bin/korvo\" /min\n"), std::string::npos) << text;
  struct stat info;
  ASSERT_EQ(stat(AutostartEntryPath().c_str(), &info), 0);
  // mkstemp creates the file with mode 0600, so 0644 shows that the fchmod in CreateAutostartEntry
  // took effect before the rename.
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  EXPECT_EQ(RemoveAutostartEntry(), 0);
  EXPECT_FALSE(AutostartEnabled());
  EXPECT_EQ(RemoveAutostartEntry(), 0);  // nothing to remove is fine
}

TEST_F(AutostartEntryTest, AnExistingEntryIsLeftAsItIs) {
  ASSERT_EQ(CreateAutostartEntry("/usr/bin/korvo"), 0);
  // The entry is overwritten after the first create. The second create must still return 0 and
  // leave the text as it is, because CreateAutostartEntry returns early once any file exists at
  // the path.
  std::ofstream(AutostartEntryPath()) << "the user's own\n";
  EXPECT_EQ(CreateAutostartEntry("/usr/bin/korvo"), 0);
  EXPECT_EQ(ReadAll(AutostartEntryPath()), "the user's own\n");
}

TEST_F(AutostartEntryTest, ProgramPathsAreQuotedForTheExecLine) {
  struct Case {
    const char* path;
    const char* exec;  // the Exec line as written, empty when refused
  };
  // In the written file, a quote becomes two backslashes and the quote: one backslash for the Exec
  // quoting, doubled again for the string value. A backslash becomes four. The C literals escape
  // each of these once more.
  const Case cases[] = {
      {"/opt/My Apps/korvo", "Exec=\"/opt/My Apps/korvo\" /min"},
      {"/opt/100%/korvo", "Exec=\"/opt/100%%/korvo\" /min"},
      {"/opt/a\"b/korvo", "Exec=\"/opt/a\\\\\"b/korvo\" /min"},
      {"/opt/$HOME/korvo", "Exec=\"/opt/\\\\$HOME/korvo\" /min"},
      {"/opt/a\\b/korvo", "Exec=\"/opt/a\\\\\\\\b/korvo\" /min"},
      {"korvo", ""},
      {"/opt/a\nExec=evil", ""},
  };
  for (const Case& c : cases) {
    const std::string text = AutostartEntryText(c.path);
    if (c.exec[0] == '\0') {
      EXPECT_EQ(text, "") << c.path;
    } else {
      EXPECT_NE(text.find(std::string("\n") + c.exec + "\n"), std::string::npos) << c.path << "\n" << text;
    }
  }
  // A refused path fails before any folder or file is made, so nothing enables auto-start.
  EXPECT_EQ(CreateAutostartEntry("relative/korvo"), -1);
  EXPECT_FALSE(AutostartEnabled());
}

}  // namespace
