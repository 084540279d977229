#pragma once
// The painted frame of sizable skinned windows: the outline of the window's
// rounded corners, traced once from the four corner pieces and shifted for
// each size, and the list of corner copies and one-pixel edge fills that
// paint the frame.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "skin/bmp_image.h"
#include "skin/widget_def.h"
#include "skin/window_shape.h"

// The eight frame pieces; a null piece is missing and paints nothing.
struct FramePieces {
  const BmpImage* left = nullptr;    // one pixel high: column colours, outermost first
  const BmpImage* right = nullptr;   // one pixel high: column colours, innermost first
  const BmpImage* top = nullptr;     // one pixel wide: row colours, outermost first
  const BmpImage* bottom = nullptr;  // one pixel wide: row colours, innermost first
  const BmpImage* topLeft = nullptr;
  const BmpImage* topRight = nullptr;
  const BmpImage* bottomRight = nullptr;
  const BmpImage* bottomLeft = nullptr;
};

// The pieces of a FRAME section as the skin script loaded them.
FramePieces FramePiecesFromSection(std::span<const WidgetDef> frameSection);

struct FrameColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const FrameColor&) const = default;
};

// Built once per run from the pieces: the edge colours and the corner
// outline in the coordinates of the corner picture (twice the top-left
// corner's width and height).
struct FrameStyle {
  FramePieces pieces;
  std::vector<FrameColor> leftColumns;   // x = 0, 1, ...
  std::vector<FrameColor> rightColumns;  // ending at x = W
  std::vector<FrameColor> topRows;       // y = 0, 1, ...
  std::vector<FrameColor> bottomRows;    // ending at y = H
  int cornerWidth = 0;                   // the top-left corner's size
  int cornerHeight = 0;
  bool hasOutline = false;               // false: the window stays rectangular
  std::vector<OutlinePoint> outline;
};

FrameStyle MakeFrameStyle(const FramePieces& pieces);

// The four corners put together in one picture of twice the top-left
// corner's size, each in its own quarter, aligned to the outer corner and
// cut to the quarter; white elsewhere.
BmpImage BuildCornerPicture(const FramePieces& pieces);

// The window region's polygon for an outer size width x height: the traced
// outline with the right and bottom points moved by the growth. Empty when
// the style has no outline (keep the rectangular region).
std::vector<OutlinePoint> FrameOutlineForSize(const FrameStyle& style, int width, int height);

// One drawing step of the frame, in window coordinates.
struct FramePaintOp {
  enum Kind { kCopy, kFill } kind = kCopy;
  const BmpImage* image = nullptr;  // kCopy: the corner piece, copied whole
  int x = 0;
  int y = 0;
  int width = 0;   // kFill: the filled rectangle
  int height = 0;
  FrameColor color;
};

// The steps that paint the frame of a window width x height: the four
// corners, then the edges as one-pixel fills where the window is larger
// than its two corners. The caller leaves the client area out.
std::vector<FramePaintOp> FramePaintOps(const FrameStyle& style, int width, int height);

// Applies the steps to a picture of the window, skipping the client
// rectangle [clientLeft, clientRight) x [clientTop, clientBottom).
void PaintFrameInto(const FrameStyle& style, BmpImage* window, int clientLeft, int clientTop,
                    int clientRight, int clientBottom);
