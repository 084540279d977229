/*
 * Paints the choice-control pictures over a copy of a base image. IsChoicePicture tells callers
 * which picture names belong here. PaintChoiceFace converts the base to premultiplied ARGB so an
 * antialiased QPainter can draw on it, then dispatches on the name to the check box, radio or
 * header painter, or draws the flat underline. It returns the result as opaque RGB32. The painters
 * share the colour constants and Mix, and size everything from the image's own width and height.
 */
#include "assets/layouts/choice_art.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kBoxRim(150, 160, 176);
const QColor kBoxFill(252, 253, 254);
const QColor kPrimary(47, 124, 246);
const QColor kHeaderFill(232, 236, 242);
const QColor kHeaderLine(196, 203, 214);

// Blends each channel linearly from a (t = 0) to b (t = 1), so 0.2 moves a fifth of the way: the
// box fill's red 252 mixed toward the primary's 47 gives about 252 - 205 * 0.2 = 211.
QColor Mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t);
}

void PaintCheckBox(QPainter& p, int w, int h, Face face) {
  // Three pixels smaller than the shorter side, centred, so the 1.2-wide rim is not clipped; an 18
  // x 18 image gives a 15-pixel box at (1.5, 1.5).
  const double side = std::min(w, h) - 3.0;
  const QRectF box((w - side) / 2.0, (h - side) / 2.0, side, side);
  const bool checked = face == Face::kChecked;
  p.setPen(QPen(face == Face::kLit ? kPrimary : kBoxRim, 1.2));
  p.setBrush(checked ? kPrimary : face == Face::kPressed ? Mix(kBoxFill, kPrimary, 0.2) : kBoxFill);
  p.drawRoundedRect(box, 3, 3);
  if (!checked) return;
  QPainterPath tick;
  // Tick points are fractions of the side, so the tick scales with the picture.
  tick.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
  tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
  tick.lineTo(box.left() + side * 0.78, box.top() + side * 0.30);
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
}

void PaintRadio(QPainter& p, int w, int h, Face face) {
  const double side = std::min(w, h) - 3.0;
  const QRectF ring((w - side) / 2.0, (h - side) / 2.0, side, side);
  p.setPen(QPen(face == Face::kLit || face == Face::kChecked ? kPrimary : kBoxRim, 1.2));
  p.setBrush(face == Face::kPressed ? Mix(kBoxFill, kPrimary, 0.2) : kBoxFill);
  p.drawEllipse(ring);
  if (face != Face::kChecked) return;
  p.setPen(Qt::NoPen);
  p.setBrush(kPrimary);
  // Insetting 27% on every side leaves a dot 46% of the ring's size, about 6.9 pixels for a
  // 15-pixel ring.
  p.drawEllipse(ring.adjusted(side * 0.27, side * 0.27, -side * 0.27, -side * 0.27));
}

void PaintHeader(QPainter& p, int w, int h, Face face) {
  QColor fill = kHeaderFill;
  if (face == Face::kLit) fill = Mix(kHeaderFill, kPrimary, 0.12);
  if (face == Face::kPressed) fill = Mix(kHeaderFill, kPrimary, 0.25);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRect(QRectF(0, 0, w, h));
  p.setPen(QPen(kHeaderLine, 1));
  // At h - 0.5 the 1-pixel pen covers exactly the bottom pixel row instead of straddling two.
  p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
  p.drawLine(QPointF(w - 0.5, 3), QPointF(w - 0.5, h - 4));
}

}  // namespace

// rfind from position 0 only matches at the start, so this is a prefix test.
bool IsChoicePicture(const std::string& art) { return art.rfind("choice_", 0) == 0; }

QImage PaintChoiceFace(const std::string& art, Face face, const QImage& base) {
  QImage image = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  if (art == "choice_check") PaintCheckBox(p, image.width(), image.height(), face);
  if (art == "choice_radio") PaintRadio(p, image.width(), image.height(), face);
  // A prefix test, so every "choice_header_..." name gets the same header painting.
  if (art.rfind("choice_header", 0) == 0) PaintHeader(p, image.width(), image.height(), face);
  if (art.rfind("choice_flat", 0) == 0 && (face == Face::kLit || face == Face::kPressed)) {
    // A link's only decoration: underlined while the mouse is on it.
    p.setPen(QPen(kPrimary, 1));
    p.drawLine(QPointF(0, image.height() - 1.5), QPointF(image.width(), image.height() - 1.5));
  }
  p.end();
  return image.convertToFormat(QImage::Format_RGB32);
}
