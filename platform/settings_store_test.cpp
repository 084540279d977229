/*
 * Tests the text format and the on-disk store. The format tests cover round trips of awkward
 * names, texts and keys; the readable layout; hand-written files with damaged lines; path
 * normalisation with lookup that ignores case; and the size a text reports. The fixture points
 * XDG_CONFIG_HOME at a fresh temporary folder, so DefaultPath resolves inside it. The store tests
 * check permissions, replace, copy and delete behaviour, refusal to overwrite an unreadable file,
 * two forked writers, and a writer killed just before its rename. The last tests exercise the
 * folder helpers from paths.h.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/test_folder_test_util.h"

namespace {

// Every test gets its own config home, so the store lands in a fresh folder.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so tmpl names the folder it created.
    char tmpl[] = "/tmp/korvo_store_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    // The final 1 overwrites any value inherited from the environment.
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    // Unset before removal so that later tests never resolve a folder that has been deleted.
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(home_);
  }

  std::string home_;
};

// ---- file format ----------------------------------------------------------

TEST(SettingsStoreFormat, AwkwardNamesTextsAndKeysSurviveAWriteAndRead) {
  StoreContents c;
  StoreKey& k = c.Create("Software\\Korvo");
  k.Set(TextValue("Language", "English"));
  k.Set(TextValue("Quoted", "say \"hi\" \\ back\\"));
  k.Set(TextValue("Controls", std::string("line1\nline2\r\tend\x01\x1f\x7f", 17)));
  // Bytes above 0x7F must pass through unescaped and still round-trip.
  k.Set(TextValue("HighBytes", "caf\xc3\xa9 \xff"));
  k.Set(TextValue("Empty", ""));
  k.Set(TextValue("name with = and spaces", "v"));
  // The empty name has to be written quoted to be read back.
  k.Set(TextValue("", "default value"));
  // A name that starts like a comment and contains brackets is quoted, so parsing keeps it as a
  // value.
  k.Set(TextValue("#starts;like[a]comment", "x"));
  k.Set(NumberValue("Zero", 0));
  k.Set(NumberValue("Max", 0xFFFFFFFFu));
  // Binary data keeps zero bytes, unlike text.
  k.Set(BinaryValue("Authdata", std::string("\x00\x01\xfe\xff", 4)));
  k.Set(BinaryValue("NoBytes", ""));
  // A key with no values still gets a header; its '[', ']', '%' and tab need %HH escapes.
  c.Create("Odd\\[bracket]\\100%\\tab\there");
  c.Create("Software\\Korvo\\WindowsSizes").Set(NumberValue("Chat", 0x01F40190));

  std::string text = FormatStoreText(c);
  StoreContents back;
  // No line may be skipped, and the parsed contents must equal the original exactly.
  EXPECT_EQ(ParseStoreText(text, &back), 0);
  EXPECT_EQ(back, c);
}

TEST(SettingsStoreFormat, FileIsReadableText) {
  StoreContents c;
  StoreKey& k = c.Create("Software\\Korvo");
  k.Set(TextValue("Skin", "Default"));
  k.Set(NumberValue("Maxkbps", 100));
  k.Set(BinaryValue("Authdata", "\x12\xab"));
  std::string text = FormatStoreText(c);
  EXPECT_NE(text.find("[Software\\Korvo]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Skin = sz:\"Default\"\n"), std::string::npos) << text;
  // 100 is 0x64, padded to eight digits.
  EXPECT_NE(text.find("Maxkbps = dword:0x00000064\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Authdata = binary:12AB\n"), std::string::npos) << text;
}

TEST(SettingsStoreFormat, HandWrittenFileWithDamagedLinesKeepsTheRest) {
  const char* text =
      "; comment\r\n"
      "# another\n"
      "Orphan = dword:0x1\n"                 // before any section
      "  [Software\\Korvo]  \n"
      "Good1 = sz:\"a\"\n"
      "Bad1 = sz:\"unterminated\n"
      "Bad2 = sz:\"bad escape \\q\"\n"
      "Bad3 = sz:\"zero \\x00 byte\"\n"
      "Bad4 = dword:0x123456789\n"            // more than 32 bits
      "Bad5 = dword:100\n"                    // not hexadecimal form
      "Bad6 = binary:ABC\n"                   // odd digit count
      "Bad7 = float:1.5\n"
      "Bad8 = sz:\"a\" trailing\n"
      "=sz:\"no name\"\n"
      "\tGood2\t=\tdword:0XfF\t\n"
      "\"Good 3\"=binary:\n"
      "[Broken\n"
      "Lost = sz:\"belongs to no key\"\n"
      "[software\\KORVO]\n"                   // same key, other case
      "good1 = sz:\"b\"\n";
  StoreContents c;
  // The twelve skipped lines are Orphan, Bad1 to Bad8, the nameless line, "[Broken" and Lost;
  // comment and blank lines are not counted.
  EXPECT_EQ(ParseStoreText(text, &c), 12);
  ASSERT_EQ(c.keys.size(), 1u);
  const StoreKey& k = c.keys[0];
  EXPECT_EQ(k.path, "Software\\Korvo");
  ASSERT_EQ(k.values.size(), 3u);
  EXPECT_EQ(k.values[0], TextValue("Good1", "b"));  // later line wins, first spelling kept
  // An uppercase 0X, mixed-case digits and tabs around '=' are all accepted.
  EXPECT_EQ(k.values[1], NumberValue("Good2", 0xFF));
  // A quoted name needs no blank before '=', and empty binary data is allowed.
  EXPECT_EQ(k.values[2], BinaryValue("Good 3", ""));
}

TEST(SettingsStoreFormat, KeyPathsNormaliseAndCompareWithoutCase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Software\\Korvo", "Software\\Korvo"},
      {"\\Software\\\\Korvo\\", "Software\\Korvo"},
      {"", ""},
      {"\\\\", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeKeyPath(c.in), c.out) << c.in;

  StoreContents c;
  c.Create("Software\\Korvo").Set(NumberValue("Port", 1));
  // The differing case and the trailing backslash both normalise away.
  ASSERT_NE(c.Find("SOFTWARE\\korvo\\"), nullptr);
  EXPECT_NE(c.Find("software\\korvo")->Find("PORT"), nullptr);
  // A prefix of a stored path does not match it.
  EXPECT_EQ(c.Find("Software\\Korv"), nullptr);
}

TEST(SettingsStoreFormat, TextValuesEndAtAZeroAndReportTheirZeroInTheSize) {
  StoreValue v = TextValue("N", std::string("abc\0def", 7));
  EXPECT_EQ(v.data, "abc");
  // Three characters plus the terminating zero make 4.
  EXPECT_EQ(v.DataSize(), 4u);
  EXPECT_EQ(NumberValue("N", 5).DataSize(), 4u);
  EXPECT_EQ(BinaryValue("N", std::string(16, 'x')).DataSize(), 16u);
}

// ---- store on disk --------------------------------------------------------

TEST_F(SettingsStoreTest, LivesUnderTheConfigHomePrivately) {
  SettingsStore store(SettingsStore::DefaultPath());
  // DefaultPath reads the environment at the call, so it sees the folder set in SetUp.
  EXPECT_EQ(store.path(), home_ + "/Korvo/registry");
  StoreValue out = TextValue("Keep", "me");
  EXPECT_EQ(store.ReadValue("Software\\Korvo", "Language", &out), -1);
  // A failed read leaves *out untouched.
  EXPECT_EQ(out, TextValue("Keep", "me"));

  ASSERT_EQ(store.WriteValue("Software\\Korvo", TextValue("Language", "English")), 0);
  ASSERT_EQ(store.ReadValue("software\\korvo", "language", &out), 0);
  EXPECT_EQ(out, TextValue("Language", "English"));

  struct stat st;
  ASSERT_EQ(stat(store.path().c_str(), &st), 0);
  // Only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home_ + "/Korvo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsStoreTest, WriteReplacesValueAndTypeAndKeepsOthers) {
  SettingsStore store(SettingsStore::DefaultPath());
  ASSERT_EQ(store.WriteValue("K", TextValue("A", "1")), 0);
  ASSERT_EQ(store.WriteValue("K", NumberValue("B", 2)), 0);
  // "k" and "a" match the existing key and name, so the value keeps the spelling "A" and its first
  // position but becomes a number.
  ASSERT_EQ(store.WriteValue("k", NumberValue("a", 3)), 0);
  std::vector<StoreValue> values;
  ASSERT_EQ(store.ListValues("K", &values), 2);
  EXPECT_EQ(values[0], NumberValue("A", 3));
  EXPECT_EQ(values[1], NumberValue("B", 2));

  // Any type but text and binary is stored as a number.
  StoreValue odd = NumberValue("C", 7);
  // 11 is none of the three known types, so WriteValue stores a number and drops data.
  odd.type = 11;
  odd.data = "ignored";
  ASSERT_EQ(store.WriteValue("K", odd), 0);
  StoreValue out;
  ASSERT_EQ(store.ReadValue("K", "C", &out), 0);
  EXPECT_EQ(out, NumberValue("C", 7));
}

TEST_F(SettingsStoreTest, CopyValuesCopiesEveryValueWithItsType) {
  SettingsStore store(SettingsStore::DefaultPath());
  std::string longText(2000, 'x');  // longer than any fixed copy buffer
  ASSERT_EQ(store.WriteValue("Src", TextValue("Text", longText)), 0);
  ASSERT_EQ(store.WriteValue("Src", NumberValue("Num", 42)), 0);
  ASSERT_EQ(store.WriteValue("Src", BinaryValue("Bin", std::string(16, '\x7f'))), 0);
  // "NUM" matches the source's "Num", so the copy replaces its number but keeps the target's
  // spelling and position; the other source values are appended in source order.
  ASSERT_EQ(store.WriteValue("Dst", NumberValue("NUM", 1)), 0);
  ASSERT_EQ(store.WriteValue("Dst", TextValue("Other", "stays")), 0);

  ASSERT_EQ(store.CopyValues("Src", "Dst"), 0);
  std::vector<StoreValue> values;
  ASSERT_EQ(store.ListValues("Dst", &values), 4);
  EXPECT_EQ(values[0], NumberValue("NUM", 42));
  EXPECT_EQ(values[1], TextValue("Other", "stays"));
  EXPECT_EQ(values[2], TextValue("Text", longText));
  EXPECT_EQ(values[3], BinaryValue("Bin", std::string(16, '\x7f')));
}

TEST_F(SettingsStoreTest, CopyFromAMissingKeyFailsAndCreatesNothing) {
  SettingsStore store(SettingsStore::DefaultPath());
  ASSERT_EQ(store.WriteValue("Root", NumberValue("A", 1)), 0);
  // The copy fails because "Root\Defaults" is missing, even though "Root" exists.
  EXPECT_EQ(store.CopyValues("Root\\Defaults", "Root"), -1);
  EXPECT_EQ(store.CopyValues("Nowhere", "Fresh"), -1);
  // The failing change returns before anything is written, so the target is never created.
  EXPECT_FALSE(store.KeyExists("Fresh"));
  // A key exists once a key below it does, as in the registry.
  ASSERT_EQ(store.WriteValue("Parent\\Child", NumberValue("A", 1)), 0);
  EXPECT_TRUE(store.KeyExists("Parent"));
  // "Parent" exists only because a key lies below it and has no values, so the copy creates an
  // empty Target.
  EXPECT_EQ(store.CopyValues("Parent", "Target"), 0);
  std::vector<StoreValue> values;
  EXPECT_EQ(store.ListValues("Target", &values), 0);
}

TEST_F(SettingsStoreTest, DeleteKeyRemovesTheSubtreeOnly) {
  SettingsStore store(SettingsStore::DefaultPath());
  for (const char* key : {"R", "R\\WindowsSizes", "R\\WindowsSizes\\Deeper", "R\\WindowsSizesX"}) {
    ASSERT_EQ(store.WriteValue(key, NumberValue("V", 1)), 0);
  }
  // The delete ignores case and removes the key with its descendants; "WindowsSizesX" shares the
  // text prefix but is not below.
  EXPECT_EQ(store.DeleteKey("r\\windowssizes"), 0);
  EXPECT_FALSE(store.KeyExists("R\\WindowsSizes"));
  EXPECT_FALSE(store.KeyExists("R\\WindowsSizes\\Deeper"));
  EXPECT_TRUE(store.KeyExists("R\\WindowsSizesX"));
  EXPECT_TRUE(store.KeyExists("R"));
  // Deleting again matches nothing, which reports -1.
  EXPECT_EQ(store.DeleteKey("R\\WindowsSizes"), -1);
}

TEST_F(SettingsStoreTest, AStoreFileThatCannotBeReadIsNeverOverwritten) {
  SettingsStore store(SettingsStore::DefaultPath());
  // A folder now stands at the file's path. The reader refuses anything that is not a regular
  // file, so Load fails and Modify stops before writing.
  ASSERT_EQ(MakeDirs(store.path(), 0700), 0);  // a folder where the file should be
  StoreContents c;
  EXPECT_EQ(store.Load(&c), -1);
  EXPECT_EQ(store.WriteValue("K", NumberValue("A", 1)), -1);
  struct stat st;
  ASSERT_EQ(stat(store.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 40;
  std::string path = SettingsStore::DefaultPath();
  pid_t children[2];
  // Each child writes its own names, A0 to A39 or B0 to B39, so any lost write shows up as a
  // missing name.
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      SettingsStore store(path);
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        std::string name = std::string(c == 0 ? "A" : "B") + std::to_string(i);
        failures += store.WriteValue("Software\\Korvo", NumberValue(name, static_cast<uint32_t>(i))) != 0;
      }
      // _exit leaves the child without running atexit handlers or the test framework's shutdown.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  SettingsStore store(path);
  std::vector<StoreValue> values;
  // 80 values survive only if no writer replaced the file with contents read before the other's
  // change; the lock around each read-modify-write ensures this.
  EXPECT_EQ(store.ListValues("Software\\Korvo", &values), 2 * kWrites);
  for (const char* prefix : {"A", "B"}) {
    for (int i = 0; i < kWrites; ++i) {
      StoreValue v;
      ASSERT_EQ(store.ReadValue("Software\\Korvo", prefix + std::to_string(i), &v), 0) << prefix << i;
      EXPECT_EQ(v.number, static_cast<uint32_t>(i));
    }
  }
}

TEST_F(SettingsStoreTest, ACrashBeforeTheNewFileReplacesTheOldKeepsTheOldIntact) {
  SettingsStore store(SettingsStore::DefaultPath());
  ASSERT_EQ(store.WriteValue("Software\\Korvo", TextValue("Skin", "Blue")), 0);
  // This ReadWholeFile is the test helper that returns the file's text, not the store's internal
  // reader.
  std::string before = ReadWholeFile(store.path());

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SettingsStore dying(store.path());
    // The hook runs after the new file is complete and flushed but before the rename, so SIGKILL
    // ends the child at that point.
    dying.SetBeforeReplaceHookForTesting([] { raise(SIGKILL); });
    dying.WriteValue("Software\\Korvo", TextValue("Skin", "Red"));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Confirms the child died from the signal and did not reach _exit.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // The file must be byte-for-byte what it was before the child started.
  EXPECT_EQ(ReadWholeFile(store.path()), before);
  StoreValue v;
  ASSERT_EQ(store.ReadValue("Software\\Korvo", "Skin", &v), 0);
  EXPECT_EQ(v.data, "Blue");
  // The dead writer's lock went with it, and its leftover is no obstacle.
  ASSERT_EQ(store.WriteValue("Software\\Korvo", TextValue("Language", "Deutsch")), 0);
  // Skin is still Blue, which shows the new write started from the old file and not from the dead
  // child's unrenamed text.
  ASSERT_EQ(store.ReadValue("Software\\Korvo", "Skin", &v), 0);
  EXPECT_EQ(v.data, "Blue");
}

// ---- paths ----------------------------------------------------------------

TEST_F(SettingsStoreTest, FoldersFollowTheXdgVariables) {
  EXPECT_EQ(ConfigHomeDir(), home_);
  EXPECT_EQ(ConfigDir(), home_ + "/Korvo");
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  // A relative XDG_CONFIG_HOME is ignored and the folder falls back to .config under the home
  // folder.
  EXPECT_EQ(ConfigHomeDir(), HomeDir() + "/.config");
  setenv("XDG_CONFIG_HOME", home_.c_str(), 1);

  setenv("XDG_DATA_HOME", (home_ + "/data/").c_str(), 1);
  // The trailing slash of the variable is dropped before the subfolder is appended.
  EXPECT_EQ(DataDir(), home_ + "/data/Korvo");
  unsetenv("XDG_DATA_HOME");

  EXPECT_EQ(DocumentsDir(), HomeDir() + "/Documents");
  // user-dirs.dirs is read from the config home, and $HOME in it expands to the home folder.
  std::ofstream(home_ + "/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                           << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                           << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(DocumentsDir(), HomeDir() + "/Dokumente");
  std::ofstream(home_ + "/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n";
  // An absolute entry is used as given, minus its trailing slash.
  EXPECT_EQ(DocumentsDir(), "/srv/docs");
}

TEST(Paths, ProgramDirIsTheExecutablesFolderUnlessReplaced) {
  std::string real = ProgramDir();
  EXPECT_TRUE(std::filesystem::exists(real + "/korvo_platform_tests")) << real;
  SetProgramDir("/opt/korvo/");
  // The trailing slash is dropped; passing an empty string restores the folder found at start-up.
  EXPECT_EQ(ProgramDir(), "/opt/korvo");
  SetProgramDir("");
  EXPECT_EQ(ProgramDir(), real);
}

}  // namespace
