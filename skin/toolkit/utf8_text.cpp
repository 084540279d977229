/*
 * Converts UTF-8 text to QString with a limit counted in code points rather than UTF-16 units, and
 * moves text between that form and Qt painters and the text widgets it knows: line edits, plain
 * and rich text edits, and labels. Setting text truncates it to a fixed number of code points.
 * Reading returns the text whole, or cut to fit a caller's byte buffer. The analog clock draws two
 * one-pixel hands from the geometry AnalogClockHands computes.
 */
#include "skin/toolkit/utf8_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <cstring>

#include "platform/utf8_cut.h"
#include "skin/toolkit/paint_math.h"

QString Utf8ToQString(std::string_view text, int maxChars) {
  const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QString out;
  int chars = 0;
  // Each pass takes one code point: a high surrogate followed by a low one is copied as a pair,
  // anything else as one unit. A limit of 2 on "a😀b" therefore gives "a😀", which is three UTF-16
  // units. A maxChars of zero or less gives an empty string.
  for (qsizetype i = 0; i < all.size() && chars < maxChars; ++chars) {
    const bool pair = all.at(i).isHighSurrogate() && i + 1 < all.size() && all.at(i + 1).isLowSurrogate();
    const qsizetype n = pair ? 2 : 1;
    out.append(all.mid(i, n));
    i += n;
  }
  return out;
}

void DrawUtf8Text(QPainter& painter, const QRect& rect, std::string_view text, int qtFlags) {
  painter.drawText(rect, qtFlags, Utf8ToQString(text, kDrawUtf8MaxChars));
}

int SetControlUtf8(QWidget* control, std::string_view text) {
  const QString t = Utf8ToQString(text, kControlUtf8MaxChars);
  if (auto* line = qobject_cast<QLineEdit*>(control)) {
    line->setText(t);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    plain->setPlainText(t);
  } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    rich->setPlainText(t);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(t);
  } else {
    // Any other widget type, and a null pointer, is left untouched.
    return -1;
  }
  return 0;
}

std::string GetControlUtf8(const QWidget* control) {
  QString t;
  if (auto* line = qobject_cast<const QLineEdit*>(control)) {
    t = line->text();
  } else if (auto* plain = qobject_cast<const QPlainTextEdit*>(control)) {
    t = plain->toPlainText();
  } else if (auto* rich = qobject_cast<const QTextEdit*>(control)) {
    t = rich->toPlainText();
  } else if (auto* label = qobject_cast<const QLabel*>(control)) {
    // An unknown widget type, or null, gives an empty string.
    t = label->text();
  }
  return t.toUtf8().toStdString();
}

int GetControlUtf8(const QWidget* control, char* buffer, std::size_t size) {
  if (control == nullptr || buffer == nullptr || size == 0) return -1;
  const std::string all = GetControlUtf8(control);
  // One byte is held back for the terminator written below.
  const std::string_view cut = CutUtf8(all, size - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return static_cast<int>(cut.size());
}

void DrawAnalogClock(QPainter& painter, int hours, int minutes, const QRect& rect, QColor minuteColor,
                     QColor hourColor) {
  // QRect's right() and bottom() are inclusive, so one is added to get exclusive edges; a 100x100
  // rect at the origin becomes (0, 0, 100, 100).
  const SkinRect r{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
  const ClockHands hands = AnalogClockHands(hours, minutes, r);
  // save and restore keep the caller's pen and antialiasing setting.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(minuteColor, 1));
  painter.drawLine(hands.centerX, hands.centerY, hands.minuteX, hands.minuteY);
  painter.setPen(QPen(hourColor, 1));
  painter.drawLine(hands.centerX, hands.centerY, hands.hourX, hands.hourY);
  painter.restore();
}
