/*
 * Checks the layout of the built-in string list and its defaults as written, lookup by position
 * and by key, the capacity limit for added keys, typed formatting through FormatText and
 * FormatTemplate, placeholder signatures, DecimalValue, and code page conversion. Tests that use
 * the process-wide table reset it first, so a change made by one test cannot show in another.
 */
#include "skin/string_table.h"

#include <gtest/gtest.h>

#include <set>

#include "skin/code_page.h"

namespace {

TEST(StringTable, BuiltinKeysAreInTableOrder) {
  // The count fixes the list's length, so adding or removing an entry in strings.def shows up
  // here.
  EXPECT_EQ(kBuiltinStringCount, 292);
  EXPECT_EQ(kBuiltinStrings[POS_CHARSET].key, "Charset");
  EXPECT_EQ(kBuiltinStrings[POS_CODEPAGE].key, "CodePage");
  EXPECT_EQ(STR_IDLESTATE, 2);
  EXPECT_EQ(kBuiltinStrings[STR_IDLESTATE].key, "STR_IDLESTATE");
  EXPECT_EQ(kBuiltinStrings[STR_MORESKINSURL].key, "STR_MORESKINSURL");
  EXPECT_EQ(STR_MORESKINSURL, kBuiltinStringCount - 1);
  // Neighbours from the middle of the list keep their order.
  EXPECT_EQ(STR_MENURTL + 1, STR_W_ADR);
  EXPECT_EQ(STR_ATWIC + 1, STR_ATW_RECLINE);
  // A transparent comparator lets the string_view keys go in directly; a duplicate key fails the
  // insert.
  std::set<std::string, std::less<>> seen;
  for (const BuiltinString& entry : kBuiltinStrings) {
    EXPECT_TRUE(seen.emplace(entry.key).second) << entry.key;
  }
}

TEST(StringTable, QuotedDefaultsStandAsWritten) {
  const struct {
    int position;
    const char* text;
  } cases[] = {
      {POS_CHARSET, "0"},
      {POS_CODEPAGE, "1252"},
      {STR_IDLESTATE, "Idle"},
      {STR_WAITINGREMOTEKORVO, "Waiting for {%s}"},
      {STR_INCOMINGVOICECALL, "Incoming voice call\n%s. Accept?"},
      {STR_SHUTDOWN, "%s has closed Kor-vo"},
      {STR_PSDISC,
       "You have been disconnected from the server\nby another user that has the same account and is "
       "located\nat %s:%d"},
      {STR_AGEGROUPS, "Any;13 to 20;21 to 24;25 to 30;31 to 45;46 to 60;61 and up"},
      {STR_PHONENUMBERTYPESENCODINGS, "Office|Secretary|Fax|Private"},
      {STR_PHONENUMBERTYPES, "Office|Secretary|Fax|Private"},
      {STR_TALKINGTIME, "Talking %d:%02d"},
      {STR_ATWT6, "Comleted"},
      {STR_LOOPCALL, "You cannot call yourself"},
      {STR_W_KSEARCH, "K-Search"},
      {STR_NO, "No"},
      {STR_RTFWROTE,
       "{\\rtf1\\ansi\\ansicpg%d\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset%d Tahoma;}}\n"
       "\\viewkind4\\uc1\\pard%s\\i\\f0\\fs16 %s wrote:\\par\n}\n"},
  };
  // Escapes and braces must come through exactly as written in the defaults.
  for (const auto& c : cases) EXPECT_EQ(kBuiltinStrings[c.position].text, c.text) << c.position;
  EXPECT_TRUE(kBuiltinStrings[STR_KORVOHELP].text.ends_with("/fhelp.htm"));
  EXPECT_TRUE(kBuiltinStrings[STR_DOWNLOADURL].text.starts_with("http://"));
}

TEST(StringTable, TextAndTextByKey) {
  StringTable& table = Strings();
  ResetStringTable(table);
  EXPECT_EQ(Text(STR_W_LOG), "Log Viewer");
  EXPECT_EQ(TextByKey("str_w_log"), "Log Viewer");
  EXPECT_EQ(TextByKey("STR_W_Log"), "Log Viewer");
  // An unknown key gives position -1, which TableText turns into the empty text.
  EXPECT_EQ(TextByKey("STR_NOSUCHKEY"), "");
  EXPECT_EQ(Text(-1), "");
  EXPECT_EQ(Text(kStringTableCapacity), "");
  EXPECT_EQ(LanguageCodePage(), 1252);
  EXPECT_FALSE(RightToLeftMode());
}

TEST(StringTable, AddedKeysStopAtCapacity) {
  StringTable table;
  ResetStringTable(table);
  // STR_YES already exists, and the comparison ignores case, so this gives -2.
  EXPECT_EQ(AddStringKey(table, "str_yes", "x"), -2);
  int added = 0;
  // Adds keys until AddStringKey returns a negative value; with 292 built-ins and a capacity of
  // 2000 that is 1708 keys.
  for (int i = 0; AddStringKey(table, "STR_EXTRA" + std::to_string(i), "t") >= 0; ++i) ++added;
  EXPECT_EQ(added, kStringTableCapacity - kBuiltinStringCount);
  EXPECT_EQ(table.keys.size(), static_cast<std::size_t>(kStringTableCapacity));
  // The first added key takes the position just after the built-ins.
  EXPECT_EQ(FindStringKey(table, "str_extra0"), kBuiltinStringCount);
}

TEST(StringTable, FormatTextTakesTypedArguments) {
  ResetStringTable(Strings());
  EXPECT_EQ(FormatText(STR_TALKINGTIME, 3, 7), "Talking 3:07");
  EXPECT_EQ(FormatText(STR_ACCEPTFILES, 2u, 10u), "Accept 2 files (10 kbytes)?");
  // substr(100) skips the long fixed part and keeps only the tail where the arguments land.
  EXPECT_EQ(FormatText(STR_PSDISC, "10.0.0.1", 4000).substr(100), "at 10.0.0.1:4000");
  EXPECT_EQ(FormatText(STR_CONNECTEDTO, std::string("Anna")), "Connected to {Anna}");
  EXPECT_EQ(FormatText(STR_MOREMISSEDCALLS, 3, "01/02/2024 10:00", "Voice"),
            "I have called you 3 times. Last call was on 01/02/2024 10:00 (Voice).");
  // Too few arguments leave the placeholders empty instead of reading junk.
  EXPECT_EQ(FormatText(STR_CALLREFUSED2, "Anna"), "The party Anna did not accept the call and left this message:\n");
}

TEST(TextFormat, FormatTemplateCases) {
  const struct {
    const char* format;
    std::vector<FormatArg> args;
    std::string expected;
  } cases[] = {
      {"100%%", {}, "100%"},
      {"%%s %s", {"x"}, "%s x"},
      {"[%5s][%-4s]", {"ab", "cd"}, "[   ab][cd  ]"},
      {"%.2s", {"abcdef"}, "ab"},
      {"%+d %05d %x %X %o %#x", {5, -42, 255u, 255u, 8u, 255u}, "+5 -0042 ff FF 10 0xff"},
      {"%ld|%lu|%lld", {-1L, 2UL, 3LL}, "-1|2|3"},
      {"%c%c", {'o', 107}, "ok"},
      {"%n %p %", {1, 2}, "%n %p %"},  // never a pointer, never a write
      {"%d", {"text"}, "text"},        // a text stays a text
      {"%s", {42}, "42"},              // a number becomes its digits
      {"%s and %s", {"one"}, "one and "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTemplate(c.format, std::span<const FormatArg>(c.args)), c.expected) << c.format;
  }
}

TEST(TextFormat, HugeWidthsAreClamped) {
  // Each width and precision is clamped to kMaxPlaceholderWidth, so the output stays bounded and
  // still ends with the last argument.
  std::string out = FormatTemplate("%999999999d|%99999999999999999999s|%.999999999d", {1, "x", 2});
  EXPECT_LT(out.size(), 3u * (kMaxPlaceholderWidth + 2));
  EXPECT_EQ(out.back(), '2');
}

TEST(TextFormat, PlaceholderSignatures) {
  const struct {
    const char* text;
    const char* signature;
    bool matches;
  } cases[] = {
      {"Talking %d:%02d", "dd", true},
      {"Talking %s", "dd", false},
      {"%d %s", "sd", false},  // order matters
      {"{%s} Ringing", "b", true},
      {"%s Ringing", "b", false},
      {"{%s} Ringing", "s", false},
      {"100%% sure", "", true},
      {"%u files", "u", true},
      {"%x files", "u", true},
      {"%i", "d", true},
      {"%n", "", false},
      {"%*d", "d", false},
      {"trailing %", "", false},
      {"Your number is\n", "|s", true},
      {"Your number is %s", "|s", true},
      {"Your number is %d", "|s", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaceholdersMatch(c.text, c.signature), c.matches) << c.text;
  // SamePlaceholders compares two texts by kind and order: %d and %i agree, swapped kinds do not,
  // and %n never agrees.
  EXPECT_TRUE(SamePlaceholders("at %s:%d", "bei %s:%i"));
  EXPECT_FALSE(SamePlaceholders("at %s:%d", "bei %d:%s"));
  EXPECT_FALSE(SamePlaceholders("%n", "%n"));
}

TEST(StringTable, EveryDefaultTakesItsDeclaredPlaceholders) {
  for (const BuiltinString& entry : kBuiltinStrings) {
    EXPECT_TRUE(PlaceholdersMatch(entry.text, entry.placeholders)) << entry.key;
  }
}

TEST(StringTable, CallStateNamesFollowTheTable) {
  StringTable table;
  ResetStringTable(table);
  // Changing a table text shows in the names, which are read from the table and not from the
  // built-in list.
  table.texts[STR_IDLESTATE] = "Inattivo";
  auto names = CallStateNames(table);
  EXPECT_EQ(names[0], "Inattivo");
  EXPECT_EQ(names[4], "Waiting for {%s}");
  // Names are indexed from STR_IDLESTATE, so index 14 is STR_TRANSFERRING, the last of the 15.
  EXPECT_EQ(names[10], "Invalid state");
  EXPECT_EQ(names[13], "Anonymous");
  EXPECT_EQ(names[14], "{%s} Transferring");
}

TEST(StringTable, DecimalValueOfSettings) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"177", 177}, {" 1251", 1251}, {"-3", -3}, {"12abc", 12}, {"abc", 0}, {"", 0},
               {"99999999999999999999", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(DecimalValue(c.text), c.value) << c.text;
}

TEST(CodePage, ConvertsThroughIconv) {
  EXPECT_EQ(CodePageCharsetName(1251), "CP1251");
  EXPECT_EQ(CodePageCharsetName(65001), "UTF-8");
  // Code page 0 has no iconv name, so the result is empty.
  EXPECT_EQ(CodePageCharsetName(0), "");
  EXPECT_EQ(CodePageToUtf8("\xC4\xE0", 1251), "Да");
  EXPECT_EQ(Utf8ToCodePage("כן", 1255), "\xEB\xEF");
  EXPECT_EQ(CodePageToWide("S\xEC", 1252), L"Sì");
  EXPECT_EQ(WideToCodePage(L"Нет", 1251), "\xCD\xE5\xF2");
  std::string out;
  // An unknown target or source code page returns -1.
  EXPECT_EQ(ConvertCodePage("abc", 1251, 99999, &out), -1);
  EXPECT_EQ(ConvertCodePage("abc", 424242, 1252, &out), -1);
  // An unknown code page still gives text safe to show.
  EXPECT_EQ(CodePageToUtf8("a\xE9z", 424242), "a?z");
}

TEST(CodePage, ReplacesWhatCannotBeConverted) {
  std::string out;
  // A character the target lacks, and a broken UTF-8 sequence.
  EXPECT_EQ(ConvertCodePage("a\xE4\xB8\xAD" "b\xC3", kCodePageUtf8, 1251, &out), 2);
  EXPECT_EQ(out, "a?b?");
  // A byte with no meaning in the source code page counts as 1 replacement, and a UTF-8 target
  // receives the three replacement bytes checked below.
  EXPECT_EQ(ConvertCodePage("\x98", 1251, kCodePageUtf8, &out), 1);  // unassigned in 1251
  EXPECT_EQ(out, "\xEF\xBF\xBD");
}

}  // namespace
