#pragma once
// UTF-8 text on painters and controls, and the analog clock.

#include <QColor>
#include <QRect>
#include <cstddef>
#include <string>
#include <string_view>

class QPainter;
class QWidget;

inline constexpr int kDrawUtf8MaxChars = 300;
inline constexpr int kControlUtf8MaxChars = 2000;

// The first maxChars characters (code points) of UTF-8 text as a QString.
QString Utf8ToQString(std::string_view text, int maxChars);

// Draws at most 300 characters of UTF-8 text; qtFlags as QPainter::drawText.
void DrawUtf8Text(QPainter& painter, const QRect& rect, std::string_view text, int qtFlags);
// Sets a control's text from UTF-8 (at most 2000 characters). -1 when the
// widget holds no text.
int SetControlUtf8(QWidget* control, std::string_view text);
// Copies a control's text as UTF-8 into buffer (at most size - 1 bytes, never
// cutting a character, always terminated); the byte count, or -1.
int GetControlUtf8(const QWidget* control, char* buffer, std::size_t size);
std::string GetControlUtf8(const QWidget* control);

void DrawAnalogClock(QPainter& painter, int hours, int minutes, const QRect& rect, QColor minuteColor, QColor hourColor);
