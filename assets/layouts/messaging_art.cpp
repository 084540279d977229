/*
 * Paints two skin pictures for the messaging windows: the progress bar's fill, which is a vertical
 * blue gradient, and the face of a small text button, drawn as a rounded rectangle over a base
 * image. Each function first checks the picture name and returns false without touching out when
 * the name is not its own, so a caller can offer a name to each painter in turn.
 */
#include "assets/layouts/messaging_art.h"

#include <QLinearGradient>
#include <QPainter>

#include "assets/skin_art.h"

bool PaintMessagingPicture(const std::string& art, int width, int height, QImage* out) {
  // Only the exact name matches; for any other name, out is left as it was.
  if (art != "progress_fill") return false;
  // A bar is cut from the left of this picture and stretched over the
  // bar's place, so it is one colour across and shaded down.
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient fill(0, 0, 0, height);
  fill.setColorAt(0, QColor(98, 170, 255));
  fill.setColorAt(1, QColor(47, 124, 246));
  // The gradient runs from y 0 to height, so every row has one colour and the colour changes only
  // from top to bottom.
  p.fillRect(QRect(0, 0, width, height), fill);
  p.end();
  *out = image;
  return true;
}

bool PaintMessagingButton(const std::string& art, Face face, const QImage& base, QImage* out) {
  // rfind at position 0 is a prefix test: "msg_btn_106x28" matches, but "x_msg_btn_" does not. The
  // size in the name is not read; the face takes the size of base.
  if (art.rfind("msg_btn_", 0) != 0) return false;
  QImage image = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill(241, 244, 249);
  QColor rim(205, 211, 221);
  // kNormal keeps both default colours, and kPressed changes only the fill, so a pressed button
  // keeps the normal rim.
  switch (face) {
    case Face::kLit:
      fill = QColor(226, 236, 252);
      rim = QColor(140, 175, 235);
      break;
    case Face::kPressed:
      fill = QColor(205, 214, 230);
      break;
    case Face::kChecked:
      fill = QColor(206, 225, 255);
      rim = QColor(47, 124, 246);
      break;
    case Face::kDisabled:
      fill = QColor(246, 247, 249);
      rim = QColor(225, 228, 233);
      break;
    case Face::kNormal:
      break;
  }
  p.setPen(QPen(rim, 1));
  p.setBrush(fill);
  // The half-pixel inset puts the 1-pixel pen on pixel centres. For a 106x28 base, the rectangle
  // spans 0.5 to 105.5 across and 0.5 to 27.5 down, so the rim stays inside the image.
  p.drawRoundedRect(QRectF(0.5, 0.5, image.width() - 1, image.height() - 1), 5, 5);
  p.end();
  *out = image;
  return true;
}
