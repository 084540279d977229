#pragma once
// Shapes of borderless skinned windows: the region of a body bitmap, the
// main window's body with its buttons painted in, and the outline polygon
// of a shape. Pure white is the transparent colour of every shape.

#include <span>
#include <vector>

#include "skin/bmp_image.h"
#include "skin/widget_def.h"

// One row-high rectangle of a region: [left, right) x [top, bottom).
struct RegionRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const RegionRect&) const = default;
};

struct OutlinePoint {
  int x = 0;
  int y = 0;
  bool operator==(const OutlinePoint&) const = default;
};

// Offsets the window system adds when an outline is meant for a window with
// a dialog frame and a caption.
struct CaptionOffsets {
  int frameWidth = 0;
  int frameHeight = 0;
  int captionHeight = 0;
};

// An outline has at most this many points (the count stops below 2000).
inline constexpr int kOutlinePointLimit = 2000;

bool IsShapePixel(const BmpImage& image, int x, int y);

// The union of one rectangle per run of non-white pixels in each row, rows
// from the top. An empty image gives no rectangles.
std::vector<RegionRect> BitmapRegion(const BmpImage& image);

// Copies the non-white pixels of face into body with the face's top-left
// corner at (x, y), clipped at the body's edges.
void ComposeFace(BmpImage* body, const BmpImage& face, int x, int y);

// What the main window takes from its section: the region comes from the
// body as the skin has it; then the normal face of every button except
// MAIN_CONFALL and MAIN_HOLDALL is composed into *body, so that the body is
// painted with its resting buttons in one copy. `widgets` is the MAIN
// section (control ids are positions in it). Returns the region.
std::vector<RegionRect> ShapeMainBody(std::span<const WidgetDef> widgets, BmpImage* body);

// Follows the white pixels around the shape that crosses the middle row,
// starting left of its first pixel there, and gives the polygon that covers
// the shape's border pixels. Returns 1 with *points filled, or 0 (points
// empty) when the middle row has no shape pixel, the walk finds no way on,
// or the outline would reach kOutlinePointLimit points. Pixels outside the
// image count as white; nothing outside it is read. With caption offsets
// every point moves by (frameWidth, captionHeight + frameHeight).
int TraceOutline(const BmpImage& image, std::vector<OutlinePoint>* points,
                 const CaptionOffsets* caption = nullptr);
