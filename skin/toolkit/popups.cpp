/*
 * Shows two kinds of borderless text popup: a tooltip at the mouse, and a single notification that
 * slides up from below the screen's work area. Both are drawn by one small painter widget using
 * skin colours and fonts. The text is measured without wrapping, and the window is sized around
 * it. The notification is remembered in a guarded pointer that Qt clears when the popup is
 * deleted, so ShowNotification, RemoveNotification and CurrentNotification agree on whether one
 * exists.
 */
#include "skin/toolkit/popups.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "skin/string_table.h"
#include "skin/toolkit/paint_math.h"
#include "skin/toolkit/skin_paint.h"

namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QRect WorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen, the area is taken as 1024 by 768 at the origin.
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QSize MeasureText(const QFont& font, const QString& text) {
  const QFontMetrics fm(font);
  // No word-wrap flag is given, so the text is measured unwrapped; the 1000 by 50 rectangle only
  // anchors it at the origin.
  return fm.boundingRect(QRect(0, 0, 1000, 50), Qt::AlignLeft | Qt::AlignTop, text).size();
}

class TextPopup : public QWidget {
 public:
  TextPopup(QWidget* owner, const QString& text, QFont font, QColor background, QColor color, int margin)
      : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint),
        text_(text),
        background_(background),
        color_(color),
        margin_(margin) {
    setFont(font);
    // The popup appears without taking focus from the window the user is in.
    setAttribute(Qt::WA_ShowWithoutActivating);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), background_);
    p.setPen(color_);
    // The margin narrows the text area on the left and right only; the text is centred and kept on
    // one line.
    p.drawText(rect().adjusted(margin_, 0, -margin_, 0), Qt::AlignCenter | Qt::TextSingleLine, text_);
  }

 private:
  QString text_;
  QColor background_;
  QColor color_;
  int margin_;
};

QPointer<QWidget>& Notification() {
  // QPointer turns null once the widget is deleted, and WA_DeleteOnClose makes the notification be
  // deleted when it closes.
  static QPointer<QWidget> notification;
  return notification;
}

}  // namespace

QWidget* ShowTooltip(QWidget* owner, const std::string& text) {
  if (text.empty()) return nullptr;
  const QString t = FromUtf8(text);
  const QFont font = SectionFont(SECTION_TOOLTIP, TOOLTIP_FONT);
  const QSize size = MeasureText(font, t);
  auto* tip = new TextPopup(owner, t, font, SectionColor(SECTION_TOOLTIP, TOOLTIP_BKGCOLOR, QColor(255, 255, 225)),
                            SectionColor(SECTION_TOOLTIP, TOOLTIP_TEXTCOLOR, Qt::black), 5);
  // The extra 14 pixels across leave room for the 5-pixel margins. QRect::right() is the last
  // pixel, so 1 is added to get the edge that TooltipLeft expects.
  const int w = size.width() + 14;
  const int h = size.height() + 2;
  const QPoint cursor = QCursor::pos();
  // The bottom of the tip sits at the cursor's y.
  tip->setGeometry(TooltipLeft(cursor.x(), w, WorkArea().right() + 1), cursor.y() - h, w, h);
  tip->show();
  if (owner != nullptr) owner->activateWindow();
  return tip;
}

QWidget* ShowNotification(const std::string& text) {
  // A second request while a notification is alive returns the existing popup unchanged and
  // ignores the new text.
  if (Notification() != nullptr) return Notification();
  const QString t = FromUtf8(text);
  const QFont font = SectionFont(SECTION_MAIN, MAIN_BIGFONT);
  const QSize size = MeasureText(font, t);
  auto* popup = new TextPopup(nullptr, t, font, SectionColor(SECTION_TOOLTIP, TOOLTIP_BKGCOLOR, QColor(255, 255, 225)),
                              SectionColor(SECTION_TOOLTIP, TOOLTIP_TEXTCOLOR, Qt::black), 0);
  // Closing deletes the popup, which also deletes its child timer and clears Notification().
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setAccessibleName(t);  // screen readers (and tests) read it
  const QRect work = WorkArea();
  const int w = size.width() + 20;
  const int h = size.height() + 10;
  // The popup is right-aligned 14 pixels in from the work area's right edge, or placed at x 0 in
  // right-to-left mode. It starts just below the work area, out of sight.
  const int x = RightToLeftMode() ? 0 : work.right() + 1 - 14 - w;
  popup->setGeometry(x, work.bottom() + 1, w, h);
  auto* timer = new QTimer(popup);
  // Every 20 ms the popup rises one pixel until its bottom reaches the bottom of the work area: a
  // 30-pixel popup takes 30 steps, about 600 ms.
  QObject::connect(timer, &QTimer::timeout, popup, [popup, timer] {
    const QRect area = WorkArea();
    if (popup->geometry().bottom() <= area.bottom()) {
      timer->stop();
      return;
    }
    popup->move(popup->x(), popup->y() - 1);
  });
  timer->start(20);
  popup->show();
  Notification() = popup;
  return popup;
}

void RemoveNotification() {
  // close() deletes the popup through WA_DeleteOnClose. The pointer is also cleared here, so it
  // reads null at once.
  if (Notification() != nullptr) Notification()->close();
  Notification() = nullptr;
}

QWidget* CurrentNotification() { return Notification(); }
