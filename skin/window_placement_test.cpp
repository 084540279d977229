/*
 * Tests two things with tables of rectangles and expected results: where a new window opens beside
 * the main window, and how the minimum-size rule moves a dragged edge.
 */
#include "skin/window_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// This is a 1920 x 1040 work area at the origin, used unless a case needs a different one.
constexpr PlaceRect kWorkArea{0, 0, 1920, 1040};

struct PlaceCase {
  const char* what;
  PlaceRect main;
  PlaceRect work;
  int width, height;
  PlacePoint expected;
};

TEST(PlaceBesideMain, SideEdgesAndWorkArea) {
  // Take the first case: room on the right is 1920 - 380 = 1540 and on the left 100, so x is the
  // main window's right edge, 380, and y is its top plus one, 101. In the fifth case x starts at
  // 980, and 980 + 1000 passes 1920, so it is pulled back to 920. In the sixth, 290 + 2500 is
  // pulled back to -580 and then up to 0.
  const PlaceCase cases[] = {
      {"more room on the right", {100, 100, 380, 628}, kWorkArea, 400, 300, {380, 101}},
      {"equal room goes right", {820, 100, 1100, 628}, {0, 0, 1920, 1040}, 300, 300, {1100, 101}},
      {"more room on the left", {1500, 100, 1780, 628}, kWorkArea, 400, 300, {1100, 101}},
      {"pushed up from the bottom", {100, 900, 380, 1428}, kWorkArea, 400, 300, {380, 740}},
      {"pushed back from the right edge", {700, 100, 980, 628}, kWorkArea, 1000, 300, {920, 101}},
      {"wider than the work area starts at its left", {10, 10, 290, 538}, kWorkArea, 2500, 300, {0, 11}},
      {"taller than the work area starts at its top", {10, 10, 290, 538}, kWorkArea, 300, 1500, {290, 0}},
      {"main window above the screen", {100, -400, 380, 128}, kWorkArea, 300, 300, {380, 0}},
      {"work area that does not start at 0", {300, 50, 580, 578}, {200, 40, 2120, 1080}, 2000, 300, {200, 51}},
  };
  for (const PlaceCase& c : cases) {
    // An empty span of other windows means no cascading takes place.
    PlacePoint p = PlaceBesideMain(c.main, c.work, c.width, c.height, {});
    EXPECT_EQ(p.x, c.expected.x) << c.what;
    EXPECT_EQ(p.y, c.expected.y) << c.what;
  }
}

TEST(PlaceBesideMain, CascadesFortyPixelsPerOccupiedCoordinate) {
  const PlaceRect main{100, 100, 380, 628};
  // A first window already at the spot: the second opens 40 lower and right.
  std::vector<PlacePoint> others = {{380, 101}};
  // The occupied spot (380, 101) matches both coordinates; one 40-pixel step gives (420, 141),
  // which no other window shares.
  PlacePoint p = PlaceBesideMain(main, kWorkArea, 400, 300, others);
  EXPECT_EQ(p.x, 420);
  EXPECT_EQ(p.y, 141);

  // Sharing only the left edge, or only the top edge, counts as occupied.
  others = {{380, 700}, {5, 141}};
  // (380, 700) shares x 380, so the window steps to (420, 141). Then (5, 141) shares y 141, so it
  // steps again to (460, 181).
  p = PlaceBesideMain(main, kWorkArea, 400, 300, others);
  EXPECT_EQ(p.x, 460);
  EXPECT_EQ(p.y, 181);

  // Windows elsewhere do not move it.
  others = {{0, 0}, {1000, 600}};
  // Neither window shares x 380 or y 101, so the first spot stands.
  p = PlaceBesideMain(main, kWorkArea, 400, 300, others);
  EXPECT_EQ(p.x, 380);
  EXPECT_EQ(p.y, 101);
}

TEST(PlaceBesideMain, LongCascadeStaysOnTheWorkArea) {
  const PlaceRect main{100, 100, 380, 628};
  std::vector<PlacePoint> others;
  // Forty windows along the cascade diagonal push the candidate to (1980, 1701). The final clamp
  // then brings it back to (1520, 740), which the bound checks below accept.
  for (int i = 0; i < 40; ++i) others.push_back({380 + 40 * i, 101 + 40 * i});
  PlacePoint p = PlaceBesideMain(main, kWorkArea, 400, 300, others);
  EXPECT_GE(p.x, 0);
  EXPECT_GE(p.y, 0);
  EXPECT_LE(p.x + 400, kWorkArea.right);
  EXPECT_LE(p.y + 300, kWorkArea.bottom);
}

struct SizingCase {
  SizingEdge edge;
  PlaceRect proposed;
  bool applied;
  PlaceRect expected;
};

// The minimum is 300 x 200. For example, a left edge dragged to 250 leaves 250 pixels, so left
// moves back to 500 - 300 = 200 and the right edge stays put.
TEST(ConstrainSizing, MovesTheDraggedEdgeBackToTheMinimum) {
  // Minimum 300 x 200; the window was at (100, 100) - (500, 400).
  const SizingCase cases[] = {
      {SizingEdge::kLeft, {250, 100, 500, 400}, true, {200, 100, 500, 400}},
      {SizingEdge::kTopLeft, {250, 350, 500, 400}, true, {200, 200, 500, 400}},
      {SizingEdge::kBottomLeft, {450, 100, 500, 120}, true, {200, 100, 500, 300}},
      {SizingEdge::kRight, {100, 100, 150, 400}, true, {100, 100, 400, 400}},
      {SizingEdge::kTopRight, {100, 390, 150, 400}, true, {100, 200, 400, 400}},
      {SizingEdge::kBottomRight, {100, 100, 120, 110}, true, {100, 100, 400, 300}},
      {SizingEdge::kTop, {100, 300, 500, 400}, true, {100, 200, 500, 400}},
      {SizingEdge::kBottom, {100, 100, 500, 150}, true, {100, 100, 500, 300}},
      {SizingEdge::kLeft, {150, 100, 500, 400}, false, {150, 100, 500, 400}},
      {SizingEdge::kBottomRight, {100, 100, 400, 300}, false, {100, 100, 400, 300}},
  };
  // The last two cases already meet the minimum, so the rectangle is left alone and false comes
  // back.
  for (const SizingCase& c : cases) {
    PlaceRect r = c.proposed;
    // The edge's number goes into the failure message to tell the cases apart.
    EXPECT_EQ(ConstrainSizing(c.edge, &r, 300, 200), c.applied) << static_cast<int>(c.edge);
    EXPECT_EQ(r.left, c.expected.left) << static_cast<int>(c.edge);
    EXPECT_EQ(r.top, c.expected.top) << static_cast<int>(c.edge);
    EXPECT_EQ(r.right, c.expected.right) << static_cast<int>(c.edge);
    EXPECT_EQ(r.bottom, c.expected.bottom) << static_cast<int>(c.edge);
  }
}

// A zero minimum width turns the rule off even though the height is below 500, and a null
// rectangle is refused.
TEST(ConstrainSizing, NoMinimumWidthMeansNoRule) {
  PlaceRect r{0, 0, 10, 10};
  EXPECT_FALSE(ConstrainSizing(SizingEdge::kBottomRight, &r, 0, 500));
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(r.bottom, 10);
  EXPECT_FALSE(ConstrainSizing(SizingEdge::kRight, nullptr, 100, 100));
}

}  // namespace
