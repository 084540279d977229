// Where new skinned windows open, and how small a sizable window may get.
// Pure rectangle arithmetic; the window layer applies the results.
#pragma once

#include <span>

struct PlaceRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct PlacePoint {
  int x = 0;
  int y = 0;
};

// Top-left position for a new window of size width x height next to the main
// window: on the side with more room, pushed back inside the work area, and
// cascaded 40 pixels right and down while another window (given by its
// top-left corner, the new window itself excluded) already starts at that
// left or top coordinate. The result always lies on the work area as far as
// the size allows.
PlacePoint PlaceBesideMain(const PlaceRect& mainWindow, const PlaceRect& workArea, int width,
                           int height, std::span<const PlacePoint> otherWindows);

// The edge being dragged while a window is sized, numbered as the window
// system's sizing message numbers them.
enum class SizingEdge {
  kLeft = 1,
  kRight = 2,
  kTop = 3,
  kTopLeft = 4,
  kTopRight = 5,
  kBottom = 6,
  kBottomLeft = 7,
  kBottomRight = 8,
};

// Keeps a window being sized at least minWidth x minHeight by moving the
// dragged edge back out; the opposite edge stays where it is. A minimum width
// of 0 means the window has no rule. Returns true when the rectangle was
// changed.
bool ConstrainSizing(SizingEdge edge, PlaceRect* proposed, int minWidth, int minHeight);
