/*
 * Turns a skin's FRAME section into a FrameStyle and paints it onto windows.
 * FramePiecesFromSection picks the eight pieces by their FRAME_ indices. MakeFrameStyle reads the
 * edge colours from the one-pixel edge pieces and traces the corner outline from
 * BuildCornerPicture; FrameOutlineForSize then stretches that outline for each window size.
 * FramePaintOps lists the corner copies followed by one-pixel edge fills, and PaintFrameInto
 * applies them to a window picture, skipping the client rectangle. The style holds the pieces as
 * pointers, so the section's images must outlive it.
 */
#include "skin/frame_painter.h"

#include <algorithm>

namespace {

// A piece counts only if its index lies in the section, the widget is WT_FRAME and its normal face
// has pixels. Otherwise the result is null, which later steps treat as a missing piece.
const BmpImage* PieceOf(std::span<const WidgetDef> section, int control) {
  if (control < 0 || static_cast<std::size_t>(control) >= section.size()) return nullptr;
  const WidgetDef& widget = section[static_cast<std::size_t>(control)];
  if (widget.type != WT_FRAME || !widget.faces[FACE_NORMAL] || widget.faces[FACE_NORMAL]->empty()) return nullptr;
  return widget.faces[FACE_NORMAL].get();
}

FrameColor ColorAt(const BmpImage& image, int x, int y) {
  BmpPixel p = image.pixel(x, y);
  return {p.red, p.green, p.blue};
}

// The left and right pieces are read along their first row, one colour per column; ColumnColors
// reads the top and bottom pieces down their first column, one colour per row.
std::vector<FrameColor> RowColors(const BmpImage* piece) {
  std::vector<FrameColor> colors;
  if (piece == nullptr) return colors;
  for (int x = 0; x < piece->width; ++x) colors.push_back(ColorAt(*piece, x, 0));
  return colors;
}

std::vector<FrameColor> ColumnColors(const BmpImage* piece) {
  std::vector<FrameColor> colors;
  if (piece == nullptr) return colors;
  for (int y = 0; y < piece->height; ++y) colors.push_back(ColorAt(*piece, 0, y));
  return colors;
}

// Copies the part of piece that falls into the quarter [qx, qx+qw) x
// [qy, qy+qh), the piece placed with its top-left corner at (x, y).
void CopyIntoQuarter(BmpImage* picture, const BmpImage* piece, int x, int y, int qx, int qy, int qw, int qh) {
  if (piece == nullptr) return;
  for (int py = 0; py < piece->height; ++py) {
    int ty = y + py;
    // Pixels outside the quarter are dropped, so a piece larger than the top-left corner is cut to
    // its own quarter rather than spilling into another.
    if (ty < qy || ty >= qy + qh) continue;
    for (int px = 0; px < piece->width; ++px) {
      int tx = x + px;
      if (tx < qx || tx >= qx + qw) continue;
      const std::uint8_t* src = piece->row(py) + static_cast<std::size_t>(px) * 3;
      std::uint8_t* dst = picture->rgb.data() + (static_cast<std::size_t>(ty) * picture->width + tx) * 3;
      std::copy(src, src + 3, dst);
    }
  }
}

void FillRect(BmpImage* window, int x, int y, int width, int height, FrameColor color, int clientLeft,
              int clientTop, int clientRight, int clientBottom) {
  // The loop bounds clip the rectangle to the window, so parts outside it are skipped.
  for (int ty = std::max(0, y); ty < std::min(window->height, y + height); ++ty) {
    for (int tx = std::max(0, x); tx < std::min(window->width, x + width); ++tx) {
      // The client area is skipped pixel by pixel, which keeps both edge fills and corner copies
      // out of it.
      if (tx >= clientLeft && tx < clientRight && ty >= clientTop && ty < clientBottom) continue;
      std::uint8_t* dst = window->rgb.data() + (static_cast<std::size_t>(ty) * window->width + tx) * 3;
      dst[0] = color.red;
      dst[1] = color.green;
      dst[2] = color.blue;
    }
  }
}

}  // namespace

FramePieces FramePiecesFromSection(std::span<const WidgetDef> frameSection) {
  FramePieces pieces;
  pieces.left = PieceOf(frameSection, FRAME_LEFT);
  pieces.right = PieceOf(frameSection, FRAME_RIGHT);
  pieces.top = PieceOf(frameSection, FRAME_TOP);
  pieces.bottom = PieceOf(frameSection, FRAME_BOTTOM);
  pieces.topLeft = PieceOf(frameSection, FRAME_TOPLEFT);
  pieces.topRight = PieceOf(frameSection, FRAME_TOPRIGHT);
  pieces.bottomRight = PieceOf(frameSection, FRAME_BOTTOMRIGHT);
  pieces.bottomLeft = PieceOf(frameSection, FRAME_BOTTOMLEFT);
  return pieces;
}

BmpImage BuildCornerPicture(const FramePieces& pieces) {
  BmpImage picture;
  // Without a top-left corner there is no reference size, and the picture stays empty.
  if (pieces.topLeft == nullptr) return picture;
  const int cw = pieces.topLeft->width;
  const int ch = pieces.topLeft->height;
  picture.width = 2 * cw;
  picture.height = 2 * ch;
  // The picture starts white (255) wherever no piece covers it. For example, 10x10 corners give a
  // 20x20 picture with quarters at (0,0), (10,0), (10,10) and (0,10).
  picture.rgb.assign(static_cast<std::size_t>(picture.width) * picture.height * 3, 255);
  CopyIntoQuarter(&picture, pieces.topLeft, 0, 0, 0, 0, cw, ch);
  // Right-hand pieces are aligned to the picture's right edge: a 12-wide top-right piece with
  // 10-wide corners starts at x = 8, and its first two columns fall outside its quarter.
  if (pieces.topRight != nullptr) CopyIntoQuarter(&picture, pieces.topRight, 2 * cw - pieces.topRight->width, 0, cw, 0, cw, ch);
  if (pieces.bottomRight != nullptr)
    CopyIntoQuarter(&picture, pieces.bottomRight, 2 * cw - pieces.bottomRight->width,
                    2 * ch - pieces.bottomRight->height, cw, ch, cw, ch);
  if (pieces.bottomLeft != nullptr)
    CopyIntoQuarter(&picture, pieces.bottomLeft, 0, 2 * ch - pieces.bottomLeft->height, 0, ch, cw, ch);
  return picture;
}

FrameStyle MakeFrameStyle(const FramePieces& pieces) {
  FrameStyle style;
  style.pieces = pieces;
  style.leftColumns = RowColors(pieces.left);
  style.rightColumns = RowColors(pieces.right);
  style.topRows = ColumnColors(pieces.top);
  style.bottomRows = ColumnColors(pieces.bottom);
  if (pieces.topLeft != nullptr) {
    style.cornerWidth = pieces.topLeft->width;
    style.cornerHeight = pieces.topLeft->height;
    BmpImage picture = BuildCornerPicture(pieces);
    // Only a TraceOutline result of 1 gives an outline; otherwise hasOutline stays false and the
    // window keeps its rectangle.
    style.hasOutline = TraceOutline(picture, &style.outline) == 1;
  }
  return style;
}

std::vector<OutlinePoint> FrameOutlineForSize(const FrameStyle& style, int width, int height) {
  std::vector<OutlinePoint> points;
  if (!style.hasOutline) return points;
  // Points in the right or bottom half of the corner picture move by the growth. With 10-pixel
  // corners and a 100-wide window, growX is 80, so a point at x = 20 moves to x = 100.
  const int growX = width - 2 * style.cornerWidth;
  const int growY = height - 2 * style.cornerHeight;
  points.reserve(style.outline.size());
  for (OutlinePoint point : style.outline) {
    if (point.x >= style.cornerWidth) point.x += growX;
    if (point.y >= style.cornerHeight) point.y += growY;
    points.push_back(point);
  }
  return points;
}

std::vector<FramePaintOp> FramePaintOps(const FrameStyle& style, int width, int height) {
  std::vector<FramePaintOp> ops;
  const FramePieces& p = style.pieces;
  auto copy = [&ops](const BmpImage* image, int x, int y) {
    if (image != nullptr) ops.push_back({FramePaintOp::kCopy, image, x, y, image->width, image->height, {}});
  };
  copy(p.topLeft, 0, 0);
  // Each corner is placed flush with its own window corner using its own size, so corners of
  // different sizes still meet the outer edges.
  if (p.topRight != nullptr) copy(p.topRight, width - p.topRight->width, 0);
  if (p.bottomRight != nullptr) copy(p.bottomRight, width - p.bottomRight->width, height - p.bottomRight->height);
  if (p.bottomLeft != nullptr) copy(p.bottomLeft, 0, height - p.bottomLeft->height);

  auto sizeOf = [](const BmpImage* image, bool wantWidth) {
    return image == nullptr ? 0 : (wantWidth ? image->width : image->height);
  };
  const int tlw = sizeOf(p.topLeft, true);
  const int tlh = sizeOf(p.topLeft, false);
  const int trw = sizeOf(p.topRight, true);
  const int brh = sizeOf(p.bottomRight, false);
  const int blh = sizeOf(p.bottomLeft, false);

  auto fill = [&ops](int x, int y, int w, int h, FrameColor color) {
    if (w > 0 && h > 0) ops.push_back({FramePaintOp::kFill, nullptr, x, y, w, h, color});
  };
  // Side edges are filled only when the window is taller than the top-left and bottom-right
  // corners together. They run from below the top-left corner to above the bottom-left one: height
  // 60 with 10-high corners fills 40 rows from y = 10.
  if (height > tlh + brh) {
    const int from = tlh;
    const int length = height - blh - tlh;
    for (std::size_t i = 0; i < style.leftColumns.size(); ++i)
      fill(static_cast<int>(i), from, 1, length, style.leftColumns[i]);
    // The right colours run innermost first and end at the last column, so two colours in a
    // 100-wide window fill x = 98 and 99.
    const int rightStart = width - static_cast<int>(style.rightColumns.size());
    for (std::size_t i = 0; i < style.rightColumns.size(); ++i)
      fill(rightStart + static_cast<int>(i), from, 1, length, style.rightColumns[i]);
  }
  // Top and bottom fills run between the top-left and top-right corners. A window 19 wide with
  // 10-wide corners gets none, since 19 is not greater than 20.
  if (width > tlw + trw) {
    const int from = tlw;
    const int length = width - trw - tlw;
    for (std::size_t i = 0; i < style.topRows.size(); ++i) fill(from, static_cast<int>(i), length, 1, style.topRows[i]);
    const int bottomStart = height - static_cast<int>(style.bottomRows.size());
    for (std::size_t i = 0; i < style.bottomRows.size(); ++i)
      fill(from, bottomStart + static_cast<int>(i), length, 1, style.bottomRows[i]);
  }
  return ops;
}

void PaintFrameInto(const FrameStyle& style, BmpImage* window, int clientLeft, int clientTop, int clientRight,
                    int clientBottom) {
  // A null or empty window is left alone.
  if (window == nullptr || window->empty()) return;
  for (const FramePaintOp& op : FramePaintOps(style, window->width, window->height)) {
    if (op.kind == FramePaintOp::kFill) {
      FillRect(window, op.x, op.y, op.width, op.height, op.color, clientLeft, clientTop, clientRight, clientBottom);
      continue;
    }
    // Corner copies go through FillRect one pixel at a time, so they are clipped to the window and
    // skip the client rectangle just as the fills do.
    for (int y = 0; y < op.image->height; ++y) {
      for (int x = 0; x < op.image->width; ++x) {
        BmpPixel pixel = op.image->pixel(x, y);
        FillRect(window, op.x + x, op.y + y, 1, 1, {pixel.red, pixel.green, pixel.blue}, clientLeft, clientTop,
                 clientRight, clientBottom);
      }
    }
  }
}
