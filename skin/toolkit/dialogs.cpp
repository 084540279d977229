/*
 * Opens skinned dialogs and message boxes as SkinWindow instances. OpenDialog claims the section,
 * builds and places the window, creates its controls and lets the procedure initialise it.
 * RunSkinnedDialog then spins a local event loop through RunModalLoop, while CreateSkinnedDialog
 * installs an end handler that hides and deletes the window. Process-wide hooks, set from outside,
 * hold the main window, a shown hook, an address opener and the current system-modal box.
 * SkinMessageBox sizes the popup section to its measured text and shows the buttons its flags ask
 * for.
 */
#include "skin/toolkit/dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <vector>

#include "skin/code_page.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialog_registry.h"
#include "skin/toolkit/message_text.h"
#include "skin/toolkit/paint_math.h"
#include "skin/toolkit/skin_paint.h"
#include "skin/window_placement.h"

namespace {

QPointer<QWidget>& MainWindow() {
  static QPointer<QWidget> main;
  return main;
}

QPointer<QWidget>& SystemModalBox() {
  static QPointer<QWidget> box;
  return box;
}

std::function<void(SkinWindow*)>& ShownHook() {
  static std::function<void(SkinWindow*)> hook;
  return hook;
}

std::function<void(const std::string&)>& AddressOpener() {
  static std::function<void(const std::string&)> opener;
  return opener;
}

QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QRect WorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, a 1024x768 area at the origin is assumed.
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void CancelMouseCapture() {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

QSize SectionSize(int section) {
  const WidgetDef* size = FindControlWidget(section, 0);
  // Widget 0 of the section gives the size only when it is a WT_RECT with positive width and
  // height; otherwise 100x100 is used.
  if (size == nullptr || size->type != WT_RECT || size->width <= 0 || size->height <= 0) return QSize(100, 100);
  return QSize(size->width, size->height);
}

void PlaceDialog(QWidget* dialog, QSize size) {
  const QRect work = WorkArea();
  QWidget* main = MainWindow();
  if (main == nullptr || !main->isVisible()) {
    // With no visible main window, the dialog goes at (100, 100) at its section size.
    dialog->setGeometry(QRect(QPoint(100, 100), size));
    return;
  }
  const QRect m = main->frameGeometry();
  std::vector<PlacePoint> others;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != dialog && w->isVisible()) others.push_back({w->x(), w->y()});
  }
  // Qt's right() and bottom() are inclusive, so 1 is added to pass exclusive edges: a main window
  // 800 wide at x 0 has right() 799 and is passed as 800. The top-left corners of the other
  // visible top-level windows go along too.
  const PlacePoint at = PlaceBesideMain({m.left(), m.top(), m.right() + 1, m.bottom() + 1},
                                        {work.left(), work.top(), work.right() + 1, work.bottom() + 1},
                                        size.width(), size.height(), others);
  dialog->setGeometry(at.x, at.y, size.width(), size.height());
}

// Steps shared by modal and modeless dialogs: claim the section, create and
// place the window, create its controls and let its procedure initialise it.
// The section is released once, when the dialog ends or is destroyed,
// whichever comes first (a later dialog of the section keeps its claim).
std::function<void()> SectionReleaser(int section) {
  auto released = std::make_shared<bool>(false);
  return [section, released] {
    // The shared flag lets all copies of this function together release at most once, so a copy
    // run after another leaves a later dialog's claim on the section alone.
    if (*released) return;
    *released = true;
    ReleaseDialogSection(section);
  };
}

SkinWindow* OpenDialog(QWidget* parent, int section, const std::string& title, SkinProcedure* procedure,
                       std::intptr_t parameter, std::function<void()>* release) {
  // A section already open gives null and creates nothing.
  if (!ClaimDialogSection(section)) return nullptr;
  auto* dialog = new SkinWindow(section, SkinWindowKind::kFramed, procedure, parent);
  *release = SectionReleaser(section);
  // The destroyed connection holds its own copy of the releaser, which shares the flag with the
  // copy stored in *release.
  QObject::connect(dialog, &QObject::destroyed, *release);
  dialog->setWindowTitle(FromUtf8(title));
  dialog->SetRadioGroups(true);
  PlaceDialog(dialog, SectionSize(section));
  dialog->CreateChildControls();
  // Runs after CreateChildControls, so the controls exist when the procedure initialises them.
  if (procedure != nullptr) procedure->OnInitDialog(*dialog, parameter);
  return dialog;
}

// Runs a modal loop until the window ends; 0 when the program quits first.
int RunModalLoop(SkinWindow* window) {
  QEventLoop loop;
  int result = 0;
  bool ended = false;
  window->SetEndHandler([&](int r) {
    result = r;
    ended = true;
    loop.quit();
  });
  window->show();
  window->raise();
  window->activateWindow();
  if (ShownHook()) ShownHook()(window);
  // When the window already ended during show or the shown hook, the loop is not started, as
  // nothing would quit it later.
  if (!window->Ended()) loop.exec();
  // The handler captures locals of this frame, so it is removed before they go away.
  window->SetEndHandler(nullptr);
  return ended ? result : 0;
}

}  // namespace

void SetMainSkinWindow(QWidget* mainWindow) { MainWindow() = mainWindow; }
void SetDialogShownHook(std::function<void(SkinWindow*)> hook) { ShownHook() = std::move(hook); }
void SetAddressOpener(std::function<void(const std::string&)> opener) { AddressOpener() = std::move(opener); }
QWidget* SystemModalMessageBox() { return SystemModalBox(); }

int RunSkinnedDialog(QWidget* parent, int section, const std::string& title, SkinProcedure* procedure, int flags,
                     std::intptr_t parameter) {
  CancelMouseCapture();
  const bool blockParent = parent != nullptr && (flags & kDialogKeepParentEnabled) == 0;
  std::function<void()> release;
  SkinWindow* dialog = OpenDialog(parent, section, title, procedure, parameter, &release);
  // 0 when the section is already open.
  if (dialog == nullptr) return 0;
  // The parent is blocked by the dialog's modality, not disabled: the
  // dialog is the parent's child window, and a disabled parent would
  // disable it too.
  if (blockParent) dialog->setWindowModality(Qt::WindowModal);
  QPointer<SkinWindow> guard(dialog);
  const int result = RunModalLoop(dialog);
  // Deleting through the guard does nothing when the window was already destroyed during the loop;
  // destruction releases the section.
  delete guard.data();
  return result;
}

SkinWindow* CreateSkinnedDialog(QWidget* parent, int section, const std::string& title, SkinProcedure* procedure,
                                int /*flags*/, std::intptr_t parameter) {
  std::function<void()> release;
  SkinWindow* dialog = OpenDialog(parent, section, title, procedure, parameter, &release);
  if (dialog == nullptr) return nullptr;
  // Closing the window (or ending it) ends the dialog; it then goes away.
  dialog->SetEndHandler([dialog, release](int) {
    release();
    dialog->hide();
    dialog->deleteLater();
  });
  dialog->show();
  if (ShownHook()) ShownHook()(dialog);
  return dialog;
}

void EndSkinnedDialog(SkinWindow* dialog, int result) {
  if (dialog == nullptr) return;
  QPointer<SkinWindow> target(dialog);
  // The end is queued to the event loop with the dialog as context object, so it runs after the
  // current handler returns, and not at all once the dialog is gone.
  QTimer::singleShot(0, dialog, [target, result] {
    if (target != nullptr) target->EndWith(result);
  });
}

int OpenAddress(std::string_view address) {
  if (!IsOpenableAddress(address)) return -1;
  const std::string a(address);
  // With an opener hook set, the hook handles the address and 0 is returned whatever it does.
  if (AddressOpener()) {
    AddressOpener()(a);
    return 0;
  }
  const QUrl url(FromUtf8(a), QUrl::StrictMode);
  if (!url.isValid()) return -1;
  return QDesktopServices::openUrl(url) ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Message box

namespace {

class MessageBoxProcedure : public SkinProcedure {
 public:
  MessageBoxProcedure(QString text, bool wrap) : text_(std::move(text)), wrap_(wrap) {}

  int OnCommand(SkinWindow& box, int id, int, QWidget*) override {
    switch (id) {
      case POPUP_CANCEL:
        EndSkinnedDialog(&box, kMessageResultCancel);
        return 1;
      case POPUP_ACCEPT:
      case POPUP_YES:
      case POPUP_YES2:
        EndSkinnedDialog(&box, kMessageResultYes);
        return 1;
      case POPUP_REFUSE:
      case POPUP_NO:
      // POPUP_OK ends with kMessageResultNone, as the refusing buttons do; unhandled ids return 0.
      case POPUP_OK:
      case POPUP_NO2:
        EndSkinnedDialog(&box, kMessageResultNone);
        return 1;
      default:
        return 0;
    }
  }

  int OnKey(SkinWindow& box, int key, int) override {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      EndSkinnedDialog(&box, kMessageResultEnter);
    } else if (key == Qt::Key_Escape) {
      EndSkinnedDialog(&box, kMessageResultNone);
    } else if (key == Qt::Key_Space) {
      // Space is passed on as the POPUP_YES command instead of ending the box directly.
      box.DeliverCommand(POPUP_YES);
    } else {
      return 0;
    }
    return 1;
  }

  void OnPaint(SkinWindow& box, QPainter& p) override {
    const SkinWidgets& w = box.Widgets();
    // Painting needs the widget list to reach POPUP_TEXTFONT; a shorter list draws no text.
    if (static_cast<int>(w.size()) <= POPUP_TEXTFONT) return;
    const SkinWidget& rect = w[POPUP_TEXTRECT];
    const bool rtl = rect.Has(WF_RTL);
    p.setPen(SectionColor(SECTION_POPUP, POPUP_TEXTCOLOR, Qt::black));
    p.setFont(SectionFont(SECTION_POPUP, POPUP_TEXTFONT));
    int flags = Qt::AlignTop | Qt::AlignLeft;
    if (wrap_) flags |= Qt::TextWordWrap;
    QRect r = ToQRect(rect.actual);
    // With a link line shown, its height is taken off the bottom so the text does not run under
    // the link label.
    if (linkHeight_ > 0) r.setBottom(r.bottom() - linkHeight_);
    DrawSkinText(p, r, text_, flags, rtl);
  }

  void SetLinkHeight(int h) { linkHeight_ = h; }

 private:
  QString text_;
  bool wrap_;
  int linkHeight_ = 0;
};

void ShowButtonsFor(SkinWindow& box, int type) {
  std::vector<int> shown;
  switch (type) {
    case kMessageYesNo:
      shown = {POPUP_YES, POPUP_NO};
      break;
    case kMessageOkCancel:
      shown = {POPUP_ACCEPT, POPUP_REFUSE};
      break;
    case kMessageYesNoCancel:
      shown = {POPUP_YES2, POPUP_NO2, POPUP_CANCEL};
      break;
    default:
      shown = {POPUP_OK};
      break;
  }
  // Each of these eight buttons that lies within the widget list is shown only when it is in the
  // set for the type, so any other type shows OK alone.
  for (int id : {POPUP_CANCEL, POPUP_REFUSE, POPUP_ACCEPT, POPUP_YES, POPUP_NO, POPUP_OK, POPUP_YES2, POPUP_NO2}) {
    if (id < static_cast<int>(box.Widgets().size())) {
      box.Widgets()[id].visible = std::find(shown.begin(), shown.end(), id) != shown.end();
    }
  }
}

}  // namespace

int SkinMessageBox(QWidget* parent, const std::string& text, const std::string& /*caption*/, int flags) {
  CancelMouseCapture();

  const MessageText parts = SplitLinkLine(text);
  const bool utf8 = (flags & kMessageUtf8) != 0;
  // Without kMessageUtf8, the text is converted from the language code page to UTF-8.
  const QString shown = FromUtf8(utf8 ? parts.text : CodePageToUtf8(parts.text, LanguageCodePage()));
  // Word wrapping is used only for text without line breaks; text with them keeps its own lines.
  const bool wrap = parts.text.find('\n') == std::string::npos;
  // The procedure lives on this frame, and the box is deleted before return, so the box never
  // outlives it.
  MessageBoxProcedure procedure(shown, wrap);

  auto* box = new SkinWindow(SECTION_POPUP, SkinWindowKind::kFramed, &procedure, parent);
  QPointer<SkinWindow> guard(box);
  // Modal over its parent (see RunSkinnedDialog: disabling the parent would
  // disable the box, its child window, as well).
  if (parent != nullptr) box->setWindowModality(Qt::WindowModal);
  box->setWindowTitle(FromUtf8(TextUtf8(STR_W_POPUP)));  // the table holds the language's code page
  const QSize design = SectionSize(SECTION_POPUP);
  box->resize(design.width(), 83);

  // Measure the text in the width the text rectangle has at the design size.
  const SkinWidgets& w = box->Widgets();
  SkinRect textDesign{10, 10, -10, -40};
  if (static_cast<int>(w.size()) > POPUP_TEXTRECT && w[POPUP_TEXTRECT].type == WT_RECT) textDesign = w[POPUP_TEXTRECT].rect;
  const SkinRect atDesign = LayoutRect(textDesign, design.width(), design.height(), FrameOffsets{}, false);
  const QFontMetrics fm(SectionFont(SECTION_POPUP, POPUP_TEXTFONT));
  const int measureFlags = Qt::AlignLeft | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0);
  // The measure uses the text rectangle's width at the design size, at least 1, inside a very tall
  // box so the height is not limited.
  const QRect measured = fm.boundingRect(QRect(0, 0, std::max(1, RectWidth(atDesign)), 100000), measureFlags, shown);

  const QRect work = WorkArea();
  MessageBoxSizeInput in;
  in.textWidth = measured.width();
  in.textHeight = measured.height();
  in.hasLink = !parts.link.empty();
  in.textRect = textDesign;
  in.minWidth = design.width();
  in.designHeight = design.height();
  in.screenWidth = work.width();
  in.screenHeight = work.height();
  const MessageBoxSize size = MessageBoxLayout(in);
  // The box is centred in the work area: a box 400 wide in an area 1920 wide at left 0 goes to x
  // 760.
  box->setGeometry(work.left() + (work.width() - size.width) / 2, work.top() + (work.height() - size.height) / 2,
                   size.width, size.height);

  // The low four bits of flags choose the button set.
  ShowButtonsFor(*box, flags & 0xF);
  box->CreateChildControls();

  if (!parts.link.empty()) {
    procedure.SetLinkHeight(kLinkLineExtra);
    auto* link = new QLabel(box);
    link->setObjectName(QStringLiteral("linkLine"));
    link->setTextFormat(Qt::RichText);
    const QString visible = FromUtf8(utf8 ? parts.link : CodePageToUtf8(parts.link, LanguageCodePage()));
    // The link text is HTML-escaped so it shows literally. The href is ignored, because a click
    // calls OpenAddress on the address taken from the raw link part.
    link->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(visible.toHtmlEscaped()));
    link->setFont(SectionFont(SECTION_POPUP, POPUP_TEXTFONT));
    link->setAutoFillBackground(true);
    QPalette pal = link->palette();
    pal.setColor(QPalette::Window, SectionColor(SECTION_DIALOGBOX, DIALOGBOX_BKGCOLOR, QColor(236, 236, 236)));
    link->setPalette(pal);
    const QRect textRect = box->WidgetRect(POPUP_TEXTRECT);
    link->setGeometry(textRect.left(), textRect.bottom() + 1 - kLinkLineHeight, textRect.width(), kLinkLineHeight);
    const std::string address = LinkAddress(parts.link);
    QObject::connect(link, &QLabel::linkActivated, box, [address](const QString&) { OpenAddress(address); });
    link->show();
  }

  // The box is published as the system-modal box only while its loop runs.
  if ((flags & kMessageSystemModal) != 0) SystemModalBox() = box;
  const int result = RunModalLoop(box);
  if (parent != nullptr) parent->activateWindow();
  if ((flags & kMessageSystemModal) != 0) SystemModalBox() = nullptr;
  delete guard.data();
  return result;
}
