#include "skin/frame_painter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kCorner = 10;
constexpr int kRadius = 8;

BmpImage Filled(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  BmpImage image;
  image.width = width;
  image.height = height;
  // Sized once and filled in place: growing it pixel by pixel from an
  // initializer list trips GCC 12's -O3 bounds warnings.
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = r;
    image.rgb[i + 1] = g;
    image.rgb[i + 2] = b;
  }
  return image;
}

void SetPixel(BmpImage* image, int x, int y, std::uint8_t value) {
  std::uint8_t* p = image->rgb.data() + (static_cast<std::size_t>(y) * image->width + x) * 3;
  p[0] = p[1] = p[2] = value;
}

// A corner piece rounded towards (cornerX, cornerY), one of its own corners:
// pixels farther than kRadius from the rounding's centre are white.
BmpImage QuarterCircleCorner(bool right, bool bottom) {
  BmpImage piece = Filled(kCorner, kCorner, 40, 50, 70);
  int cx = right ? kCorner - kRadius - 1 : kRadius;
  int cy = bottom ? kCorner - kRadius - 1 : kRadius;
  for (int y = 0; y < kCorner; ++y) {
    for (int x = 0; x < kCorner; ++x) {
      bool outerX = right ? x > cx : x < cx;
      bool outerY = bottom ? y > cy : y < cy;
      int dx = x - cx;
      int dy = y - cy;
      if (outerX && outerY && dx * dx + dy * dy > kRadius * kRadius) SetPixel(&piece, x, y, 255);
    }
  }
  return piece;
}

struct RoundedFrame {
  BmpImage tl = QuarterCircleCorner(false, false);
  BmpImage tr = QuarterCircleCorner(true, false);
  BmpImage br = QuarterCircleCorner(true, true);
  BmpImage bl = QuarterCircleCorner(false, true);
  BmpImage left = Filled(3, 1, 1, 2, 3);
  BmpImage right = Filled(2, 1, 4, 5, 6);
  BmpImage top = Filled(1, 4, 7, 8, 9);
  BmpImage bottom = Filled(1, 2, 10, 11, 12);
  RoundedFrame() {
    // Distinct colours per column and row to check their order.
    left.rgb[0] = 101;
    top.rgb[0] = 107;
    right.rgb[3] = 104;   // innermost first: the second pixel is outermost
    bottom.rgb[3] = 110;  // the bottom pixel is the outermost row
  }
  FramePieces Pieces() const { return {&left, &right, &top, &bottom, &tl, &tr, &br, &bl}; }
};

// Even-odd test of a pixel's centre against the polygon.
bool Inside(const std::vector<OutlinePoint>& polygon, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    double xi = polygon[i].x, yi = polygon[i].y, xj = polygon[j].x, yj = polygon[j].y;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

TEST(FrameOutline, QuarterCircleCornersRoundTheWindowAtEverySize) {
  RoundedFrame frame;
  FrameStyle style = MakeFrameStyle(frame.Pieces());
  ASSERT_TRUE(style.hasOutline);
  EXPECT_EQ(style.cornerWidth, kCorner);
  for (auto [w, h] : {std::pair{20, 20}, std::pair{37, 90}, std::pair{640, 480}}) {
    std::vector<OutlinePoint> polygon = FrameOutlineForSize(style, w, h);
    ASSERT_FALSE(polygon.empty());
    // The four corner pixels are cut away, the middle and the edge centres kept.
    EXPECT_FALSE(Inside(polygon, 0.5, 0.5)) << w << "x" << h;
    EXPECT_FALSE(Inside(polygon, w - 0.5, 0.5)) << w << "x" << h;
    EXPECT_FALSE(Inside(polygon, w - 0.5, h - 0.5)) << w << "x" << h;
    EXPECT_FALSE(Inside(polygon, 0.5, h - 0.5)) << w << "x" << h;
    EXPECT_TRUE(Inside(polygon, w / 2.0, h / 2.0)) << w << "x" << h;
    EXPECT_TRUE(Inside(polygon, 0.5, h / 2.0)) << w << "x" << h;
    EXPECT_TRUE(Inside(polygon, w / 2.0, 0.5)) << w << "x" << h;
    EXPECT_TRUE(Inside(polygon, w - 0.5, h / 2.0)) << w << "x" << h;
  }
}

TEST(FrameOutline, GrowingMovesOnlyTheRightAndBottomPointsByTheGrowth) {
  RoundedFrame frame;
  FrameStyle style = MakeFrameStyle(frame.Pieces());
  std::vector<OutlinePoint> small = FrameOutlineForSize(style, 100, 80);
  std::vector<OutlinePoint> large = FrameOutlineForSize(style, 130, 95);
  ASSERT_EQ(small.size(), style.outline.size());
  ASSERT_EQ(small.size(), large.size());
  for (std::size_t i = 0; i < small.size(); ++i) {
    const OutlinePoint& base = style.outline[i];
    EXPECT_EQ(large[i].x - small[i].x, base.x >= kCorner ? 30 : 0);
    EXPECT_EQ(large[i].y - small[i].y, base.y >= kCorner ? 15 : 0);
  }
}

TEST(FrameOutline, MissingTopLeftCornerKeepsTheWindowRectangular) {
  RoundedFrame frame;
  FramePieces pieces = frame.Pieces();
  pieces.topLeft = nullptr;
  FrameStyle style = MakeFrameStyle(pieces);
  EXPECT_FALSE(style.hasOutline);
  EXPECT_TRUE(FrameOutlineForSize(style, 100, 100).empty());
}

int CountFills(const std::vector<FramePaintOp>& ops, bool horizontal) {
  int count = 0;
  for (const FramePaintOp& op : ops)
    if (op.kind == FramePaintOp::kFill && (horizontal ? op.height == 1 : op.width == 1)) ++count;
  return count;
}

TEST(FramePaint, CornersAtTheFourCornersAndEdgesInTheirOrder) {
  RoundedFrame frame;
  FrameStyle style = MakeFrameStyle(frame.Pieces());
  std::vector<FramePaintOp> ops = FramePaintOps(style, 100, 60);
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ(ops[0].image, &frame.tl);
  EXPECT_EQ(ops[1].image, &frame.tr);
  EXPECT_EQ(ops[1].x, 90);
  EXPECT_EQ(ops[2].image, &frame.br);
  EXPECT_EQ(ops[2].y, 50);
  EXPECT_EQ(ops[3].image, &frame.bl);
  EXPECT_EQ(ops[3].y, 50);

  BmpImage window = Filled(100, 60, 0, 0, 0);
  PaintFrameInto(style, &window, 3, 4, 98, 58);
  EXPECT_EQ(window.pixel(0, 30).red, 101);    // left edge, outermost column
  EXPECT_EQ(window.pixel(2, 30).red, 1);      // left edge, innermost column
  EXPECT_EQ(window.pixel(98, 30).red, 4);     // right edge, innermost column first
  EXPECT_EQ(window.pixel(99, 30).red, 104);   // right edge, outermost column
  EXPECT_EQ(window.pixel(50, 0).red, 107);    // top edge, outermost row
  EXPECT_EQ(window.pixel(50, 58).red, 10);    // bottom edge, innermost row
  EXPECT_EQ(window.pixel(50, 59).red, 110);   // bottom edge, outermost row
  EXPECT_EQ(window.pixel(50, 30).red, 0);     // the client area is left out
  EXPECT_EQ(window.pixel(0, 0).red, 255);     // the top-left corner's white
  EXPECT_EQ(window.pixel(2, 9).red, 40);      // the corner's colour
}

TEST(FramePaint, NarrowWindowPaintsCornersButNoTopOrBottomEdge) {
  RoundedFrame frame;
  FrameStyle style = MakeFrameStyle(frame.Pieces());
  std::vector<FramePaintOp> narrow = FramePaintOps(style, 2 * kCorner - 1, 60);
  EXPECT_EQ(CountFills(narrow, true), 0);
  EXPECT_EQ(CountFills(narrow, false), 5);  // three left and two right columns
  int copies = 0;
  for (const FramePaintOp& op : narrow) copies += op.kind == FramePaintOp::kCopy;
  EXPECT_EQ(copies, 4);

  std::vector<FramePaintOp> flat = FramePaintOps(style, 60, 2 * kCorner);
  EXPECT_EQ(CountFills(flat, false), 0);
  EXPECT_EQ(CountFills(flat, true), 6);  // four top and two bottom rows
}

TEST(FramePaint, MissingPiecesPaintNothingInTheirPlace) {
  FramePieces none;
  FrameStyle style = MakeFrameStyle(none);
  EXPECT_TRUE(FramePaintOps(style, 100, 100).empty());
  BmpImage window = Filled(10, 10, 9, 9, 9);
  PaintFrameInto(style, &window, 0, 0, 0, 0);
  EXPECT_EQ(window.pixel(0, 0).red, 9);
}

}  // namespace
