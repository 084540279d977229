#include "app/windows/notice_box.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "skin/string_table.h"
#include "skin/toolkit/skin_paint.h"

namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::vector<int> ButtonsOf(NoticeButtons buttons) {
  switch (buttons) {
    case NoticeButtons::kOkCancel:
      return {POPUP_ACCEPT, POPUP_REFUSE};
    case NoticeButtons::kYesNo:
      return {POPUP_YES, POPUP_NO};
    default:
      return {POPUP_OK};
  }
}

}  // namespace

NoticeBox::NoticeBox(const std::string& text, NoticeButtons buttons, Answer answer)
    : SkinWindow(SECTION_POPUP, SkinWindowKind::kFramed, nullptr),
      text_(FromUtf8(text)),
      buttons_(buttons),
      answer_(std::move(answer)) {
  SetProcedure(this);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setObjectName(QStringLiteral("NoticeBox"));
  setWindowTitle(FromUtf8(TextByKey("STR_W_POPUP")));
  const std::vector<int> shown = ButtonsOf(buttons);
  SkinWidgets& w = Widgets();
  for (int id : {POPUP_CANCEL, POPUP_REFUSE, POPUP_ACCEPT, POPUP_YES, POPUP_NO, POPUP_OK, POPUP_YES2, POPUP_NO2}) {
    if (id < static_cast<int>(w.size())) w[id].visible = std::find(shown.begin(), shown.end(), id) != shown.end();
  }
}

NoticeBox* NoticeBox::Open(const std::string& text, NoticeButtons buttons, Answer answer, bool onTop) {
  auto* box = new NoticeBox(text, buttons, std::move(answer));
  if (onTop) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Size from the section's design, grown to the text.
  const WidgetDef* size = FindControlWidget(SECTION_POPUP, 0);
  int width = size != nullptr && size->width > 0 ? size->width : 380;
  int height = size != nullptr && size->height > 0 ? size->height : 150;
  const QFontMetrics fm(SectionFont(SECTION_POPUP, POPUP_TEXTFONT));
  const QRect measured = fm.boundingRect(QRect(0, 0, width - 44, 10000), Qt::TextWordWrap, box->text_);
  height = std::max(height, measured.height() + 120);
  box->SetWindowSize(width, height);
  box->CreateChildControls();
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect work = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  box->move(work.left() + (work.width() - width) / 2, work.top() + (work.height() - height) / 2);
  box->show();
  return box;
}

void NoticeBox::PressFirstButton() { Finish(buttons_ == NoticeButtons::kOk ? kNoticeClosed : kNoticeAccepted); }

void NoticeBox::Dismiss() { Finish(kNoticeClosed); }

void NoticeBox::Withdraw() {
  answer_ = nullptr;
  Finish(kNoticeClosed);
}

void NoticeBox::Finish(int result) {
  if (finished_) return;
  finished_ = true;
  hide();
  Answer answer = std::move(answer_);
  deleteLater();
  if (answer) answer(result);
}

int NoticeBox::OnCommand(SkinWindow&, int id, int, QWidget*) {
  switch (id) {
    case POPUP_ACCEPT:
    case POPUP_YES:
      Finish(kNoticeAccepted);
      return 1;
    case POPUP_OK:
    case POPUP_REFUSE:
    case POPUP_NO:
    case POPUP_CANCEL:
      Finish(kNoticeClosed);
      return 1;
    default:
      return 0;
  }
}

int NoticeBox::OnKey(SkinWindow&, int key, int) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    PressFirstButton();
  } else if (key == Qt::Key_Escape) {
    Finish(kNoticeClosed);
  } else {
    return 0;
  }
  return 1;
}

void NoticeBox::OnPaint(SkinWindow&, QPainter& p) {
  const SkinWidgets& w = Widgets();
  if (static_cast<int>(w.size()) <= POPUP_TEXTRECT) return;
  p.setPen(SectionColor(SECTION_POPUP, POPUP_TEXTCOLOR, Qt::black));
  p.setFont(SectionFont(SECTION_POPUP, POPUP_TEXTFONT));
  // drawText with plain flags never interprets markup.
  DrawSkinText(p, ToQRect(w[POPUP_TEXTRECT].actual), text_, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
               RightToLeftMode());
}

int NoticeBox::OnClose(SkinWindow&) {
  Finish(kNoticeClosed);
  return 1;
}
