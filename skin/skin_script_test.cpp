/*
 * Tests the skin script reader by writing bitmaps, icons and script text into a private temporary
 * folder, running RunSkinScript through the fixture into a WidgetTable, and reading widgets back
 * with FindControlWidget and SectionWidgetSpan. SetUp makes the folder and points the context at
 * it, and TearDown removes the tree, so each test starts from an empty skin folder. The fixture
 * passes the same table and error object to every Run, so each test reads the results of one call
 * before making the next. The last test drives ParseSkinScript on a real file, where results go to
 * the process-wide table and errors go to a reporter callback.
 */
#include "skin/skin_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "skin/bmp_image_test_util.h"
#include "skin/skin_package.h"

namespace fs = std::filesystem;

namespace {

// Each face colour differs in its first channel only, so reading one pixel tells which face bitmap
// a widget ended up holding.
constexpr BmpPixel kNormal{1, 0, 0};
constexpr BmpPixel kLit{2, 0, 0};
constexpr BmpPixel kPressed{3, 0, 0};
constexpr BmpPixel kChecked{4, 0, 0};
constexpr BmpPixel kDisabled{5, 0, 0};

// Parent folders are made first because the tests write into face subfolders that do not exist
// yet; binary mode keeps the bytes unchanged.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}
// Writes a solid w by h bitmap, so any pixel read back shows which file was loaded.
void WriteBmp(const fs::path& path, int w, int h, BmpPixel colour) {
  auto bytes = bmp_test::MakeSolid(w, h, colour);
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

class SkinScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before the body runs when the folder cannot be made, with 0
    // meaning success here.
    ASSERT_EQ(MakePrivateTempFolder(&folder_), 0);
    context_.skinFolder = folder_;
  }
  void TearDown() override { RemoveFolderTree(folder_); }

  // Returns 0 when the whole script is read and -2 when a line is refused, in which case error_
  // holds the line number, its text and the message.
  int Run(const std::string& script) { return RunSkinScript(script, context_, &table_, &error_); }
  // On a missing slot the EXPECT records the failure and a static default widget is returned, so
  // later checks run against empty values instead of dereferencing null.
  const WidgetDef& Control(int section, int control) {
    const WidgetDef* w = FindControlWidget(table_, section, control);
    EXPECT_NE(w, nullptr);
    static const WidgetDef none;
    return w ? *w : none;
  }
  std::span<const WidgetDef> Section(int section) { return SectionWidgetSpan(table_, section); }

  std::string folder_;
  SkinScriptContext context_;
  WidgetTable table_;
  SkinScriptError error_;
};

// The button's rect is its position plus the bitmap size: (300,4) with a 16 by 12 bitmap gives
// {300,4,316,16}. Everything after ';' is dropped, so use=OK and disabled never apply: flags stay
// 0 and the OK slot stays WT_EMPTY. The loop shows keywords match in either case.
TEST_F(SkinScriptTest, ButtonFillsItsControlSlotAndTheCommentIsIgnored) {
  WriteBmp(fs::path(folder_) / "Normal" / "close.bmp", 16, 12, kNormal);
  for (const char* keyword : {"BTN", "btn"}) {
    ASSERT_EQ(Run(std::string("WND ADDRBOOK\n") + keyword + " \"close\" (300,4) use=CLOSE ; use=OK disabled\n"), 0)
        << error_.message;
    const WidgetDef& close = Control(SECTION_ADDRBOOK, ADDRBOOK_CLOSE);
    EXPECT_EQ(ADDRBOOK_CLOSE, 1);
    EXPECT_EQ(close.type, WT_BTN) << keyword;
    EXPECT_EQ(close.rect, (SkinRect{300, 4, 316, 16}));
    EXPECT_EQ(close.width, 16);
    EXPECT_EQ(close.height, 12);
    EXPECT_EQ(close.flags, 0u);
    EXPECT_EQ(close.name, "CLOSE");
    EXPECT_EQ(Control(SECTION_ADDRBOOK, ADDRBOOK_OK).type, WT_EMPTY);
  }
}

// The ';' cuts the line even inside the quotes, so the text is "a" and hidden is never read,
// leaving the widget visible.
TEST_F(SkinScriptTest, CommentCutsAQuotedTextToo) {
  ASSERT_EQ(Run("WND MAIN\nTEXT (1,2,3,4) use=STATUS text=\"a;b\" hidden\n"), 0);
  const WidgetDef& status = Control(SECTION_MAIN, MAIN_STATUS);
  EXPECT_EQ(status.text, "a");
  EXPECT_TRUE(status.visible);
}

// Width and height are right minus left and bottom minus top: 110 - 10 = 100 and 40 - 20 = 20.
TEST_F(SkinScriptTest, NumberListsMustHaveTheExactForm) {
  ASSERT_EQ(Run("WND MAIN\nRECT (10,20,110,40) use=DISPLAY\n"), 0);
  const WidgetDef& display = Control(SECTION_MAIN, MAIN_DISPLAY);
  EXPECT_EQ(display.type, WT_RECT);
  EXPECT_EQ(display.rect, (SkinRect{10, 20, 110, 40}));
  EXPECT_EQ(display.width, 100);
  EXPECT_EQ(display.height, 20);

  struct Case {
    const char* list;
    bool valid;
  };
  // Blanks are accepted before '(' and after '(' or a comma, and a leading sign is accepted; a
  // blank before a comma or ')', a missing bracket, an empty or non-numeric entry, or any count
  // other than four is refused.
  const Case cases[] = {
      {"(10,20,110,40)", true},      {"  ( 10, 20,110,\t40)", true}, {"(-5,+3,0,0)", true},
      {"(10 ,20,110,40)", false},    {"(10,20,110)", false},         {"(10,20,110,40,50)", false},
      {"10,20,110,40)", false},      {"(10,20,110,40", false},       {"(10,20,110,40 )", false},
      {"(a,2,3,4)", false},          {"(1,2,3,-)", false},           {"(1,2,,3,4)", false},
  };
  for (const Case& c : cases) {
    const std::string line = std::string("RECT ") + c.list;
    EXPECT_EQ(Run("WND MAIN\n" + line + "\n"), c.valid ? 0 : -2) << c.list;
    if (!c.valid) {
      EXPECT_EQ(error_.message, "Error in line 2 of the skin script:\n" + line) << c.list;
    }
  }
}

// Numbers past the limit are clamped instead of overflowing, so the width is kSkinNumberLimit -
// (-kSkinNumberLimit), twice the limit.
TEST_F(SkinScriptTest, HugeNumbersAreHeldInRange) {
  ASSERT_EQ(Run("WND MAIN\nRECT (-99999999999999999999,0,99999999999999999999,1) use=DISPLAY\n"), 0);
  const WidgetDef& display = Control(SECTION_MAIN, MAIN_DISPLAY);
  EXPECT_EQ(display.rect.left, -kSkinNumberLimit);
  EXPECT_EQ(display.width, 2 * kSkinNumberLimit);
}

TEST_F(SkinScriptTest, MisspeltSectionStopsTheScriptWithItsLine) {
  // Reading stops at the first refused line; lineText holds the line up to its ';', trailing blank
  // included.
  EXPECT_EQ(Run("; skin\nWND MAIN\nWND ADDRBOK ; typo\nWND LOGON\n"), -2);
  EXPECT_EQ(error_.line, 3);
  EXPECT_EQ(error_.lineText, "WND ADDRBOK ");
  EXPECT_EQ(error_.message, "Error in line 3 of the skin script:\nWND ADDRBOK ");
  EXPECT_EQ(SkinScriptErrorMessage(7, "x"), "Error in line 7 of the skin script:\nx");
  // What was read before the error stays, closed by an end marker.
  EXPECT_EQ(static_cast<int>(Section(SECTION_MAIN).size()), MAIN_CONTROL_COUNT);
  // LOGON follows the refused line, so it is never defined and its span is empty.
  EXPECT_EQ(Section(SECTION_LOGON).size(), 0u);
}

TEST_F(SkinScriptTest, MalformedPositionalArgumentsAreErrors) {
  const char* lines[] = {
      "BTN close (1,2)",          // missing quote
      "BTN \"close\"",            // missing list
      "BMP \"x\" (1,2,3)",        // wrong count
      "FONT \"Tahoma\" 8",        // missing comma
      "FONT \"Tahoma\", x8",      // bad style
      "FONT \"Tahoma\",",         // missing size
      "FILLRECT (1,2,3,4)",       // missing colour
      "VBAR \"bar\" (1,2)",       // wrong count
      "FRAMEBMP \"t\"",           // missing list
      "WND",                      // no section
      "COLOR (1,2,3",             // missing ")"
  };
  for (const char* line : lines) {
    // Each bad line comes right after "WND MAIN", so the reported line is always 2.
    EXPECT_EQ(Run(std::string("WND MAIN\n") + line + "\n"), -2) << line;
    EXPECT_EQ(error_.line, 2) << line;
  }
}

TEST_F(SkinScriptTest, UnknownWordsAreNotErrors) {
  // Unknown keywords, blank and numeric lines are skipped, and an unknown use= name makes the
  // widget decoration appended after the control slots with WF_UNNAMED. An unknown word inside the
  // attribute list ends the list, so use=SEND after "bogus" is lost.
  EXPECT_EQ(Run("WND MAIN\nFOO bar\n\n   \n123\nRECT (1,1,2,2) use=NOSUCH\nRECT (1,1,2,2) bogus use=SEND\n"), 0);
  auto section = Section(SECTION_MAIN);
  ASSERT_EQ(static_cast<int>(section.size()), MAIN_CONTROL_COUNT + 2);
  EXPECT_EQ(section[MAIN_SEND].type, WT_EMPTY);  // "bogus" stopped the list before use=SEND
  EXPECT_TRUE(section[MAIN_CONTROL_COUNT].flags & WF_UNNAMED);
  EXPECT_TRUE(section[MAIN_CONTROL_COUNT + 1].flags & WF_UNNAMED);
}

// The cases give the face fallbacks: Lit, Pressed and Disabled fall back to Normal, and Checked
// falls back to Pressed when that exists (case NP) and otherwise to Normal (case NL). Every face
// is filled whenever Normal exists.
TEST_F(SkinScriptTest, ButtonFacesFallBack) {
  struct Case {
    const char* present;  // N L P C D
    BmpPixel lit, pressed, checked, disabled;
  };
  const Case cases[] = {
      {"N", kNormal, kNormal, kNormal, kNormal},
      {"NP", kNormal, kPressed, kPressed, kNormal},
      {"NL", kLit, kLit, kNormal, kNormal},
      {"NLPCD", kLit, kPressed, kChecked, kDisabled},
      {"ND", kNormal, kNormal, kNormal, kDisabled},
  };
  const struct {
    char letter;
    const char* folder;
    BmpPixel colour;
  } faces[] = {{'N', "Normal", kNormal},
               {'L', "Lit", kLit},
               {'P', "Pressed", kPressed},
               {'C', "Checked", kChecked},
               {'D', "Disabled", kDisabled}};
  for (const Case& c : cases) {
    // The folder is rebuilt for each case so that bitmaps from an earlier case cannot supply a
    // face.
    RemoveFolderTree(folder_);
    fs::create_directories(folder_);
    for (const auto& f : faces) {
      if (std::string(c.present).find(f.letter) != std::string::npos)
        WriteBmp(fs::path(folder_) / f.folder / "b.bmp", 2, 2, f.colour);
    }
    ASSERT_EQ(Run("WND MAIN\nBTN \"b\" (0,0) use=SEND\n"), 0);
    const WidgetDef& send = Control(SECTION_MAIN, MAIN_SEND);
    for (const SkinImage& face : send.faces) ASSERT_NE(face, nullptr) << c.present;
    EXPECT_EQ(send.faces[FACE_NORMAL]->pixel(0, 0), kNormal) << c.present;
    EXPECT_EQ(send.faces[FACE_LIT]->pixel(0, 0), c.lit) << c.present;
    EXPECT_EQ(send.faces[FACE_PRESSED]->pixel(0, 0), c.pressed) << c.present;
    EXPECT_EQ(send.faces[FACE_CHECKED]->pixel(0, 0), c.checked) << c.present;
    EXPECT_EQ(send.faces[FACE_DISABLED]->pixel(0, 0), c.disabled) << c.present;
  }
}

TEST_F(SkinScriptTest, TitlePieceInactiveFaceFallsBackToActive) {
  // Title pieces load from Frame/Active and Frame/Inactive; "t" has only an active bitmap and "u"
  // has both.
  WriteBmp(fs::path(folder_) / "Frame" / "Active" / "t.bmp", 30, 8, kNormal);
  WriteBmp(fs::path(folder_) / "Frame" / "Active" / "u.bmp", 30, 8, kNormal);
  WriteBmp(fs::path(folder_) / "Frame" / "Inactive" / "u.bmp", 30, 8, kLit);
  ASSERT_EQ(Run("WND CHAT\nFRAMEBMP \"t\" (5,6)\nFRAMEBMP \"u\" (0,0)\n"), 0);
  auto section = Section(SECTION_CHAT);
  ASSERT_EQ(static_cast<int>(section.size()), CHAT_CONTROL_COUNT + 2);
  const WidgetDef& t = section[CHAT_CONTROL_COUNT];
  EXPECT_EQ(t.type, WT_FRAMEBMP);
  // A 30 by 8 piece placed at (5,6) covers {5,6,35,14}.
  EXPECT_EQ(t.rect, (SkinRect{5, 6, 35, 14}));
  // Without an inactive bitmap both faces hold the same image, so the pointers compare equal.
  EXPECT_EQ(t.faces[FACE_INACTIVE], t.faces[FACE_ACTIVE]);
  EXPECT_EQ(section[CHAT_CONTROL_COUNT + 1].faces[FACE_INACTIVE]->pixel(0, 0), kLit);
}

TEST_F(SkinScriptTest, MissingOrUnsafeBitmapNamesLeaveTheFaceEmpty) {
  // This bitmap really exists one level above the skin folder, so the empty face below shows the
  // "../" name was refused rather than not found.
  WriteBmp(fs::path(folder_).parent_path() / "General" / "escape.bmp", 2, 2, kNormal);
  WriteFile(fs::path(folder_) / "General" / "bad.bmp", "BMnot a bitmap");
  ASSERT_EQ(Run("WND MAIN\nBMP \"nothere\" (3,4) use=LOGO\nBMP \"../General/escape\" (0,0) use=EN\n"
                "BMP \"bad\" (0,0) use=HELP\nBMP \"/etc/passwd\" (0,0) use=LOG\n"),
            0);
  // MAIN has no LOGO: the first widget is decoration.
  const WidgetDef& first = Section(SECTION_MAIN)[MAIN_CONTROL_COUNT];
  EXPECT_EQ(first.faces[FACE_NORMAL], nullptr);
  // A missing bitmap still yields a widget, with a zero-size rect at its position.
  EXPECT_EQ(first.rect, (SkinRect{3, 4, 3, 4}));
  // A name with "..", a file that is not a bitmap and an absolute path all leave a WT_BMP widget
  // with no face.
  for (int control : {MAIN_EN, MAIN_HELP, MAIN_LOG}) {
    EXPECT_EQ(Control(SECTION_MAIN, control).type, WT_BMP);
    EXPECT_EQ(Control(SECTION_MAIN, control).faces[FACE_NORMAL], nullptr) << control;
  }
}

TEST_F(SkinScriptTest, BitmapFoldersAndNamesMatchIgnoringCase) {
  // Folder and file name differ in case from the script's "logo" and the General folder it is
  // looked up in, yet the 7 pixel width shows the file was loaded.
  WriteBmp(fs::path(folder_) / "general" / "Logo.BMP", 7, 3, kNormal);
  ASSERT_EQ(Run("WND MAIN\nBMP \"logo\" (0,0) use=BACKGROUND\n"), 0);
  ASSERT_NE(Control(SECTION_MAIN, MAIN_BACKGROUND).faces[FACE_NORMAL], nullptr);
  EXPECT_EQ(Control(SECTION_MAIN, MAIN_BACKGROUND).width, 7);
}

TEST_F(SkinScriptTest, BodyTakesTheBodySlotOrBecomesDecoration) {
  // BKGND loads from the Frame folder and spans from the origin to the bitmap's size.
  WriteBmp(fs::path(folder_) / "Frame" / "main.bmp", 200, 100, kNormal);
  ASSERT_EQ(Run("WND MAIN\nBKGND \"main\"\nWND ADDRBOOK\nBKGND \"main\"\n"), 0);
  const WidgetDef& body = Control(SECTION_MAIN, MAIN_BODY);
  EXPECT_EQ(body.type, WT_BKGND);
  EXPECT_EQ(body.rect, (SkinRect{0, 0, 200, 100}));
  auto book = Section(SECTION_ADDRBOOK);
  ASSERT_EQ(static_cast<int>(book.size()), ADDRBOOK_CONTROL_COUNT + 1);
  // ADDRBOOK has no body slot, so the same line there becomes one decoration after its slots.
  EXPECT_EQ(book.back().type, WT_BKGND);
  EXPECT_TRUE(book.back().flags & WF_UNNAMED);
}

TEST_F(SkinScriptTest, SectionLayoutAndRedefinition) {
  ASSERT_EQ(Run("RECT (0,0,1,1)\nWND LOGON\nRECT (0,0,5,5) use=SIZE\nRECT (0,0,1,1)\n"
                "WIDGET logon\nRECT (0,0,9,9) use=size\n"),
            0);
  // The table begins with the empty section; undefined sections are it.
  EXPECT_EQ(table_.defs[0].type, WT_END);
  // MAIN is never defined here, so its start points at the shared empty section in defs[0], as do
  // the out-of-range indexes -1 and SECTION_COUNT.
  EXPECT_EQ(SectionWidgets(table_, SECTION_MAIN), &table_.defs[0]);
  EXPECT_EQ(SectionWidgets(table_, -1), &table_.defs[0]);
  EXPECT_EQ(SectionWidgets(table_, SECTION_COUNT), &table_.defs[0]);
  EXPECT_EQ(FindControlWidget(table_, SECTION_MAIN, MAIN_SEND), nullptr);
  EXPECT_EQ(FindControlWidget(table_, SECTION_LOGON, LOGON_CONTROL_COUNT), nullptr);
  // The last definition of LOGON counts, and has no decoration.
  auto logon = Section(SECTION_LOGON);
  ASSERT_EQ(static_cast<int>(logon.size()), LOGON_CONTROL_COUNT);
  EXPECT_EQ(logon[LOGON_SIZE].width, 9);
  EXPECT_EQ(logon.data()[logon.size()].type, WT_END);
  // The widget before any section went nowhere: first LOGON (5 slots, one
  // decoration, end) then the second.
  EXPECT_EQ(table_.sectionStart[SECTION_LOGON], 1 + LOGON_CONTROL_COUNT + 2);
  // Continuing the example, the second LOGON adds 5 slots and its end, so fill is 8 + 6 = 14, the
  // same as 1 + 2 * 6 + 1.
  EXPECT_EQ(table_.fill, 1 + 2 * (LOGON_CONTROL_COUNT + 1) + 1);
}

TEST_F(SkinScriptTest, AttributesAndFlags) {
  StringTable strings;
  ResetStringTable(strings);
  strings.texts[STR_YES] = "Si";
  strings.texts[STR_NO] = "No way";
  context_.strings = &strings;
  // The context's charset is copied into every font the script declares, as the SkinFont values
  // below show.
  context_.charset = 204;
  WriteBmp(fs::path(folder_) / "General" / "back.bmp", 11, 13, kNormal);
  ASSERT_EQ(Run("WND CHAT\n"
                "EDIT (1,2,3,4) USE=INPUT multiline RTF parentcr parentlf readonly disabled checkbox radio "
                "earlynotify colorized password autohscroll ownerdraw ownerdrawstrings extendedsel dontcreate "
                "numeric transparent sort\n"
                "EDIT (1,2,3,4) use=LIST readonly editable hidden font = \"Arial\", b12 color=(300,2,3) "
                "text=\"hi there\" tooltip=str_no string=STR_YES bkg=\"back\"\n"
                "BTN \"x\" (0,0) lclick=SEND rclick=CALL font=\"Tahoma\",i9\n"
                "BTN \"x\" (0,0) use=VIDEO rclick=NOSUCH\n"
                "RECT (0,0,1,1) use=SIZE font=\"Broken\" color=(1,2) text=\"never\"\n"),
            0);
  const WidgetDef& input = Control(SECTION_CHAT, CHAT_INPUT);
  // Every listed word sets its own flag; use= matches in upper case too.
  EXPECT_EQ(input.flags, WF_MULTILINE | WF_RTF | WF_PARENTCR | WF_PARENTLF | WF_READONLY | WF_DISABLED |
                             WF_CHECKBOX | WF_RADIO | WF_EARLYNOTIFY | WF_COLORIZED | WF_PASSWORD |
                             WF_AUTOHSCROLL | WF_OWNERDRAW | WF_OWNERDRAWSTRINGS | WF_EXTENDEDSEL |
                             WF_DONTCREATE | WF_NUMERIC | WF_TRANSPARENT | WF_SORT);
  const WidgetDef& list = Control(SECTION_CHAT, CHAT_LIST);
  // "editable" after "readonly" leaves flags at 0, and "hidden" clears visible rather than setting
  // a flag.
  EXPECT_EQ(list.flags, 0u);
  EXPECT_FALSE(list.visible);
  EXPECT_TRUE(list.hasFont);
  // A "b" before the size gives weight 700 and the height is the size negated: b12 becomes -12.
  EXPECT_EQ(list.font, (SkinFont{"Arial", -12, 700, false, 204}));
  EXPECT_TRUE(list.hasColor);
  EXPECT_EQ(list.color, MakeSkinColor(300 & 0xFF, 2, 3));
  // Only the low byte of each component is kept: 300 & 0xFF = 0x2C in the lowest byte, then 2 and
  // 3, with 0x02 in the top byte.
  EXPECT_EQ(list.color, 0x0203022Cu);
  // string=STR_YES overrides text="hi there", and both string= and tooltip= look keys up ignoring
  // case.
  EXPECT_EQ(list.text, "Si");
  EXPECT_EQ(list.tooltip, "No way");
  ASSERT_NE(list.background, nullptr);
  EXPECT_EQ(list.backgroundWidth, 11);
  EXPECT_EQ(list.backgroundHeight, 13);
  const WidgetDef& send = Control(SECTION_CHAT, CHAT_SEND);
  EXPECT_EQ(send.rclickId, CHAT_CALL);
  EXPECT_EQ(send.font, (SkinFont{"Tahoma", -9, 400, true, 204}));
  // An unknown control name for rclick leaves rclickId at 0.
  EXPECT_EQ(Control(SECTION_CHAT, CHAT_VIDEO).rclickId, 0);
  // A malformed value stops the list: the font is kept, nothing after it.
  const WidgetDef& size = Control(SECTION_CHAT, CHAT_SIZE);
  // The font value without a comma and size ends the list, so hasFont stays false and the colour
  // and text after it are not applied.
  EXPECT_FALSE(size.hasFont);
  EXPECT_FALSE(size.hasColor);
  EXPECT_EQ(size.text, "");
}

TEST_F(SkinScriptTest, FontLines) {
  // Blanks around the comma are allowed, a plain size gives weight 400, "b" gives 700 and "i" sets
  // italic; the charset is 0 because this context leaves it unset.
  ASSERT_EQ(Run("WND MAIN\nFONT \"Tahoma\", 8 use=SMALLFONT\nFONT \"Arial Black\" ,  b20 use=BIGFONT\n"
                "FONT \"Verdana\",i10 use=MEDIUMFONT\n"),
            0);
  EXPECT_EQ(Control(SECTION_MAIN, MAIN_SMALLFONT).type, WT_FONT);
  EXPECT_EQ(Control(SECTION_MAIN, MAIN_SMALLFONT).font, (SkinFont{"Tahoma", -8, 400, false, 0}));
  EXPECT_EQ(Control(SECTION_MAIN, MAIN_BIGFONT).font, (SkinFont{"Arial Black", -20, 700, false, 0}));
  EXPECT_EQ(Control(SECTION_MAIN, MAIN_MEDIUMFONT).font, (SkinFont{"Verdana", -10, 400, true, 0}));
}

TEST_F(SkinScriptTest, ColoursDefaultFromTheClassSections) {
  // The BTN and EDIT sections only define default colours that later widgets of those classes pick
  // up.
  ASSERT_EQ(Run("WND BTN\nCOLOR (10,20,30) use=DEFAULTTEXTCOLOR\n"
                "WND EDIT\nCOLOR (1,1,1) use=TEXTCOLOR\nCOLOR (9,8,7) use=DEFAULTOUTLINECOLOR\n"
                "WND MAIN\nBTN \"a\" (0,0) use=SEND\nBTN \"a\" (0,0) use=END color=(5,5,5)\n"
                "EDIT (0,0,1,1) use=NUMBER\nEDIT (0,0,1,1) use=PARTIES outline\n"
                "RECT (0,0,1,1) use=DISPLAY outline\nRECT (0,0,1,1) use=STATUS\n"
                "TEXT (0,0,1,1) use=DATETIME\n"),
            0);
  struct Case {
    int control;
    bool hasColor;
    std::uint32_t color;
  };
  const Case cases[] = {
      {MAIN_SEND, true, MakeSkinColor(10, 20, 30)}, {MAIN_END, true, MakeSkinColor(5, 5, 5)},
      {MAIN_NUMBER, true, MakeSkinColor(1, 1, 1)},  {MAIN_PARTIES, true, MakeSkinColor(9, 8, 7)},
      {MAIN_DISPLAY, true, MakeSkinColor(9, 8, 7)}, {MAIN_STATUS, false, 0},
      {MAIN_DATETIME, false, 0},  // TEXT_DEFAULTTEXTCOLOR was not given
  };
  for (const Case& c : cases) {
    const WidgetDef& w = Control(SECTION_MAIN, c.control);
    EXPECT_EQ(w.hasColor, c.hasColor) << c.control;
    EXPECT_EQ(w.color, c.color) << c.control;
  }
  // Components go from the low byte upward, with 0x02 in the top byte: 10 = 0x0A, 20 = 0x14, 30 =
  // 0x1E.
  EXPECT_EQ(MakeSkinColor(10, 20, 30), 0x021E140Au);
}

TEST_F(SkinScriptTest, RightToLeftOnlyInRightToLeftMode) {
  const std::string script =
      "WND MAIN\nRECT (0,0,1,1) use=SEND rtl\nRECT (0,0,1,1) use=END ltr\nRTL ON\nRECT (0,0,1,1) use=CHAT\n"
      "RTL OFF\nRECT (0,0,1,1) use=PREFS\nRTL ON\nWND ADDRBOOK\nRECT (0,0,1,1) use=SIZE\n";
  struct Case {
    bool mode;
    std::uint32_t send, end, chat, prefs, bookSize;
  };
  // Without right-to-left mode rtl, ltr and RTL lines do nothing. With it, rtl and ltr set their
  // flags, RTL ON marks later widgets until RTL OFF, and the ADDRBOOK slot stays 0 although RTL ON
  // came before its WND line.
  const Case cases[] = {
      {false, 0, 0, 0, 0, 0},
      {true, WF_RTL, WF_LTR, WF_RTL, 0, 0},
  };
  for (const Case& c : cases) {
    context_.rightToLeft = c.mode;
    ASSERT_EQ(Run(script), 0) << error_.message;
    EXPECT_EQ(Control(SECTION_MAIN, MAIN_SEND).flags, c.send) << c.mode;
    EXPECT_EQ(Control(SECTION_MAIN, MAIN_END).flags, c.end) << c.mode;
    EXPECT_EQ(Control(SECTION_MAIN, MAIN_CHAT).flags, c.chat) << c.mode;
    EXPECT_EQ(Control(SECTION_MAIN, MAIN_PREFS).flags, c.prefs) << c.mode;
    EXPECT_EQ(Control(SECTION_ADDRBOOK, ADDRBOOK_SIZE).flags, c.bookSize) << c.mode;
  }
  // A bad RTL argument is an error only where RTL lines are honoured.
  context_.rightToLeft = false;
  // The bad argument passes when RTL lines are ignored and fails the script when they are
  // honoured.
  EXPECT_EQ(Run("WND MAIN\nRTL maybe\n"), 0);
  context_.rightToLeft = true;
  EXPECT_EQ(Run("WND MAIN\nRTL maybe\n"), -2);
}

TEST_F(SkinScriptTest, TypesOfEveryKeyword) {
  ASSERT_EQ(Run("WND MAIN\n"
                "FRAME \"f\"\nCOLOR (1,2,3)\nVSCROLLER (0,0,1,1)\nFILLRECT (0,0,1,1) (1,2,3)\n"
                "OUTLINE (0,0,1,1)(4,5,6)\nEDIT (0,0,1,1)\nVBAR \"v\" (0,0,1,1)\nDROPLIST (0,0,1,1)\n"
                "TEXT (0,0,1,1)\nICON \"i\"\nLISTBOX (0,0,1,1)\nVSCROLLER2 (0,0,1,1)\nHBAR \"h\" (0,0,1,1)\n"
                "DROPTREE (0,0,1,1)\nFRAMEBMP \"t\" (0,0)\nBMP \"b\" (0,0)\nRECT (0,0,1,1)\nBTN \"x\" (0,0)\n"),
            0);
  // VSCROLLER2 yields the VSCROLLER type and is told apart by WF_SCROLLER2, checked for slots 11
  // and 2 below.
  const int expected[] = {WT_FRAME,  WT_COLOR,   WT_VSCROLLER, WT_FILLRECT, WT_OUTLINE,   WT_EDIT,
                          WT_VBAR,   WT_DROPLIST, WT_TEXT,     WT_ICON,     WT_LISTBOX,   WT_VSCROLLER,
                          WT_HBAR,   WT_DROPTREE, WT_FRAMEBMP, WT_BMP,      WT_RECT,      WT_BTN};
  auto section = Section(SECTION_MAIN).subspan(MAIN_CONTROL_COUNT);
  ASSERT_EQ(section.size(), std::size(expected));
  for (std::size_t i = 0; i < section.size(); ++i) {
    EXPECT_EQ(section[i].type, expected[i]) << i;
    EXPECT_TRUE(section[i].flags & WF_UNNAMED) << i;
  }
  EXPECT_EQ(section[11].flags & WF_SCROLLER2, WF_SCROLLER2);
  EXPECT_EQ(section[2].flags & WF_SCROLLER2, 0u);
  // COLOR keeps its list as the colour, and FILLRECT and OUTLINE take the second list, with or
  // without a blank between the lists.
  EXPECT_EQ(section[3].color, MakeSkinColor(1, 2, 3));
  EXPECT_EQ(section[4].color, MakeSkinColor(4, 5, 6));
}

TEST_F(SkinScriptTest, IconsAreKeptOnlyWhenWellFormed) {
  // Each test icon is a 6-byte header and one 16-byte entry; "good" adds 4 data bytes, making 26
  // bytes, while "short" adds 2 and is 24 bytes long.
  std::string icon("\0\0\1\0\1\0", 6);
  std::string entry(16, '\0');
  entry[0] = 16;
  entry[1] = 16;
  entry[8] = 4;   // size
  entry[12] = 22;  // offset
  WriteFile(fs::path(folder_) / "Icons" / "good.ico", icon + entry + "DATA");
  WriteFile(fs::path(folder_) / "Icons" / "short.ico", icon + entry + "DA");
  ASSERT_EQ(Run("WND MAIN\nICON \"good\" use=ICONONLINE\nICON \"short\" use=ICONOFFLINE\n"
                "ICON \"none\" use=ICONAWAY\n"),
            0);
  ASSERT_NE(Control(SECTION_MAIN, MAIN_ICONONLINE).icon, nullptr);
  // The kept icon holds the whole 26-byte file.
  EXPECT_EQ(Control(SECTION_MAIN, MAIN_ICONONLINE).icon->size(), 26u);
  EXPECT_EQ(Control(SECTION_MAIN, MAIN_ICONOFFLINE).icon, nullptr);
  // A missing icon file still yields a WT_ICON widget, with no icon data.
  EXPECT_EQ(Control(SECTION_MAIN, MAIN_ICONAWAY).type, WT_ICON);
}

TEST_F(SkinScriptTest, WindowsLineEndsAndLongLines) {
  // The '\r' before each '\n' is dropped, so the list still ends in ')'.
  ASSERT_EQ(Run("WND MAIN\r\nRECT (1,2,3,4) use=SEND\r\n"), 0);
  EXPECT_EQ(Control(SECTION_MAIN, MAIN_SEND).rect, (SkinRect{1, 2, 3, 4}));
  // Beyond 299 characters a line goes on as a further line of the same
  // number.
  const std::string longLine = std::string(kSkinLineMax, ' ') + "WND NOSUCH";
  EXPECT_EQ(Run("WND MAIN\n" + longLine + "\n"), -2);
  EXPECT_EQ(error_.line, 2);
  EXPECT_EQ(error_.lineText, "WND NOSUCH");
}

TEST_F(SkinScriptTest, TableIsNeverWrittenPastItsSize) {
  // Decoration: TEXT reserves 2 slots after the empty section; each
  // widget needs its own slot and room for the end marker.
  std::string script = "WND TEXT\n";
  // One RECT per table entry is more than can ever fit, so the script must fail.
  for (int i = 0; i < kWidgetTableSize; ++i) script += "RECT (0,0,1,1)\n";
  EXPECT_EQ(Run(script), -2);
  // The table holds 1 end for the empty section, TEXT_CONTROL_COUNT slots, the decorations and 1
  // end; with 2 slots, fitting is the size minus 4.
  const int fitting = kWidgetTableSize - 1 - TEXT_CONTROL_COUNT - 1;
  EXPECT_EQ(error_.line, 1 + fitting + 1);
  EXPECT_EQ(table_.fill, kWidgetTableSize);
  EXPECT_EQ(table_.defs.back().type, WT_END);
  EXPECT_EQ(static_cast<int>(Section(SECTION_TEXT).size()), TEXT_CONTROL_COUNT + fitting);

  // Sections: AB is large; the section that does not fit is refused whole.
  std::string sections;
  int lines = 0;
  // Stops at the first count whose sections, each its slots plus an end, reach the table size, so
  // the last WND AB cannot fit whole.
  while (lines * (AB_CONTROL_COUNT + 1) < kWidgetTableSize) {
    sections += "WND AB\n";
    ++lines;
  }
  EXPECT_EQ(Run(sections), -2);
  EXPECT_EQ(error_.line, lines);
  EXPECT_LE(table_.fill, kWidgetTableSize);
  // The last refused section leaves nothing behind: the entry before fill is still an end marker.
  EXPECT_EQ(table_.defs[table_.fill - 1].type, WT_END);
}

TEST(ParseSkinScript, ReadsAFileIntoTheGlobalTableAndReportsErrors) {
  std::string folder;
  ASSERT_EQ(MakePrivateTempFolder(&folder), 0);
  std::vector<std::string> reports;
  // The reporter receives a title and a message; the lambda joins them with '|' so one string
  // comparison checks both.
  SetSkinErrorReporter([&](const std::string& title, const std::string& message) {
    reports.push_back(title + "|" + message);
  });
  // A missing file returns -1, a readable one 0, and a refused line -2.
  EXPECT_EQ(ParseSkinScript(folder + "/none.txt"), -1);
  WriteFile(fs::path(folder) / "Skin.txt", "WND LOGON\nRECT (0,0,10,10) use=SIZE\n");
  EXPECT_EQ(ParseSkinScript(folder + "/Skin.txt"), 0);
  // The two-argument lookup reads the process-wide table that ParseSkinScript fills.
  ASSERT_NE(FindControlWidget(SECTION_LOGON, LOGON_SIZE), nullptr);
  EXPECT_EQ(FindControlWidget(SECTION_LOGON, LOGON_SIZE)->width, 10);
  // A successful parse reports nothing.
  EXPECT_TRUE(reports.empty());
  WriteFile(fs::path(folder) / "Skin.txt", "WND LOGON\nBTN oops\n");
  EXPECT_EQ(ParseSkinScript(folder + "/Skin.txt"), -2);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Korvo skin error|Error in line 2 of the skin script:\nBTN oops");
  // The reporter captures a local vector, so it is cleared before the vector goes out of scope.
  SetSkinErrorReporter(nullptr);
  RemoveFolderTree(folder);
}

}  // namespace
