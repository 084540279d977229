/*
 * Paints the skin's window frame and shapes framed windows from one cached frame style built from
 * the FRAME section's widgets. PaintSkinFrame replays the painting steps computed for the window
 * size, and SkinFrameRegion turns the outline computed for that size into a polygon region.
 */
#include "skin/toolkit/frame_qt.h"

#include <QPainter>
#include <QPolygon>
#include <optional>

#include "skin/frame_painter.h"
#include "skin/toolkit/skin_paint.h"

namespace {

// The frame style is made once per skin; the table does not change while a
// skin is loaded (tests load several, so the style follows the table).
const FrameStyle& CurrentFrameStyle() {
  // The style is rebuilt when the section's widget table pointer changes or its top-left corner
  // piece differs from the cached one.
  static std::optional<FrameStyle> style;
  static const WidgetDef* madeFor = nullptr;
  const WidgetDef* frame = SectionWidgets(SECTION_FRAME);
  if (!style || madeFor != frame || style->pieces.topLeft != FramePiecesFromSection(SectionWidgetSpan(SECTION_FRAME)).topLeft) {
    style = MakeFrameStyle(FramePiecesFromSection(SectionWidgetSpan(SECTION_FRAME)));
    madeFor = frame;
  }
  return *style;
}

}  // namespace

void PaintSkinFrame(QPainter& p, QSize windowSize) {
  const FrameStyle& style = CurrentFrameStyle();
  p.save();
  for (const FramePaintOp& op : FramePaintOps(style, windowSize.width(), windowSize.height())) {
    // Copy steps draw a piece image at its place (steps without an image are skipped); all other
    // steps fill a rectangle with the step's colour.
    if (op.kind == FramePaintOp::kCopy) {
      if (op.image != nullptr) p.drawImage(QPoint(op.x, op.y), ToQImage(*op.image));
    } else {
      p.fillRect(QRect(op.x, op.y, op.width, op.height), QColor(op.color.red, op.color.green, op.color.blue));
    }
  }
  p.restore();
}

QRegion SkinFrameRegion(QSize windowSize) {
  const std::vector<OutlinePoint> points =
      FrameOutlineForSize(CurrentFrameStyle(), windowSize.width(), windowSize.height());
  // No outline points gives an empty region, which leaves the window rectangular.
  if (points.empty()) return QRegion();
  QPolygon polygon;
  for (const OutlinePoint& pt : points) polygon << QPoint(pt.x, pt.y);
  return QRegion(polygon);
}
