/*
 * Shows a skinned message box without blocking. The constructor shows only the buttons of the
 * chosen set. Open sizes the window to the measured text, centres it on the screen and shows it.
 * Buttons, keys and closing the window all end the box through Finish, which runs once, schedules
 * the box's deletion and then calls the answer. WithdrawAll clears every open box's answer before
 * ending it.
 */
#include "app/windows/notice_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "skin/string_table.h"
#include "skin/toolkit/paint_math.h"
#include "skin/toolkit/skin_paint.h"
#include "skin/toolkit/widget_layout.h"

namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// kOk falls to the default case and gets POPUP_OK alone.
std::vector<int> ButtonsOf(NoticeButtons buttons) {
  switch (buttons) {
    case NoticeButtons::kOkCancel:
      return {POPUP_ACCEPT, POPUP_REFUSE};
    case NoticeButtons::kYesNo:
      return {POPUP_YES, POPUP_NO};
    case NoticeButtons::kYesNoCancel:
      return {POPUP_YES2, POPUP_NO2, POPUP_CANCEL};
    default:
      return {POPUP_OK};
  }
}

}  // namespace

NoticeBox::NoticeBox(const std::string& text, NoticeButtons buttons, Answer answer)
    : SkinWindow(SECTION_POPUP, SkinWindowKind::kFramed, nullptr),
      text_(FromUtf8(text)),
      wrap_(text.find('\n') == std::string::npos),
      buttons_(buttons),
      answer_(std::move(answer)) {
  SetProcedure(this);
  // Deletion is left to deleteLater in Finish, so closing the window does not free the box behind
  // Finish's back.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setObjectName(QStringLiteral("NoticeBox"));
  setWindowTitle(FromUtf8(TextUtf8(STR_W_POPUP)));  // the table holds the language's code page
  const std::vector<int> shown = ButtonsOf(buttons);
  SkinWidgets& w = Widgets();
  // Only these eight ids are toggled, and ids beyond the skin's widget list are skipped. For
  // example, kYesNo shows POPUP_YES and POPUP_NO and hides the other six.
  for (int id : {POPUP_CANCEL, POPUP_REFUSE, POPUP_ACCEPT, POPUP_YES, POPUP_NO, POPUP_OK, POPUP_YES2, POPUP_NO2}) {
    if (id < static_cast<int>(w.size())) w[id].visible = std::find(shown.begin(), shown.end(), id) != shown.end();
  }
}

NoticeBox* NoticeBox::Open(const std::string& text, NoticeButtons buttons, Answer answer, bool onTop) {
  auto* box = new NoticeBox(text, buttons, std::move(answer));
  if (onTop) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The section's design size, grown to the text as the skinned message
  // box grows: measured in the text rectangle's width, at most 800 wide and
  // 500 high and never beyond the screen.
  const WidgetDef* size = FindControlWidget(SECTION_POPUP, 0);
  // Without a skin size the box starts at 380 by 150.
  const int designWidth = size != nullptr && size->width > 0 ? size->width : 380;
  const int designHeight = size != nullptr && size->height > 0 ? size->height : 150;
  SkinRect textDesign{22, 50, -22, -58};
  const SkinWidgets& w = box->Widgets();
  if (static_cast<int>(w.size()) > POPUP_TEXTRECT && w[POPUP_TEXTRECT].type == WT_RECT) textDesign = w[POPUP_TEXTRECT].rect;
  const SkinRect atDesign = LayoutRect(textDesign, designWidth, designHeight, FrameOffsets{}, false);
  const QFontMetrics fm(SectionFont(SECTION_POPUP, POPUP_TEXTFONT));
  const int flags = Qt::AlignLeft | Qt::AlignTop | (box->wrap_ ? Qt::TextWordWrap : 0);
  // The height of 100000 leaves only the width to limit the measure, and std::max keeps that width
  // at least 1.
  const QRect measured = fm.boundingRect(QRect(0, 0, std::max(1, RectWidth(atDesign)), 100000), flags, box->text_);
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, a 1024 by 768 area is assumed.
  const QRect work = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  MessageBoxSizeInput in;
  in.textWidth = measured.width();
  in.textHeight = measured.height();
  in.textRect = textDesign;
  in.minWidth = designWidth;
  in.designHeight = designHeight;
  in.screenWidth = work.width();
  in.screenHeight = work.height();
  const MessageBoxSize laidOut = MessageBoxLayout(in);
  box->SetWindowSize(laidOut.width, std::max(laidOut.height, designHeight));
  box->CreateChildControls();
  // The box is centred in the available area: with a 1920-wide area and a 400-wide box, its left
  // edge lands 760 from the area's left.
  box->move(work.left() + (work.width() - box->width()) / 2, work.top() + (work.height() - box->height()) / 2);
  box->show();
  return box;
}

// OK maps to kNoticeClosed in OnCommand too, so Enter on an OK box gives the same result as
// clicking it.
void NoticeBox::PressFirstButton() { Finish(buttons_ == NoticeButtons::kOk ? kNoticeClosed : kNoticeAccepted); }

void NoticeBox::Dismiss() { Finish(kNoticeClosed); }

void NoticeBox::Withdraw() {
  // With no answer left, Finish only hides and deletes the box.
  answer_ = nullptr;
  Finish(kNoticeClosed);
}

void NoticeBox::WithdrawAll() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = dynamic_cast<NoticeBox*>(widget)) box->Withdraw();
  }
  // Flushing deferred deletes frees the withdrawn boxes now rather than on a later pass of the
  // event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void NoticeBox::Finish(int result) {
  // A second call, such as a close event after a button, does nothing, so the answer runs at most
  // once.
  if (finished_) return;
  finished_ = true;
  hide();
  Answer answer = std::move(answer_);
  deleteLater();
  // The answer was moved out first and runs last. deleteLater keeps the object alive until the
  // event loop, so the callback may still open another box.
  if (answer) answer(result);
}

int NoticeBox::OnCommand(SkinWindow&, int id, int, QWidget*) {
  switch (id) {
    case POPUP_ACCEPT:
    case POPUP_YES:
    case POPUP_YES2:
      Finish(kNoticeAccepted);
      return 1;
    case POPUP_CANCEL:
      Finish(kNoticeCancelled);
      return 1;
    case POPUP_OK:
    case POPUP_REFUSE:
    case POPUP_NO:
    case POPUP_NO2:
      Finish(kNoticeClosed);
      return 1;
    default:
      return 0;
  }
}

int NoticeBox::OnKey(SkinWindow&, int key, int) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    PressFirstButton();
  } else if (key == Qt::Key_Space && buttons_ != NoticeButtons::kOk && buttons_ != NoticeButtons::kOkCancel) {
    Finish(kNoticeAccepted);  // space says "Yes"
  } else if (key == Qt::Key_Escape) {
    Finish(kNoticeClosed);
  } else {
    return 0;
  }
  return 1;
}

void NoticeBox::OnPaint(SkinWindow&, QPainter& p) {
  const SkinWidgets& w = Widgets();
  // A skin without the text rectangle draws no text.
  if (static_cast<int>(w.size()) <= POPUP_TEXTRECT) return;
  p.setPen(SectionColor(SECTION_POPUP, POPUP_TEXTCOLOR, Qt::black));
  p.setFont(SectionFont(SECTION_POPUP, POPUP_TEXTFONT));
  // drawText with plain flags never interprets markup.
  const int flags = Qt::AlignTop | Qt::AlignLeft | (wrap_ ? Qt::TextWordWrap : 0);
  // The text runs right to left when the program is in right-to-left mode or the rectangle carries
  // WF_RTL.
  DrawSkinText(p, ToQRect(w[POPUP_TEXTRECT].actual), text_, flags, RightToLeftMode() || w[POPUP_TEXTRECT].Has(WF_RTL));
}

int NoticeBox::OnClose(SkinWindow&) {
  // Closing the frame counts as kNoticeClosed, and returning 1 marks the close as handled.
  Finish(kNoticeClosed);
  return 1;
}
