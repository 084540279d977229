/*
 * Converts the skin's own colour, rectangle, bitmap and font records into Qt types. It also reads
 * class-default colours and fonts from the loaded skin's control definitions. When a control is
 * missing, empty or lacks the value, the lookups fall back to a colour given by the caller or to
 * the application font. The two drawing helpers apply right-to-left alignment to text and tint the
 * black pixels of a bitmap face.
 */
#include "skin/toolkit/skin_paint.h"

#include <QApplication>
#include <QPainter>

QColor ToQColor(std::uint32_t c) { return QColor(SkinColorRed(c), SkinColorGreen(c), SkinColorBlue(c)); }

QRect ToQRect(const SkinRect& r) { return QRect(r.left, r.top, RectWidth(r), RectHeight(r)); }

QImage ToQImage(const BmpImage& image) {
  if (image.empty()) return QImage();
  // Wraps the bitmap's RGB bytes using the bitmap's own row stride; no pixels are copied.
  return QImage(image.rgb.data(), image.width, image.height, image.bytesPerLine(), QImage::Format_RGB888);
}

QFont ToQFont(const SkinFont& font) {
  QFont f(QString::fromUtf8(font.face.data(), static_cast<qsizetype>(font.face.size())));
  // A negative height is taken by its size, so -12 gives 12 pixels; a height of 0 leaves Qt's
  // default size.
  const int size = font.height < 0 ? -font.height : font.height;
  if (size > 0) f.setPixelSize(size);
  // Weights of 700 and above are bold; all others are normal.
  f.setWeight(font.weight >= 700 ? QFont::Bold : QFont::Normal);
  f.setItalic(font.italic);
  return f;
}

QColor SectionColor(int section, int control, QColor fallback) {
  const WidgetDef* def = FindControlWidget(section, control);
  // A missing definition, an empty widget type or a widget without a colour each give the
  // fallback.
  if (def == nullptr || def->type == WT_EMPTY || !def->hasColor) return fallback;
  return ToQColor(def->color);
}

QFont SectionFont(int section, int control) {
  const WidgetDef* def = FindControlWidget(section, control);
  if (def == nullptr || def->type == WT_EMPTY || !def->hasFont) return QApplication::font();
  return ToQFont(def->font);
}

QFont WidgetFont(const SkinWidget& widget, int defaultSection, int defaultControl) {
  return widget.hasFont ? ToQFont(widget.font) : SectionFont(defaultSection, defaultControl);
}

QColor WidgetColor(const SkinWidget& widget, QColor fallback) {
  return widget.hasColor ? ToQColor(widget.color) : fallback;
}

void DrawSkinText(QPainter& painter, const QRect& rect, const QString& text, int qtFlags, bool rightToLeft) {
  int flags = qtFlags;
  if (rightToLeft) {
    // Absolute: under a right-to-left layout Qt would turn "right" back into "left".
    flags = (flags & ~Qt::AlignHorizontal_Mask) | Qt::AlignRight | Qt::AlignAbsolute;
  }
  // Qt draws "&" literally unless Qt::TextShowMnemonic is given, so no
  // prefix processing happens here.
  const Qt::LayoutDirection old = painter.layoutDirection();
  if (rightToLeft) painter.setLayoutDirection(Qt::RightToLeft);
  painter.drawText(rect, flags, text);
  // The painter's layout direction is put back so later drawing keeps its own direction.
  painter.setLayoutDirection(old);
}

void DrawFace(QPainter& painter, const QPoint& at, const BmpImage& face, const QColor* colorize) {
  QImage image = ToQImage(face);
  if (image.isNull()) return;
  if (colorize == nullptr) {
    painter.drawImage(at, image);
    return;
  }
  // The tint works on a 32-bit copy, so the skin's bitmap is left as it is.
  QImage tinted = image.convertToFormat(QImage::Format_RGB32);
  const QRgb tint = colorize->rgb();
  for (int y = 0; y < tinted.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(tinted.scanLine(y));
    for (int x = 0; x < tinted.width(); ++x) {
      // The alpha byte is masked off, so only pixels whose red, green and blue are all 0 take the
      // tint.
      if ((line[x] & 0xFFFFFFu) == 0) line[x] = tint;
    }
  }
  painter.drawImage(at, tinted);
}
