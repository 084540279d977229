// Skinned windows driven with synthesized mouse and key events on the
// offscreen platform, on a small skin the test writes itself.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <vector>

#include "skin/bmp_image_test_util.h"
#include "skin/skin_script.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/dropdown.h"
#include "skin/toolkit/scroll_math.h"
#include "skin/toolkit/scroller.h"
#include "skin/toolkit/popups.h"
#include "skin/toolkit/skin_window.h"
#include "skin/toolkit/utf8_text.h"

// The system's font configuration library keeps a cache for the life of the
// process; leak checking in sanitizer builds must not count it against us.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Each button state folder holds btn.bmp in its own solid colour, so a single grabbed pixel tells
// which face was painted.
const BmpPixel kNormal{200, 0, 0};
const BmpPixel kLit{0, 200, 0};
const BmpPixel kPressed{0, 0, 200};
const BmpPixel kChecked{200, 200, 0};
// The level bitmap has its upper 20 rows in kBarTop and its lower 20 in kBarBottom, so a pixel
// shows which half the bar copied.
const BmpPixel kBarTop{0, 255, 0};
const BmpPixel kBarBottom{255, 0, 255};
// Same colour as the DIALOGBOX background in kScript, which DialogBackground fills with.
const QColor kDialogBackground(200, 200, 200);

// Widgets are addressed by the ids their use= names give, such as ADVANCED_OK. Negative
// coordinates count from the far edge: the close button at (-40,5) lands at x 260 in the 300-wide
// dialog. POPUP buttons share positions because a message box shows only the set it needs.
const char kScript[] = R"(WND DIALOGBOX
COLOR (200,200,200) use=BKGCOLOR
WND VSCROLLER
COLOR (50,50,50) use=BKGCOLOR
RECT (0,20,16,120) use=SCROLLRECT
BTN "thumb" (0,20) use=SCROLL
BTN "arrow" (0,0) use=SCROLLUP
BTN "arrow" (0,120) use=SCROLLDOWN
WND DROPLIST
COLOR (0,0,0) use=TEXTCOLOR
COLOR (255,255,255) use=BKGCOLOR
COLOR (0,0,0) use=OUTLINECOLOR
BTN "drop" (-16,0) use=DROPDOWN
EDIT (0,0,-16,0) use=EDIT readonly
WND ADVANCED
RECT (0,0,300,200) use=SIZE
BTN "btn" (-40,5) use=CLOSE
BTN "btn" (10,40) use=OK
BTN "btn" (60,40) use=CANCEL earlynotify
BTN "btn" (110,40) use=DIALUP radio
BTN "btn" (160,40) use=BROADBAND radio
BTN "btn" (210,40) use=LAN radio
BTN "btn" (10,80) use=MICENHANCE checkbox
BTN "btn" (60,80) use=SPKENHANCE rclick=AUTOIPADDRESS
DROPLIST (10,120,150,140) use=CODEC
LISTBOX (160,120,240,190) use=PLAYDEV
VBAR "level" (250,100,270,180)
WND POPUP
RECT (0,0,300,83) use=SIZE
RECT (10,10,-10,-40) use=TEXTRECT
BTN "btn" (20,-30) use=OK
BTN "btn" (20,-30) use=YES
BTN "btn" (80,-30) use=NO
BTN "btn" (20,-30) use=ACCEPT
BTN "btn" (80,-30) use=REFUSE
BTN "btn" (20,-30) use=YES2
BTN "btn" (80,-30) use=NO2
BTN "btn" (140,-30) use=CANCEL
)";

// Creates the parent folders, then writes the bytes as they are; write errors are not checked.
void WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  std::ofstream out(path.toStdString(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One QApplication for the whole process, made on first call and never destroyed. argc and argv
// are static because QApplication keeps referring to them.
QApplication* App() {
  static int argc = 1;
  static char name[] = "korvo_skin_toolkit_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// The bitmaps go once into one temporary folder shared by every test. The script runs and installs
// a fresh widget table on each call, so a test can switch scripts. The ASSERT only returns from
// this function on failure.
void LoadTestSkin(const char* script = kScript, bool rightToLeft = false) {
  static QTemporaryDir* dir = nullptr;
  if (dir == nullptr) {
    dir = new QTemporaryDir;
    const QString d = dir->path();
    WriteFile(d + "/Normal/btn.bmp", bmp_test::MakeSolid(40, 20, kNormal));
    WriteFile(d + "/Lit/btn.bmp", bmp_test::MakeSolid(40, 20, kLit));
    WriteFile(d + "/Pressed/btn.bmp", bmp_test::MakeSolid(40, 20, kPressed));
    WriteFile(d + "/Checked/btn.bmp", bmp_test::MakeSolid(40, 20, kChecked));
    WriteFile(d + "/Normal/thumb.bmp", bmp_test::MakeSolid(16, 20, {0, 0, 0}));
    WriteFile(d + "/Normal/arrow.bmp", bmp_test::MakeSolid(16, 20, {90, 90, 90}));
    WriteFile(d + "/Normal/drop.bmp", bmp_test::MakeSolid(16, 20, {90, 90, 90}));
    WriteFile(d + "/General/level.bmp",
              bmp_test::Make24(10, 40, [](int, int y) { return y < 20 ? kBarTop : kBarBottom; }));
  }
  SkinScriptContext context;
  context.skinFolder = dir->path().toStdString();
  context.rightToLeft = rightToLeft;
  WidgetTable table;
  SkinScriptError error;
  ASSERT_EQ(RunSkinScript(script, context, &table, &error), 0) << error.message;
  InstallWidgetTable(std::move(table));
}

// The held-buttons set is empty for a release and the button itself otherwise, as real events
// report it. sendEvent delivers synchronously.
void Send(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, held, modifiers);
  QApplication::sendEvent(w, &e);
}

// The move comes first so hover is set before the press. processEvents then runs commands posted
// through zero-delay timers.
void Click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  Send(w, QEvent::MouseMove, at, Qt::NoButton);
  Send(w, QEvent::MouseButtonPress, at, button);
  Send(w, QEvent::MouseButtonRelease, at, button);
  QApplication::processEvents();
}

QPoint CenterOf(SkinWindow* w, int id) { return w->WidgetRect(id).center(); }

// Records every command id and reports it handled.
class RecordingProcedure : public SkinProcedure {
 public:
  int OnCommand(SkinWindow&, int id, int, QWidget*) override {
    commands.push_back(id);
    return 1;
  }
  std::vector<int> commands;
};

class SkinWindowTest : public ::testing::Test {
 protected:
  // Reinstalling the default skin each time undoes any script a previous test loaded.
  void SetUp() override {
    App();
    LoadTestSkin();
  }
  // Clears the hooks so lambdas capturing a finished test's locals are not called later.
  void TearDown() override {
    SetDialogShownHook(nullptr);
    SetAddressOpener(nullptr);
  }
};

// grab renders through paintEvent, so this reads what the window paints.
QColor PixelAt(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }

TEST_F(SkinWindowTest, ButtonsSendTheirCommandsFromMouseInput) {
  RecordingProcedure proc;
  SkinWindow* dialog = CreateSkinnedDialog(nullptr, SECTION_ADVANCED, "Advanced", &proc, 0, 0);
  ASSERT_NE(dialog, nullptr);
  // The close button at (-40, 5) ends 40 pixels from the window's right edge.
  EXPECT_EQ(dialog->WidgetRect(ADVANCED_CLOSE), QRect(260, 5, 40, 20));

  // Press, wander off, release: the command still comes.
  Send(dialog, QEvent::MouseButtonPress, CenterOf(dialog, ADVANCED_OK), Qt::LeftButton);
  // Commands are posted, so nothing arrives before the release and the processEvents after it.
  Send(dialog, QEvent::MouseMove, QPoint(150, 170), Qt::NoButton);
  QApplication::processEvents();
  EXPECT_TRUE(proc.commands.empty());
  Send(dialog, QEvent::MouseButtonRelease, QPoint(150, 170), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(proc.commands, std::vector<int>{ADVANCED_OK});

  // earlynotify: at the press, and nothing at the release.
  proc.commands.clear();
  // CANCEL has earlynotify in the script.
  Send(dialog, QEvent::MouseButtonPress, CenterOf(dialog, ADVANCED_CANCEL), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(proc.commands, std::vector<int>{ADVANCED_CANCEL});
  Send(dialog, QEvent::MouseButtonRelease, CenterOf(dialog, ADVANCED_CANCEL), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(proc.commands, std::vector<int>{ADVANCED_CANCEL});

  // A right click sends the rclick control's id.
  proc.commands.clear();
  // SPKENHANCE's rclick names AUTOIPADDRESS, so a right click sends that id.
  Click(dialog, CenterOf(dialog, ADVANCED_SPKENHANCE), Qt::RightButton);
  EXPECT_EQ(proc.commands, std::vector<int>{ADVANCED_AUTOIPADDRESS});
  dialog->close();
  QApplication::processEvents();
}

// A list's right button press and release both reach the window's
// procedure, the press after it selected the row under the mouse.
TEST_F(SkinWindowTest, RightButtonOnAListReachesTheParent) {
  struct RightButtons : SkinProcedure {
    int OnChildRightButton(SkinWindow&, int childId, QPoint, bool released) override {
      events.push_back({childId, released});
      return 1;
    }
    std::vector<std::pair<int, bool>> events;
  } proc;
  SkinWindow* dialog = CreateSkinnedDialog(nullptr, SECTION_ADVANCED, "Advanced", &proc, 0, 0);
  ASSERT_NE(dialog, nullptr);
  auto* list = qobject_cast<QListWidget*>(dialog->Child(ADVANCED_PLAYDEV));
  ASSERT_NE(list, nullptr);
  list->addItems({"first", "second"});
  dialog->show();
  QApplication::processEvents();
  // visualItemRect is in viewport coordinates, so the click goes to the viewport, which the dialog
  // filters.
  const QPoint second = list->visualItemRect(list->item(1)).center();
  Click(list->viewport(), second, Qt::RightButton);
  // The row is selected by the filter before OnChildRightButton, because the press never reaches
  // the list.
  EXPECT_EQ(list->currentRow(), 1);
  const std::vector<std::pair<int, bool>> expected{{ADVANCED_PLAYDEV, false}, {ADVANCED_PLAYDEV, true}};
  EXPECT_EQ(proc.events, expected);
  dialog->close();
  QApplication::processEvents();
}

TEST_F(SkinWindowTest, CheckboxAndRadioFacesFollowClicks) {
  RecordingProcedure proc;
  SkinWindow* dialog = CreateSkinnedDialog(nullptr, SECTION_ADVANCED, "Advanced", &proc, 0, 0);
  ASSERT_NE(dialog, nullptr);
  const QPoint box = CenterOf(dialog, ADVANCED_MICENHANCE);
  Click(dialog, box);
  EXPECT_TRUE(IsWidgetChecked(dialog, ADVANCED_MICENHANCE));
  // 15 pixels right of centre is still inside the 40-wide button.
  EXPECT_EQ(PixelAt(dialog, box + QPoint(15, 0)), QColor(kChecked.red, kChecked.green, kChecked.blue));
  Click(dialog, box);
  EXPECT_FALSE(IsWidgetChecked(dialog, ADVANCED_MICENHANCE));

  // BROADBAND is clicked twice; a second click on a checked radio leaves it checked, and exactly
  // one of the three stays set after each click.
  for (int clicked : {ADVANCED_DIALUP, ADVANCED_LAN, ADVANCED_BROADBAND, ADVANCED_BROADBAND}) {
    Click(dialog, CenterOf(dialog, clicked));
    int checked = 0;
    for (int id : {ADVANCED_DIALUP, ADVANCED_BROADBAND, ADVANCED_LAN}) checked += IsWidgetChecked(dialog, id) ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(IsWidgetChecked(dialog, clicked));
  }
  // Hovering lights a button; the window no longer shows it lit once left.
  const QPoint ok = CenterOf(dialog, ADVANCED_OK);
  Send(dialog, QEvent::MouseMove, ok, Qt::NoButton);
  EXPECT_EQ(PixelAt(dialog, ok), QColor(kLit.red, kLit.green, kLit.blue));
  // (150,185) is empty dialog area, so moving there drops the hover.
  Send(dialog, QEvent::MouseMove, QPoint(150, 185), Qt::NoButton);
  EXPECT_EQ(PixelAt(dialog, ok), QColor(kNormal.red, kNormal.green, kNormal.blue));
  dialog->close();
  QApplication::processEvents();
}

// While one dialog of a section is open, another is refused, and RunSkinnedDialog returns 0
// without showing anything.
TEST_F(SkinWindowTest, SecondDialogOfASectionIsRefused) {
  RecordingProcedure proc;
  SkinWindow* first = CreateSkinnedDialog(nullptr, SECTION_ADVANCED, "Advanced", &proc, 0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CreateSkinnedDialog(nullptr, SECTION_ADVANCED, "Advanced", &proc, 0, 0), nullptr);
  bool shown = false;
  SetDialogShownHook([&](SkinWindow*) { shown = true; });
  EXPECT_EQ(RunSkinnedDialog(nullptr, SECTION_ADVANCED, "Advanced", &proc, 0, 0), 0);
  EXPECT_FALSE(shown);
  first->close();
  QApplication::processEvents();
  // Once closed, the section opens again; a modal run returns its result.
  SetDialogShownHook([](SkinWindow* w) { EndSkinnedDialog(w, 42); });
  EXPECT_EQ(RunSkinnedDialog(nullptr, SECTION_ADVANCED, "Advanced", &proc, 0, 0), 42);
}

TEST_F(SkinWindowTest, EmptyAreaDragsATopLevelWindowButNotAChild) {
  RecordingProcedure proc;
  SkinWindow* dialog = CreateSkinnedDialog(nullptr, SECTION_ADVANCED, "Advanced", &proc, 0, 0);
  ASSERT_NE(dialog, nullptr);
  dialog->move(100, 100);
  const QPoint start = dialog->pos();
  // Dragging from empty area moves the window by the mouse delta (30,10) and sends no command.
  Send(dialog, QEvent::MouseButtonPress, QPoint(150, 185), Qt::LeftButton);
  Send(dialog, QEvent::MouseMove, QPoint(180, 195), Qt::LeftButton);
  Send(dialog, QEvent::MouseButtonRelease, QPoint(180, 195), Qt::LeftButton);
  EXPECT_EQ(dialog->pos(), start + QPoint(30, 10));
  EXPECT_TRUE(proc.commands.empty());
  dialog->close();

  QWidget host;
  host.resize(300, 300);
  // A child kind never drags, so its position stays at (10,10).
  SkinWindow child(SECTION_ADVANCED, SkinWindowKind::kChild, &proc, &host);
  child.setGeometry(10, 10, 280, 200);
  child.CreateChildControls();
  host.show();
  Send(&child, QEvent::MouseButtonPress, QPoint(150, 185), Qt::LeftButton);
  Send(&child, QEvent::MouseMove, QPoint(180, 195), Qt::LeftButton);
  Send(&child, QEvent::MouseButtonRelease, QPoint(180, 195), Qt::LeftButton);
  EXPECT_EQ(child.pos(), QPoint(10, 10));
  QApplication::processEvents();
}

TEST_F(SkinWindowTest, BarAtHalfShowsTheLowerHalfOfItsBitmap) {
  RecordingProcedure proc;
  QWidget host;
  SkinWindow window(SECTION_ADVANCED, SkinWindowKind::kChild, &proc, &host);
  window.setGeometry(0, 0, 300, 200);
  window.CreateChildControls();
  int bar = -1;
  for (int i = 0; i < static_cast<int>(window.Widgets().size()); ++i) {
    if (window.Widgets()[i].type == WT_VBAR) bar = i;
  }
  ASSERT_GE(bar, 0);
  // The rect is 80 pixels tall and the bitmap 40, so the test reads rows across both halves of the
  // drawn bar.
  const QRect r = window.WidgetRect(bar);  // (250,100)-(270,180)
  const QColor top(kBarTop.red, kBarTop.green, kBarTop.blue);
  const QColor bottom(kBarBottom.red, kBarBottom.green, kBarBottom.blue);
  // At half level the top rows show background and the lower rows the bitmap's lower colour.
  SetWidgetLevel(&window, bar, 5000);
  QImage image = window.grab().toImage();
  EXPECT_EQ(image.pixelColor(r.center().x(), r.top() + 10), kDialogBackground);
  EXPECT_EQ(image.pixelColor(r.center().x(), r.top() + 45), bottom);
  EXPECT_EQ(image.pixelColor(r.center().x(), r.bottom() - 1), bottom);
  // Full level: the whole bitmap; levels beyond the scale are held to it.
  SetWidgetLevel(&window, bar, 99999);
  image = window.grab().toImage();
  EXPECT_EQ(image.pixelColor(r.center().x(), r.top() + 5), top);
  EXPECT_EQ(image.pixelColor(r.center().x(), r.bottom() - 1), bottom);
  EXPECT_EQ(window.Widgets()[bar].value, 10000);
}

TEST_F(SkinWindowTest, ScrollerThumbFollowsPositionDragAndLineButtons) {
  QWidget host;
  SkinScroller scroller(&host);
  scroller.setGeometry(0, 0, 16, 140);
  std::vector<std::pair<int, int>> reports;
  scroller.SetScrollHandler([&](int code, int position) { reports.push_back({code, position}); });
  // Track 100 pixels, thumb 20: position 5000 puts the thumb 40 pixels down.
  scroller.SetPosition(5000);
  EXPECT_EQ(scroller.ThumbRect().top, 20 + 40);
  // Positions above 10000 are clamped, putting the thumb at the bottom of its travel, y 100.
  scroller.SetPosition(12345);
  EXPECT_EQ(scroller.Position(), 10000);
  EXPECT_EQ(scroller.ThumbRect().top, 20 + 80);

  scroller.SetPosition(0);
  // The press at y 25 lands on the thumb at position 0, so the moves drag it. The test expects two
  // reports in all: a track report of 2500 and a final position of 10000.
  Send(&scroller, QEvent::MouseButtonPress, QPoint(8, 25), Qt::LeftButton);
  Send(&scroller, QEvent::MouseMove, QPoint(8, 40), Qt::LeftButton);
  Send(&scroller, QEvent::MouseMove, QPoint(8, 400), Qt::LeftButton, Qt::ShiftModifier);
  Send(&scroller, QEvent::MouseButtonRelease, QPoint(8, 400), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], std::make_pair(static_cast<int>(kScrollThumbTrack), 2500));
  EXPECT_EQ(reports[1], std::make_pair(static_cast<int>(kScrollThumbPosition), 10000));
  EXPECT_EQ(scroller.ThumbRect().top, 100);

  reports.clear();
  // y 5 and y 130 hit the up and down arrow buttons, which report line steps.
  Click(&scroller, QPoint(8, 5));
  Click(&scroller, QPoint(8, 130));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].first, kScrollLineUp);
  EXPECT_EQ(reports[1].first, kScrollLineDown);
}

TEST_F(SkinWindowTest, WheelScrollsACoupledListByWholeSteps) {
  QWidget host;
  host.resize(200, 200);
  QListWidget list(&host);
  list.setGeometry(0, 0, 180, 100);
  for (int i = 0; i < 40; ++i) list.addItem(QStringLiteral("row %1").arg(i));
  SkinScroller scroller(&host);
  scroller.setGeometry(180, 0, 16, 140);
  host.show();
  CoupleListScroller(&list, &scroller);
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(5, 5), QPointF(list.viewport()->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &e);
  };
  // Two wheel notches move the list down two rows.
  wheel(-240);
  EXPECT_EQ(list.verticalScrollBar()->value(), 2);
  // A partial notch leaves the list row unchanged.
  wheel(-60);
  EXPECT_EQ(list.verticalScrollBar()->value(), 2);
  EXPECT_GT(scroller.Position(), 0);
  // A large upward turn stops at the first row, and the scroller follows it back to 0.
  wheel(600);
  EXPECT_EQ(list.verticalScrollBar()->value(), 0);
  EXPECT_EQ(scroller.Position(), 0);
}

// Null when the CODEC child is not a SkinWindow; the cast assumes it is a SkinDropDown.
SkinDropDown* CodecDropDown(SkinWindow* dialog) {
  return static_cast<SkinDropDown*>(AsSkinWindow(dialog->Child(ADVANCED_CODEC)));
}

TEST_F(SkinWindowTest, DropDownPopupHeightIsCappedWithAScroller) {
  RecordingProcedure proc;
  SkinWindow* dialog = CreateSkinnedDialog(nullptr, SECTION_ADVANCED, "Advanced", &proc, 0, 0);
  ASSERT_NE(dialog, nullptr);
  SkinDropDown* drop = CodecDropDown(dialog);
  ASSERT_NE(drop, nullptr);
  drop->SetItemHeight(17);
  for (int i = 0; i < 20; ++i) drop->AddString("item " + std::to_string(i));
  Click(drop, drop->WidgetRect(DROPLIST_DROPDOWN).center());
  ASSERT_TRUE(drop->PopupOpen());
  // Twenty 17-pixel rows would need 340 pixels; the popup stops at 172, which is 10 rows plus 2,
  // and gets a scroller. List and scroller together fill the drop-down width less 2.
  EXPECT_EQ(drop->Popup()->height(), 172);
  ASSERT_NE(drop->Popup()->Scroller(), nullptr);
  EXPECT_EQ(drop->Popup()->List()->width() + drop->Popup()->Scroller()->width(), drop->width() - 2);
  drop->ClosePopup();
  QApplication::processEvents();
  // The scroller is removed again once the popup closes.
  EXPECT_EQ(drop->Popup()->Scroller(), nullptr);

  drop->ResetContent();
  for (int i = 0; i < 5; ++i) drop->AddString("item " + std::to_string(i));
  drop->OpenPopup();
  // Five rows fit: 5×17 plus 2 is 87, with no scroller.
  EXPECT_EQ(drop->Popup()->height(), 87);
  EXPECT_EQ(drop->Popup()->Scroller(), nullptr);
  drop->ClosePopup();
  dialog->close();
  QApplication::processEvents();
}

TEST_F(SkinWindowTest, DropDownLetterSearchAndSelectionReachTheParent) {
  RecordingProcedure proc;
  SkinWindow* dialog = CreateSkinnedDialog(nullptr, SECTION_ADVANCED, "Advanced", &proc, 0, 0);
  ASSERT_NE(dialog, nullptr);
  SkinDropDown* drop = CodecDropDown(dialog);
  ASSERT_NE(drop, nullptr);
  for (const char* c : {"+1\tCanada", "+46\tSweden", "+41\tSwitzerland", "+34\tSpain", "+44\tUnited Kingdom"}) {
    drop->AddString(c);
  }
  // Items are indexed in insertion order; setting the selection from code sends no command.
  EXPECT_EQ(drop->SetCurSel(1), 1);
  EXPECT_EQ(drop->Text(), "+46\tSweden");
  EXPECT_TRUE(proc.commands.empty());  // choosing in code tells nobody
  drop->OpenPopup();
  auto type = [&](Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar('A' + (key - Qt::Key_A))));
    QApplication::sendEvent(drop->List(), &press);
  };
  // Starting from index 1, each S moves to the next item matching S and wraps back to index 1
  // after 3. Q matches nothing and leaves the selection. Each change sends one command, three in
  // all.
  type(Qt::Key_S);
  EXPECT_EQ(drop->CurSel(), 2);
  type(Qt::Key_S);
  EXPECT_EQ(drop->CurSel(), 3);
  type(Qt::Key_S);
  EXPECT_EQ(drop->CurSel(), 1);  // wrapped to the first S
  type(Qt::Key_Q);
  EXPECT_EQ(drop->CurSel(), 1);
  EXPECT_EQ(drop->Text(), "+46\tSweden");
  EXPECT_EQ(proc.commands, (std::vector<int>{ADVANCED_CODEC, ADVANCED_CODEC, ADVANCED_CODEC}));
  // SelectString matches a prefix and returns -1 when nothing matches.
  EXPECT_EQ(drop->SelectString("+44"), 4);
  EXPECT_EQ(drop->SelectString("nothing"), -1);
  EXPECT_EQ(drop->FindStringExact("+34\tSpain"), 3);
  drop->ClosePopup();
  dialog->close();
  QApplication::processEvents();
}

TEST_F(SkinWindowTest, MessageBoxLinkLineAndResults) {
  std::vector<std::string> opened;
  SetAddressOpener([&](const std::string& a) { opened.push_back(a); });
  QLabel* link = nullptr;
  SetDialogShownHook([&](SkinWindow* box) {
    link = box->findChild<QLabel*>(QStringLiteral("linkLine"));
    // Activating the link label passes a mailto address built from the text to the address opener.
    if (link != nullptr) emit link->linkActivated(QStringLiteral("#"));
    // A yes/no box hides OK and shows YES at the same place.
    EXPECT_FALSE(box->Widgets()[POPUP_OK].visible);
    EXPECT_TRUE(box->Widgets()[POPUP_YES].visible);
    Click(box, box->WidgetRect(POPUP_YES).center());
  });
  EXPECT_EQ(SkinMessageBox(nullptr, "Write to us\r\nhelp@korvo.example", "", kMessageYesNo), kMessageResultYes);
  EXPECT_NE(link, nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:help@korvo.example"});

  SetDialogShownHook([&](SkinWindow* box) {
    link = box->findChild<QLabel*>(QStringLiteral("linkLine"));
    // Return on a box without a link line gives the Enter result.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(box, &enter);
  });
  EXPECT_EQ(SkinMessageBox(nullptr, "Two lines\nof plain text", "", kMessageOk), kMessageResultEnter);
  EXPECT_EQ(link, nullptr);

  SetDialogShownHook([&](SkinWindow* box) {
    EXPECT_TRUE(box->Widgets()[POPUP_CANCEL].visible);
    Click(box, box->WidgetRect(POPUP_CANCEL).center());
  });
  // Once a system-modal box returns, no system-modal box remains.
  EXPECT_EQ(SkinMessageBox(nullptr, "Save?", "", kMessageYesNoCancel | kMessageSystemModal), kMessageResultCancel);
  EXPECT_EQ(SystemModalMessageBox(), nullptr);
}

TEST_F(SkinWindowTest, OpenAddressRefusesOtherSchemes) {
  std::vector<std::string> opened;
  SetAddressOpener([&](const std::string& a) { opened.push_back(a); });
  // Only some schemes pass: file addresses and bare paths return -1 without reaching the opener.
  EXPECT_EQ(OpenAddress("file:///etc/passwd"), -1);
  EXPECT_EQ(OpenAddress("/bin/sh"), -1);
  EXPECT_EQ(OpenAddress("https://korvo.example"), 0);
  EXPECT_EQ(opened, std::vector<std::string>{"https://korvo.example"});
}

TEST_F(SkinWindowTest, RightToLeftSectionsAreMirrored) {
  // With RTL ON and right-to-left mode, x positions are mirrored: OK at x 10, 40 wide, in a
  // 300-wide window lands at 250.
  const char script[] = "WND ADVANCED\nRTL ON\nRECT (0,0,300,200) use=SIZE\nBTN \"btn\" (10,40) use=OK\n";
  LoadTestSkin(script, true);
  RecordingProcedure proc;
  QWidget host;
  SkinWindow window(SECTION_ADVANCED, SkinWindowKind::kChild, &proc, &host);
  window.setGeometry(0, 0, 300, 200);
  window.CreateChildControls();
  EXPECT_EQ(window.WidgetRect(ADVANCED_OK), QRect(250, 40, 40, 20));
  // x 270 hits the mirrored button; x 30, its unmirrored place, hits nothing.
  Click(&window, QPoint(270, 50));
  Click(&window, QPoint(30, 50));
  EXPECT_EQ(proc.commands, std::vector<int>{ADVANCED_OK});
  // Without right-to-left mode the same script is not mirrored.
  LoadTestSkin(script, false);
  SkinWindow plain(SECTION_ADVANCED, SkinWindowKind::kChild, &proc, &host);
  plain.setGeometry(0, 0, 300, 200);
  plain.CreateChildControls();
  EXPECT_EQ(plain.WidgetRect(ADVANCED_OK), QRect(10, 40, 40, 20));
}

TEST_F(SkinWindowTest, ControlTextInUtf8IsCutOnCharacterBoundaries) {
  QLineEdit edit;
  ASSERT_EQ(SetControlUtf8(&edit, "Gr\xC3\xBC\xC3\x9F dich"), 0);
  EXPECT_EQ(edit.text(), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F dich"));
  // A 5-byte buffer holds at most 4 bytes and a terminator; the copy stops before a multi-byte
  // character would be split.
  char buffer[5];
  EXPECT_EQ(GetControlUtf8(&edit, buffer, sizeof buffer), 4);  // "Gr" and one whole character
  EXPECT_STREQ(buffer, "Gr\xC3\xBC");
  EXPECT_EQ(SetControlUtf8(nullptr, "x"), -1);
  // 400 single-byte characters are held to kDrawUtf8MaxChars, 300 here.
  EXPECT_EQ(Utf8ToQString(std::string(400, 'a'), kDrawUtf8MaxChars).size(), 300);
  // A character outside the basic plane counts once and is never split.
  EXPECT_EQ(Utf8ToQString("\xF0\x9F\x98\x80zz", 1), QString::fromUtf8("\xF0\x9F\x98\x80"));
}

TEST_F(SkinWindowTest, OnlyOneNotificationAtATime) {
  // Only one notification exists at a time; a second call returns the one already shown.
  QWidget* first = ShowNotification("3 missed calls");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ShowNotification("another"), first);
  // It starts below the work area and slides up.
  EXPECT_GE(first->y(), QGuiApplication::primaryScreen()->availableGeometry().bottom());
  RemoveNotification();
  EXPECT_EQ(CurrentNotification(), nullptr);
  // With no parent and empty text, no tooltip is made.
  EXPECT_EQ(ShowTooltip(nullptr, ""), nullptr);
}

}  // namespace
