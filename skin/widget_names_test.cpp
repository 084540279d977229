/*
 * Checks the skin's name tables. Section indexes follow one fixed order of names. Control ids are
 * positions within their section. Lookups go both ways, ignore case, and give -1 or an empty name
 * for anything unknown or out of range.
 */
#include "skin/widget_names.h"

#include <gtest/gtest.h>

namespace {

TEST(WidgetNames, SectionsInTableOrder) {
  // The names are in the order the section indexes take, so position i here must be section i; a
  // new section's name must go in at its matching place.
  const char* order[] = {"TEXT",     "EDIT",         "VSCROLLER",   "VSCROLLER2", "DROPLIST",  "DROPTREE",
                         "BTN",      "BMP",          "LISTBOX",     "TOOLTIP",    "MAIN",      "CLOSEDMAIN",
                         "VIDEO",    "VIDEOMSG",     "VIDEOPLAYER", "CHAT",       "SMS",       "POPUP",
                         "FRAME",    "DIALOGBOX",    "PREFS",       "SECURITY",   "SOUNDS",    "ADVANCED",
                         "CALLMGMT", "ADDRBOOK",     "FILETRANSFER", "FILEBROWSER", "VOICERECPLAY", "LOGON",
                         "CALLTRANSFER", "AB",       "LOGVIEW",     "WORLDTIME",  "KSEARCH",   "ATW",
                         "ABOUT",    "UPDATE",       "DEBUG",       "QUALITY"};
  // This stops the loop below from reading past the list or skipping names when the list and the
  // table differ in length.
  ASSERT_EQ(static_cast<int>(std::size(order)), SECTION_COUNT);
  for (int i = 0; i < SECTION_COUNT; ++i) {
    EXPECT_EQ(SectionName(i), order[i]);
    EXPECT_EQ(FindSectionByName(order[i]), i);
  }
  EXPECT_EQ(kDefaultsSectionCount, 10);
  // Lookup ignores case but not spelling: a mixed-case name finds the section, and a misspelt one
  // gives -1.
  EXPECT_EQ(FindSectionByName("addrBook"), SECTION_ADDRBOOK);
  EXPECT_EQ(FindSectionByName("ADDRBOK"), -1);
  EXPECT_EQ(FindSectionByName(""), -1);
  // Indexes past either end give an empty name rather than failing.
  EXPECT_EQ(SectionName(SECTION_COUNT), "");
  EXPECT_EQ(SectionName(-1), "");
}

TEST(WidgetNames, ControlIdsArePositionsInTheirSection) {
  struct Case {
    int section;
    int id;
    int expected;
    const char* name;
  };
  // Each case ties an enum value to its position and to its table name, so renumbering a control
  // fails here; MAIN_0 to MAIN_9 are 1 to 10, right after BODY at 0.
  const Case cases[] = {
      {SECTION_ADDRBOOK, ADDRBOOK_LIST, 14, "LIST"},
      {SECTION_MAIN, MAIN_BODY, 0, "BODY"},
      {SECTION_MAIN, MAIN_0, 1, "0"},
      {SECTION_MAIN, MAIN_9, 10, "9"},
      {SECTION_MAIN, MAIN_SEND, 16, "SEND"},
      {SECTION_MAIN, MAIN_CONQ_5, 83, "CONQ_5"},
      {SECTION_MAIN, MAIN_GATEWAY, 100, "GATEWAY"},
      {SECTION_PREFS, PREFS_KORVONUMBER, 19, "KORVONUMBER"},
      {SECTION_PREFS, PREFS_RINGTONE, 21, "RINGTONE"},
      {SECTION_PREFS, PREFS_ABOUT, 30, "ABOUT"},
      {SECTION_PREFS, PREFS_UPDATE, 32, "UPDATE"},
      {SECTION_PREFS, PREFS_MORESKINS, 35, "MORESKINS"},
      {SECTION_CALLMGMT, CALLMGMT_CANCEL, 2, "CANCEL"},
      {SECTION_AB, AB_MYDETAILS, AB_CONTROL_COUNT - 1, "MYDETAILS"},
      {SECTION_UPDATE, UPDATE_MUSTUPDATETEXT, 8, "MUSTUPDATETEXT"},
      {SECTION_TOOLTIP, TOOLTIP_FONT, 2, "FONT"},
  };
  for (const Case& c : cases) {
    // The name goes into the failure message so it is clear which case broke.
    EXPECT_EQ(c.id, c.expected) << c.name;
    EXPECT_EQ(ControlName(c.section, c.id), c.name);
    EXPECT_EQ(FindControlByName(c.section, c.name), c.id) << c.name;
  }
  // MAIN_GATEWAY at 100 is the last MAIN control, so the count is 101.
  EXPECT_EQ(MAIN_CONTROL_COUNT, 101);
  EXPECT_EQ(SectionControlCount(SECTION_MAIN), 101);
  EXPECT_EQ(SectionControlCount(SECTION_LOGON), 5);
  // A section index past the end has no controls.
  EXPECT_EQ(SectionControlCount(SECTION_COUNT), 0);
  EXPECT_EQ(FindControlByName(SECTION_MAIN, "send"), MAIN_SEND);
  // Names are looked up only within the given section: SEND exists in MAIN but not in LOGON.
  EXPECT_EQ(FindControlByName(SECTION_LOGON, "SEND"), -1);
  EXPECT_EQ(ControlName(SECTION_LOGON, LOGON_CONTROL_COUNT), "");
}

TEST(WidgetNames, UnusedPreferencesPositionHasNoName) {
  // Position 20 of PREFS sits between KORVONUMBER (19) and RINGTONE (21). It has an enum value but
  // no name, so neither an empty name nor the enum's own spelling finds it.
  EXPECT_EQ(PREFS_UNUSED_20, 20);
  EXPECT_EQ(ControlName(SECTION_PREFS, 20), "");
  EXPECT_EQ(FindControlByName(SECTION_PREFS, ""), -1);
  EXPECT_EQ(FindControlByName(SECTION_PREFS, "UNUSED_20"), -1);
}

}  // namespace
