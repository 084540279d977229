#include "skin/window_placement.h"

#include <algorithm>

namespace {

constexpr int kCascadeStep = 40;

// Pulls a span [start, start + size) back inside [low, high): first off the
// far edge, then off the near one, so a window larger than the area shows its
// near edge.
int KeepInside(int start, int size, int low, int high) {
  if (start + size > high) start = high - size;
  if (start < low) start = low;
  return start;
}

bool Occupied(std::span<const PlacePoint> others, int x, int y) {
  return std::any_of(others.begin(), others.end(),
                     [x, y](const PlacePoint& p) { return p.x == x || p.y == y; });
}

}  // namespace

PlacePoint PlaceBesideMain(const PlaceRect& mainWindow, const PlaceRect& workArea, int width,
                           int height, std::span<const PlacePoint> otherWindows) {
  int roomRight = workArea.right - mainWindow.right;
  int roomLeft = mainWindow.left - workArea.left;
  int x = roomRight >= roomLeft ? mainWindow.right : mainWindow.left - width;
  x = KeepInside(x, width, workArea.left, workArea.right);
  int y = KeepInside(mainWindow.top + 1, height, workArea.top, workArea.bottom);

  // Each step moves past at least one other window's coordinate, so the loop
  // ends after at most one step per other window.
  while (Occupied(otherWindows, x, y)) {
    x += kCascadeStep;
    y += kCascadeStep;
  }
  // A long cascade must not walk the window off the work area.
  x = KeepInside(x, width, workArea.left, workArea.right);
  y = KeepInside(y, height, workArea.top, workArea.bottom);
  return {x, y};
}

bool ConstrainSizing(SizingEdge edge, PlaceRect* proposed, int minWidth, int minHeight) {
  if (proposed == nullptr || minWidth == 0) return false;
  bool changed = false;
  if (proposed->Width() < minWidth) {
    switch (edge) {
      case SizingEdge::kRight:
      case SizingEdge::kTopRight:
      case SizingEdge::kBottomRight:
        proposed->right = proposed->left + minWidth;
        changed = true;
        break;
      case SizingEdge::kLeft:
      case SizingEdge::kTopLeft:
      case SizingEdge::kBottomLeft:
        proposed->left = proposed->right - minWidth;
        changed = true;
        break;
      default:
        break;
    }
  }
  if (proposed->Height() < minHeight) {
    switch (edge) {
      case SizingEdge::kBottom:
      case SizingEdge::kBottomLeft:
      case SizingEdge::kBottomRight:
        proposed->bottom = proposed->top + minHeight;
        changed = true;
        break;
      case SizingEdge::kTop:
      case SizingEdge::kTopLeft:
      case SizingEdge::kTopRight:
        proposed->top = proposed->bottom - minHeight;
        changed = true;
        break;
      default:
        break;
    }
  }
  return changed;
}
