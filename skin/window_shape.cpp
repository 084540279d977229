/*
 * Works out window shapes from packed 3-byte pixel buffers in which pure white is transparent. It
 * gives a region made of per-row runs, paints button faces onto a body, and follows a shape's
 * boundary to build an outline. Every pixel test goes through IsShapePixel, which treats anything
 * outside the image, or every pixel of a buffer that is too short, as white. That lets the walks
 * step past the edges without reading outside the buffer.
 */
#include "skin/window_shape.h"

#include <algorithm>

namespace {

// Only exactly 255 in all three bytes is transparent; 254 in any byte counts as shape.
bool IsWhite(const std::uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

// The eight walking directions, y growing downward, in scan order.
constexpr OutlinePoint kDirections[8] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

}  // namespace

bool IsShapePixel(const BmpImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
  // A buffer shorter than width * height * 3 makes every pixel white, so no caller reads past it.
  if (image.rgb.size() < static_cast<std::size_t>(image.width) * image.height * 3) return false;
  return !IsWhite(image.row(y) + static_cast<std::size_t>(x) * 3);
}

std::vector<RegionRect> BitmapRegion(const BmpImage& image) {
  std::vector<RegionRect> region;
  if (image.empty()) return region;
  for (int y = 0; y < image.height; ++y) {
    int x = 0;
    while (x < image.width) {
      while (x < image.width && !IsShapePixel(image, x, y)) ++x;
      // This row has no more shape pixels.
      if (x == image.width) break;
      int start = x;
      while (x < image.width && IsShapePixel(image, x, y)) ++x;
      // The run [start, x) becomes a rectangle one row high; the row "..##.#" gives {2,0,4,1} and
      // {5,0,6,1}.
      region.push_back({start, y, x, y + 1});
    }
  }
  return region;
}

void ComposeFace(BmpImage* body, const BmpImage& face, int x, int y) {
  if (body == nullptr || body->empty() || face.empty()) return;
  // fromX and fromY skip face pixels left of or above the body, and toX and toY stop at its right
  // and bottom edges. A 3 x 2 face at (-2, -1) on a 4 x 3 body draws only face pixel (2, 1), at
  // (0, 0).
  int fromX = std::max(0, -x);
  int fromY = std::max(0, -y);
  int toX = std::min(face.width, body->width - x);
  int toY = std::min(face.height, body->height - y);
  for (int fy = fromY; fy < toY; ++fy) {
    for (int fx = fromX; fx < toX; ++fx) {
      // A white face pixel leaves the body pixel as it was.
      if (!IsShapePixel(face, fx, fy)) continue;
      const std::uint8_t* src = face.row(fy) + static_cast<std::size_t>(fx) * 3;
      // Body pixels are addressed as packed rows of width * 3 bytes.
      std::uint8_t* dst = body->rgb.data() + (static_cast<std::size_t>(y + fy) * body->width + (x + fx)) * 3;
      std::copy(src, src + 3, dst);
    }
  }
}

std::vector<RegionRect> ShapeMainBody(std::span<const WidgetDef> widgets, BmpImage* body) {
  if (body == nullptr) return {};
  // The region is taken before any face is painted, so a button over a white part of the body does
  // not widen the window's shape.
  std::vector<RegionRect> region = BitmapRegion(*body);
  for (std::size_t id = 0; id < widgets.size(); ++id) {
    const WidgetDef& widget = widgets[id];
    // A WT_END entry ends the section; entries after it are not looked at.
    if (widget.type == WT_END) break;
    if (widget.type != WT_BTN || !widget.faces[FACE_NORMAL]) continue;
    // Ids are positions in the section, so these two buttons are recognised by index.
    if (id == MAIN_CONFALL || id == MAIN_HOLDALL) continue;
    ComposeFace(body, *widget.faces[FACE_NORMAL], widget.rect.left, widget.rect.top);
  }
  return region;
}

int TraceOutline(const BmpImage& image, std::vector<OutlinePoint>* points, const CaptionOffsets* caption) {
  if (points == nullptr) return 0;
  points->clear();
  if (image.empty()) return 0;
  // The trace starts on the middle row at its leftmost shape pixel; a shape that does not cross
  // this row is never traced.
  const int y0 = image.height / 2;
  int x0 = 0;
  while (x0 < image.width && !IsShapePixel(image, x0, y0)) ++x0;
  if (x0 == image.width) return 0;

  std::vector<OutlinePoint> outline;
  outline.push_back({x0, y0});
  // The walker starts on the white pixel just left of that pixel, which is x = -1 when the shape
  // touches the left edge.
  const OutlinePoint start{x0 - 1, y0};
  OutlinePoint walker = start;
  do {
    // Scan the neighbours for the first step from white onto the shape; the
    // walker then moves to the white neighbour just before it.
    bool previous = IsShapePixel(image, walker.x - 1, walker.y + 1);
    int found = -1;
    for (int k = 0; k < 8; ++k) {
      bool current = IsShapePixel(image, walker.x + kDirections[k].x, walker.y + kDirections[k].y);
      if (!previous && current) {
        found = k;
        break;
      }
      previous = current;
    }
    // All eight neighbours are shape or all are white, so there is no boundary to follow.
    if (found < 0) return 0;
    // (found + 7) % 8 is the direction just before the found one, which the scan showed to be
    // white.
    const OutlinePoint& step = kDirections[(found + 7) % 8];
    walker.x += step.x;
    walker.y += step.y;

    // Widen the point onto the shape so the polygon covers border pixels.
    OutlinePoint point = walker;
    // This goes right, then down, only where the shape is there, moving the point from the white
    // walker onto the shape.
    if (IsShapePixel(image, point.x + 1, point.y)) ++point.x;
    if (IsShapePixel(image, point.x, point.y + 1)) ++point.y;
    outline.push_back(point);
    // Reaching the limit throws the whole outline away; points was cleared on entry, so the caller
    // gets it empty.
    if (static_cast<int>(outline.size()) >= kOutlinePointLimit) return 0;
  } while (walker != start);

  // The offset moves every point, the first one included.
  if (caption != nullptr) {
    for (OutlinePoint& point : outline) {
      point.x += caption->frameWidth;
      point.y += caption->captionHeight + caption->frameHeight;
    }
  }
  *points = std::move(outline);
  return 1;
}
