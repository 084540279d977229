#pragma once
// Qt forms of the skin's colours, fonts and bitmaps, and the class defaults
// the widget classes fall back to.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <string_view>

#include "skin/toolkit/widget_types.h"

QColor ToQColor(std::uint32_t skinColor);
QRect ToQRect(const SkinRect& r);
// A view of a skin bitmap (no copy; valid while the bitmap lives).
QImage ToQImage(const BmpImage& image);
QFont ToQFont(const SkinFont& font);

// The colour of a control of a class section, or `fallback` when the skin
// gives none (for example EDIT_BKGCOLOR).
QColor SectionColor(int section, int control, QColor fallback);
// The font of a control, or the application's font.
QFont SectionFont(int section, int control);
// A widget's own font, else the class default.
QFont WidgetFont(const SkinWidget& widget, int defaultSection, int defaultControl);
QColor WidgetColor(const SkinWidget& widget, QColor fallback);

// Text drawing without prefix processing: alignment and word wrap flags of
// Qt; rightToLeft adds right alignment and right-to-left reading.
void DrawSkinText(class QPainter& painter, const QRect& rect, const QString& text, int qtFlags, bool rightToLeft);

// Copies a face; with a colour every pure black pixel is drawn in it.
void DrawFace(QPainter& painter, const QPoint& at, const BmpImage& face, const QColor* colorize);
