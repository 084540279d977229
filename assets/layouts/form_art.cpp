/*
 * Paints form-control faces with the caller's painter at the given size. PaintFormFace checks the
 * picture name against each known face in turn: exact names for the check box, the side buttons
 * and the three icons, and prefixes for column headings and tabs. It returns true once it has
 * painted, and false for any other name. The face value picks the colours.
 */
#include "assets/layouts/form_art.h"

#include <algorithm>

namespace {

const QColor kInk(31, 38, 51);
const QColor kMuted(96, 106, 122);
const QColor kBlue(47, 124, 246);
const QColor kRim(196, 203, 214);

}  // namespace

bool PaintFormFace(QPainter& p, const std::string& art, Face face, int w, int h) {
  const bool lit = face == Face::kLit;
  const bool pressed = face == Face::kPressed;
  const bool checked = face == Face::kChecked;
  if (art == "chk_box") {
    // A box of the control's height at its left edge; the rest is the label's.
    const double side = std::min(w, h) - 2;
    const QRectF box(1, (h - side) / 2.0, side, side);
    p.setPen(QPen(lit || pressed ? kBlue : kRim, 1.2));
    // Pressing changes only the rim; the fill changes only with the checked face.
    p.setBrush(checked ? kBlue : QColor(252, 253, 254));
    p.drawRoundedRect(box, 3, 3);
    if (checked) {
      p.setPen(QPen(QColor(255, 255, 255), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const QPointF tick[] = {box.topLeft() + QPointF(side * 0.22, side * 0.52),
                              box.topLeft() + QPointF(side * 0.43, side * 0.72),
                              box.topLeft() + QPointF(side * 0.78, side * 0.30)};
      p.drawPolyline(tick, 3);
    }
    return true;
  }
  // Page tabs and column headings come in several widths; each width has a
  // picture of its own ("tab_110", "col_118"), since a picture has one size.
  if (art.rfind("col_", 0) == 0) {
    // Pressed, lit and idle each have a shade; a checked heading uses the idle shade.
    p.fillRect(QRectF(0, 0, w, h), pressed ? QColor(226, 232, 242) : lit ? QColor(238, 242, 248) : QColor(246, 247, 250));
    p.setPen(QPen(kRim, 1));
    p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    p.drawLine(QPointF(w - 0.5, 3), QPointF(w - 0.5, h - 4));
    return true;
  }
  if (art == "side_primary" || art == "side_secondary") {
    const bool primary = art == "side_primary";
    QColor fill = primary ? kBlue : QColor(246, 247, 250);
    // lighter(112) brightens the primary by 12%; the secondary switches to a fixed lighter fill.
    if (lit) fill = primary ? fill.lighter(112) : QColor(234, 239, 247);
    if (pressed) fill = fill.darker(115);
    p.setPen(primary ? Qt::NoPen : QPen(QColor(205, 211, 221), 1));
    p.setBrush(fill);
    // The half-pixel offset and the size w - 1 put the 1-pixel outline on pixel centres inside the
    // picture.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 7, 7);
    return true;
  }
  if (art.rfind("tab_", 0) == 0) {
    // A checked tab drops its outline and takes the filled colour.
    p.setPen(checked ? Qt::NoPen : QPen(kRim, 1));
    p.setBrush(checked ? QColor(214, 228, 250) : lit ? QColor(234, 239, 247) : QColor(246, 247, 250));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 6, 6);
    return true;
  }
  if (art == "icon_dial" || art == "icon_mail" || art == "icon_web") {
    p.setPen(Qt::NoPen);
    p.setBrush(pressed ? QColor(205, 213, 226) : lit ? QColor(226, 232, 242) : QColor(240, 243, 248));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 5, 5);
    p.setPen(QPen(lit ? kBlue : kMuted, 1.4));
    p.setBrush(Qt::NoBrush);
    // The glyph area is the middle half of the button; a 32 x 32 button gives a 16-pixel square at
    // (8, 8).
    const QRectF g(w * 0.25, h * 0.25, w * 0.5, h * 0.5);
    if (art == "icon_mail") {
      p.drawRect(g.adjusted(0, g.height() * 0.12, 0, -g.height() * 0.12));
      p.drawPolyline(QPolygonF({g.topLeft() + QPointF(0, g.height() * 0.12), g.center(),
                                g.topRight() + QPointF(0, g.height() * 0.12)}));
    } else if (art == "icon_web") {
      p.drawEllipse(g);
      p.drawLine(QPointF(g.left(), g.center().y()), QPointF(g.right(), g.center().y()));
      p.drawEllipse(g.adjusted(g.width() * 0.3, 0, -g.width() * 0.3, 0));
    } else {
      // A handset.
      p.setPen(QPen(lit ? kBlue : QColor(46, 160, 67), 2.2, Qt::SolidLine, Qt::RoundCap));
      // Angles are in sixteenths of a degree: the arc starts at 200 degrees and sweeps 140, on a
      // rectangle stretched 30% downward.
      p.drawArc(g.adjusted(0, 0, 0, g.height() * 0.3), 200 * 16, 140 * 16);
    }
    (void)kInk;
    return true;
  }
  // Any other name is left unpainted so the caller can try another painter.
  return false;
}
