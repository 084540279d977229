/*
 * Covers three layers: the line parser and writer, the loader that lays a file over the string
 * table, and the folder step that reads Korvo.lng, deletes it and writes SkinErrors.txt. Most
 * tests hand bytes straight to ParseLanguageFile or ApplyLanguageFile. The folder tests write a
 * file into a scratch folder of their own and call LoadLanguageFromFolder. Fixtures come from
 * skin/testdata under KORVO_SOURCE_DIR, and the shipped English file from KORVO_ENGLISH_LNG; the
 * build defines both. CompleteFileWithout builds its files from kBuiltinStrings, so the
 * completeness tests follow the table when keys are added.
 */
#include "skin/language_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "skin/code_page.h"
#include "skin/language_load.h"
#include "skin/string_table.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps "\r\n" and zero bytes as they are on disk. A file that cannot be opened gives
// an empty string, which the English round-trip test asserts against.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary and truncating, so the file holds exactly these bytes, with no line-end translation and
// nothing left from an earlier write.
void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Fixture(const char* name) {
  return ReadFile(fs::path(KORVO_SOURCE_DIR) / "skin" / "testdata" / name);
}

// A scratch folder of its own for each test.
class ScratchDir {
 public:
  // The name joins suite, test and process id, so parallel test processes never share a folder.
  // remove_all first clears whatever a crashed earlier run left under the same name.
  ScratchDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            ("korvo_lng_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
             std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // Removes the folder with everything the loader wrote into it, the report included.
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The built-in English table as a language file, without the given keys.
std::string CompleteFileWithout(std::initializer_list<std::string_view> skippedKeys) {
  std::string file;
  for (const BuiltinString& entry : kBuiltinStrings) {
    if (std::find(skippedKeys.begin(), skippedKeys.end(), entry.key) == skippedKeys.end()) {
      EXPECT_EQ(AppendLanguageLine(entry.key, entry.text, &file), 0);
    }
  }
  return file;
}

// Notable cases: blanks between key and text may mix spaces and tabs, and only the tab after the
// text ends it, so "Non merci " keeps its trailing space. A line with blanks but no text yields
// nothing. A raw zero byte cuts the text ("x") but the line still runs to "\n", so B is still
// read. Backslashes other than \" \n \0 stay literal, including a trailing one.
TEST(LanguageFileParser, LineCases) {
  const struct {
    const char* name;
    std::string file;
    std::vector<std::pair<std::string, std::string>> entries;
  } cases[] = {
      {"tab ends the text", "STR_YES\tS\xEC\tcomment here\n", {{"STR_YES", "S\xEC"}}},
      {"comment and key-only lines", "; STR_NO\tNo\nSTR_NO\n\nSTR_NO   \t \n", {}},
      {"blanks before the text", "STR_NO  \t  Non merci \tx", {{"STR_NO", "Non merci "}}},
      {"key case is kept for lookup", "str_yes Si\n", {{"str_yes", "Si"}}},
      {"escaped quotes and line break", "STR_X \\\"Hello\\\"\\nWorld\n", {{"STR_X", "\"Hello\"\nWorld"}}},
      {"escaped zero", "STR_LIST one\\0two\\0\n", {{"STR_LIST", std::string("one\0two\0", 8)}}},
      {"other backslashes stay", "STR_RTF {\\rtf1\\par}\\\n", {{"STR_RTF", "{\\rtf1\\par}\\"}}},
      {"windows line ends", "A 1\r\nB 2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"last line without line end", "A 1\nB 2", {{"A", "1"}, {"B", "2"}}},
      {"line starting with a blank has no key", " STR_NO No\n", {}},
      {"byte order mark", "\xEF\xBB\xBF" "Charset 0\n", {{"Charset", "0"}}},
      {"raw zero ends the line", std::string("A x\0y\nB 2\n", 10), {{"A", "x"}, {"B", "2"}}},
  };
  for (const auto& c : cases) {
    std::vector<LanguageEntry> entries = ParseLanguageFile(c.file);
    // ASSERT rather than EXPECT, so a wrong count stops the case before entries[i] could index
    // past the end.
    ASSERT_EQ(entries.size(), c.entries.size()) << c.name;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].key, c.entries[i].first) << c.name;
      EXPECT_EQ(entries[i].text, c.entries[i].second) << c.name;
    }
  }
}

// The line is "STR_LONG " (9 characters) + 1500 'a' + "%s". Only the first 999 characters are
// kept. The text is therefore 990 'a' and loses its "%s". The dropped 503 characters do not start
// a line of their own, so stats.lines stays 2.
TEST(LanguageFileParser, OverlongLineIsCutNotSplit) {
  std::string text(1500, 'a');
  std::string file = "STR_LONG " + text + "%s\nSTR_NEXT ok\n";
  LanguageParseStats stats;
  std::vector<LanguageEntry> entries = ParseLanguageFile(file, &stats);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text.size(), kLanguageLineMax - 9);
  EXPECT_EQ(entries[1].key, "STR_NEXT");  // the rest of the long line is not an entry of its own
  EXPECT_EQ(stats.linesCut, 1);
  EXPECT_EQ(stats.lines, 2);
}

TEST(LanguageFileWriter, EscapesAndRefusesUnwritableTexts) {
  std::string out;
  // A quote, a line break and a zero byte become \", \n and \0. The input is 7 bytes because of
  // the embedded zero.
  EXPECT_EQ(EscapeLanguageText(std::string("a\"b\nc\0d", 7), &out), 0);
  EXPECT_EQ(out, "a\\\"b\\nc\\0d");
  // The text is backslash, line break. It is written as "\\n", and on reading the first backslash
  // stays literal because a backslash is not an escape letter. The round trip therefore holds.
  EXPECT_EQ(EscapeLanguageText("back\\\nslash", &out), 0);
  EXPECT_EQ(UnescapeLanguageText(out), "back\\\nslash");
  // Each of these refused texts would read back differently: an empty text or a leading blank is
  // lost, a tab ends the text, and "\r" is taken as a line end. A literal "\n" or "\0", even after
  // another backslash, would read as an escape.
  for (std::string_view bad : {"", " lead", "tab\there", "cr\r", "literal \\n", "literal \\0", "two \\\\n"}) {
    EXPECT_EQ(EscapeLanguageText(bad, &out), -1) << bad;
  }
  std::string file;
  // "STR_LONG", a tab and 999 'x' exceed kLanguageLineMax. The call refuses the line and must
  // leave the output untouched.
  EXPECT_EQ(AppendLanguageLine("STR_LONG", std::string(kLanguageLineMax, 'x'), &file), -1);
  EXPECT_EQ(file, "");
}

// entriesSet counts every accepted entry, including any before kFirstTextPosition. missing only
// counts text positions from kFirstTextPosition on.
TEST(LanguageLoad, ItalianFixture) {
  StringTable table;
  LanguageLoadResult result;
  ApplyLanguageFile(table, Fixture("italian.lng"), &result);
  EXPECT_EQ(TableText(table, STR_YES), "S\xEC");
  EXPECT_EQ(TableText(table, STR_NO), "No");
  EXPECT_EQ(TableText(table, STR_W_LOG), "Registro chiamate");
  EXPECT_EQ(FormatTableText(table, STR_CALLREFUSED1, {"Anna"}), "La parte Anna non ha accettato la chiamata");
  // -1 shows the key-only line in the fixture added no key.
  EXPECT_EQ(FindStringKey(table, "STR_ONLYKEY"), -1);
  EXPECT_EQ(CodePageToUtf8(TableText(table, STR_YES), table.codePage), "Sì");
  EXPECT_FALSE(table.rightToLeft);
  EXPECT_EQ(result.entriesSet, 6);
  // Every text key but the four it sets and the stored phone types.
  EXPECT_EQ(result.missing.size(), static_cast<std::size_t>(kBuiltinStringCount - kFirstTextPosition - 5));
}

// The charset and code page come from the file itself. The table keeps code page bytes, which the
// test turns into UTF-8 only for comparison. The braces around the argument are part of the text.
TEST(LanguageLoad, RightToLeftLanguageInCodePage1255) {
  StringTable table;
  LanguageLoadResult result;
  ApplyLanguageFile(table, Fixture("hebrew.lng"), &result);
  EXPECT_EQ(table.charset, 177);
  EXPECT_EQ(table.codePage, 1255);
  EXPECT_TRUE(table.rightToLeft);
  EXPECT_EQ(CodePageToUtf8(TableText(table, STR_YES), table.codePage), "כן");
  EXPECT_EQ(CodePageToUtf8(FormatTableText(table, STR_CONNECTEDTO, {"Anna"}), table.codePage),
            "מחובר אל {Anna}");
  EXPECT_TRUE(result.refused.empty());
}

// Only the charset value decides: 177 and 178 turn right-to-left on, while 0, 204 and a non-number
// leave it off. ApplyLanguageSettings runs after all entries.
TEST(LanguageLoad, CharsetDecidesRightToLeft) {
  const struct {
    const char* charset;
    bool rightToLeft;
  } cases[] = {{"177", true}, {"178", true}, {"0", false}, {"204", false}, {"x", false}};
  for (const auto& c : cases) {
    StringTable table;
    LanguageLoadResult result;
    ApplyLanguageFile(table, std::string("Charset ") + c.charset + "\n", &result);
    EXPECT_EQ(table.rightToLeft, c.rightToLeft) << c.charset;
  }
}

TEST(LanguageLoad, CodePage1251AndRefusedPlaceholders) {
  StringTable table;
  LanguageLoadResult result;
  ApplyLanguageFile(table, Fixture("russian.lng"), &result);
  EXPECT_EQ(table.codePage, 1251);
  EXPECT_EQ(CodePageToUtf8(TableText(table, STR_NO), 1251), "Нет");
  // {1, 5} fills the two numeric slots of the time text, giving "1:05".
  EXPECT_EQ(CodePageToUtf8(FormatTableText(table, STR_TALKINGTIME, {1, 5}), 1251), "Разговор 1:05");
  EXPECT_EQ(CodePageToUtf8(FormatTableText(table, STR_ACCEPTFILES, {3u, 12u}), 1251),
            "Принять файлы: 3 (12 Кбайт)?");
  // "%s" where the program passes a number: the English text stays.
  EXPECT_EQ(TableText(table, STR_NCONTACTSONLINE), "%d contacts online");
  ASSERT_EQ(result.refused.size(), 1u);
  EXPECT_EQ(result.refused[0], STR_NCONTACTSONLINE);
  EXPECT_TRUE(NeedsMissingStringsWarning(result));
}

// Each case starts from a fresh table. "taken" means the text now differs from the built-in
// English one. Placeholders are compared with kBuiltinStrings[position].placeholders: kind, order
// and count must agree. "%%" is a literal percent and not a slot, and a braced {%s} slot needs its
// braces.
TEST(LanguageLoad, MismatchedPlaceholdersAreRefused) {
  const struct {
    int position;
    const char* line;
    bool taken;
  } cases[] = {
      {STR_PSDISC, "STR_PSDISC Disconnesso da %s:%d", true},
      {STR_PSDISC, "STR_PSDISC Disconnesso da %d:%s", false},  // order swapped
      {STR_PSDISC, "STR_PSDISC Disconnesso da %s", false},     // one missing
      {STR_PSDISC, "STR_PSDISC Disconnesso da %s:%d %s", false},
      {STR_SHUTDOWN, "STR_SHUTDOWN %n", false},
      {STR_SHUTDOWN, "STR_SHUTDOWN %s ha chiuso, 100%%", true},
      {STR_IDLESTATE, "STR_IDLESTATE Inattivo %s", false},  // a text that takes nothing
      {STR_LOOKINGFOR, "STR_LOOKINGFOR Cerco %s", false},   // the braces are part of the slot
      {STR_LOOKINGFOR, "STR_LOOKINGFOR Cerco {%s}", true},
      {STR_KONUMBERIS, "STR_KONUMBERIS Il tuo numero: %s", true},
      {STR_KONUMBERIS, "STR_KONUMBERIS Il tuo numero:\\n", true},
  };
  for (const auto& c : cases) {
    StringTable table;
    LanguageLoadResult result;
    ApplyLanguageFile(table, c.line, &result);
    bool taken = TableText(table, c.position) != kBuiltinStrings[c.position].text;
    EXPECT_EQ(taken, c.taken) << c.line;
    EXPECT_EQ(result.refused.size(), c.taken ? 0u : 1u) << c.line;
  }
  // A later valid line for the key still wins; a later bad one does not undo it.
  StringTable table;
  LanguageLoadResult result;
  // Trace: "a %d" is refused while the state is NOT_SET and becomes REFUSED. "b %s:%d" matches, so
  // the state becomes SET. "c %d" fails, but SET is kept, so nothing is reported as refused.
  ApplyLanguageFile(table, "STR_PSDISC a %d\nSTR_PSDISC b %s:%d\nSTR_PSDISC c %d\n", &result);
  EXPECT_EQ(TableText(table, STR_PSDISC), "b %s:%d");
  EXPECT_TRUE(result.refused.empty());
}

// Only kStringTableCapacity - kBuiltinStringCount added keys fit; the rest are counted as dropped
// and cannot be found. STR_NO needs no room because built-in positions already exist.
TEST(LanguageLoad, TooManyKeysStayWithinTheTable) {
  std::string file;
  const int extra = kStringTableCapacity + 100;
  for (int i = 0; i < extra; ++i) file += "STR_SKIN" + std::to_string(i) + " text " + std::to_string(i) + "\n";
  file += "STR_NO Nein\n";  // a built-in key after the overflow still applies
  StringTable table;
  LanguageLoadResult result;
  ApplyLanguageFile(table, file, &result);
  EXPECT_EQ(table.keys.size(), static_cast<std::size_t>(kStringTableCapacity));
  EXPECT_EQ(table.texts.size(), static_cast<std::size_t>(kStringTableCapacity));
  EXPECT_EQ(result.keysAdded, kStringTableCapacity - kBuiltinStringCount);
  EXPECT_EQ(result.keysDropped, extra - result.keysAdded);
  EXPECT_EQ(TableText(table, STR_NO), "Nein");
  // Lookup ignores case, so "str_skin0" finds the key added as "STR_SKIN0".
  EXPECT_EQ(TableText(table, FindStringKey(table, "str_skin0")), "text 0");
  EXPECT_EQ(FindStringKey(table, "STR_SKIN" + std::to_string(extra - 1)), -1);
}

TEST(LanguageLoad, StoredPhoneTypesAreNeverTranslated) {
  StringTable table;
  LanguageLoadResult result;
  // The encodings key keeps its English text whatever the file says, while its translated twin
  // takes the file's text.
  ApplyLanguageFile(table,
                    "STR_PHONENUMBERTYPESENCODINGS Ufficio|Segretaria|Fax|Privato\n"
                    "STR_PHONENUMBERTYPES Ufficio|Segretaria|Fax|Privato\n",
                    &result);
  EXPECT_EQ(TableText(table, STR_PHONENUMBERTYPESENCODINGS), "Office|Secretary|Fax|Private");
  EXPECT_EQ(TableText(table, STR_PHONENUMBERTYPES), "Ufficio|Segretaria|Fax|Privato");
  // Nor is a translation expected to carry it.
  ApplyLanguageFile(table, CompleteFileWithout({"STR_PHONENUMBERTYPESENCODINGS"}), &result);
  EXPECT_FALSE(NeedsMissingStringsWarning(result));
}

TEST(LanguageLoad, AddedKeysReachTheSkinByKey) {
  StringTable table;
  LanguageLoadResult result;
  // The second line differs only in case, so it finds the key the first line added and overwrites
  // it. It does not add a second key.
  ApplyLanguageFile(table, "STR_MYBUTTON Premi qui\nstr_mybutton Premi qua\n", &result);
  EXPECT_EQ(result.keysAdded, 1);
  EXPECT_EQ(TableText(table, FindStringKey(table, "STR_MyButton")), "Premi qua");
}

// Two checks: the shipped English.lng equals WriteEnglishLanguageFile's output byte for byte, and
// it parses back to every built-in key and text in table order. Applying it sets every entry, with
// nothing missing, refused, added or cut.
TEST(LanguageLoad, EnglishFileParsesBackToTheDefaults) {
  std::string file = ReadFile(KORVO_ENGLISH_LNG);
  ASSERT_FALSE(file.empty());
  std::string expected;
  ASSERT_EQ(WriteEnglishLanguageFile(&expected), 0);
  EXPECT_EQ(file, expected);  // the build wrote the current table
  StringTable table;
  LanguageLoadResult result;
  ApplyLanguageFile(table, file, &result);
  EXPECT_EQ(result.entriesSet, kBuiltinStringCount);
  EXPECT_TRUE(result.missing.empty());
  EXPECT_TRUE(result.refused.empty());
  EXPECT_EQ(result.keysAdded, 0);
  EXPECT_EQ(result.linesCut, 0);
  std::vector<LanguageEntry> entries = ParseLanguageFile(file);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kBuiltinStringCount));
  for (int i = 0; i < kBuiltinStringCount; ++i) {
    EXPECT_EQ(entries[i].key, kBuiltinStrings[i].key);
    EXPECT_EQ(entries[i].text, kBuiltinStrings[i].text) << kBuiltinStrings[i].key;
  }
}

// The loader deletes Korvo.lng after reading it. The report is the heading plus one "KEY text"
// line per missing key, and the table keeps the English text.
TEST(LanguageLoadFromFolder, MissingKeyIsReported) {
  ScratchDir dir;
  WriteFile(dir.path() / "Korvo.lng", CompleteFileWithout({"STR_NO"}));
  StringTable table;
  LanguageLoadResult result;
  EXPECT_EQ(LoadLanguageFromFolder(table, dir.path().string(), &result), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "Korvo.lng"));
  EXPECT_TRUE(NeedsMissingStringsWarning(result));
  EXPECT_EQ(ReadFile(dir.path() / "SkinErrors.txt"),
            "These strings are missing in the language file:\n\nSTR_NO No\n");
  EXPECT_EQ(TableText(table, STR_NO), "No");
}

TEST(LanguageLoadFromFolder, CompleteFileGivesNoReport) {
  ScratchDir dir;
  WriteFile(dir.path() / "Korvo.lng", CompleteFileWithout({}));
  StringTable table;
  LanguageLoadResult result;
  EXPECT_EQ(LoadLanguageFromFolder(table, dir.path().string(), &result), 0);
  EXPECT_FALSE(NeedsMissingStringsWarning(result));
  // No warning means no report file is created.
  EXPECT_FALSE(fs::exists(dir.path() / "SkinErrors.txt"));
}

// STR_PSDISC is missing; its multi-line English text is escaped so it stays on one report line.
// STR_TALKINGTIME is given "%s" where English has two numeric slots, so it is refused. A blank
// line separates the two sections.
TEST(LanguageLoadFromFolder, ReportListsMultiLineTextsOnOneLineAndRefusals) {
  ScratchDir dir;
  std::string file = CompleteFileWithout({"STR_PSDISC", "STR_TALKINGTIME"});
  file += "STR_TALKINGTIME Parlando da %s\n";
  WriteFile(dir.path() / "Korvo.lng", file);
  StringTable table;
  LanguageLoadResult result;
  ASSERT_EQ(LoadLanguageFromFolder(table, dir.path().string(), &result), 0);
  EXPECT_EQ(ReadFile(dir.path() / "SkinErrors.txt"),
            "These strings are missing in the language file:\n\n"
            "STR_PSDISC You have been disconnected from the server\\nby another user that has the same "
            "account and is located\\nat %s:%d\n"
            "\n" +
                std::string(kRefusedStringsHeading) + "STR_TALKINGTIME Talking %d:%02d\n");
}

TEST(LanguageLoadFromFolder, NoFileKeepsTheDefaults) {
  ScratchDir dir;
  StringTable table;
  // The table is changed after a reset, so the test can see LoadLanguageFromFolder reset it even
  // though no file exists. fileRead stays false, so no warning and no report.
  ResetStringTable(table);
  table.texts[STR_NO] = "changed";
  LanguageLoadResult result;
  EXPECT_EQ(LoadLanguageFromFolder(table, dir.path().string(), &result), -1);
  EXPECT_EQ(TableText(table, STR_NO), "No");
  EXPECT_FALSE(NeedsMissingStringsWarning(result));
  EXPECT_FALSE(fs::exists(dir.path() / "SkinErrors.txt"));
}

}  // namespace
