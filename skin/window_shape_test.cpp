/*
 * Tests the shape functions on small pictures drawn as strings. It checks region runs, face
 * painting with clipping, which MAIN buttons are painted into the body, and outline tracing. The
 * tracing cases cover shapes touching the edges, the failure returns and caption offsets.
 */
#include "skin/window_shape.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A picture from rows of characters: '.' white, anything else a colour.
BmpImage Picture(const std::vector<std::string>& rows) {
  // Each non-white character is stored as the pixel's red byte, so a test can tell from red which
  // picture a body pixel came from. Width comes from the first row, so the rows are expected to be
  // the same length.
  BmpImage image;
  image.height = static_cast<int>(rows.size());
  image.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (const std::string& row : rows) {
    for (char c : row) {
      if (c == '.') {
        image.rgb.insert(image.rgb.end(), {255, 255, 255});
      } else {
        image.rgb.insert(image.rgb.end(), {static_cast<std::uint8_t>(c), 10, 20});
      }
    }
  }
  return image;
}

// The buffer holds exactly width * height * 3 bytes, all set to value: 255 gives all white, 0
// gives all shape.
BmpImage Filled(int width, int height, std::uint8_t value) {
  BmpImage image;
  image.width = width;
  image.height = height;
  image.rgb.assign(static_cast<std::size_t>(width) * height * 3, value);
  return image;
}

TEST(BitmapRegion, OneRectanglePerRunOfNonWhitePixels) {
  BmpImage image = Picture({
      "..##.#",
      "......",
      "######",
  });
  // Row 1 is all white and gives nothing; the full row 2 gives one rectangle across all six
  // columns.
  std::vector<RegionRect> expected = {{2, 0, 4, 1}, {5, 0, 6, 1}, {0, 2, 6, 3}};
  EXPECT_EQ(BitmapRegion(image), expected);
  EXPECT_TRUE(BitmapRegion(BmpImage{}).empty());
}

TEST(BitmapRegion, NearWhiteIsPartOfTheShape) {
  BmpImage image = Filled(3, 1, 255);
  // Byte 3 starts the middle pixel; lowering its last byte to 254 makes that pixel alone part of
  // the shape.
  image.rgb[3 + 2] = 254;  // the middle pixel's blue
  std::vector<RegionRect> expected = {{1, 0, 2, 1}};
  EXPECT_EQ(BitmapRegion(image), expected);
}

TEST(ComposeFace, SkipsWhiteAndClipsAtTheBodyEdges) {
  BmpImage body = Filled(4, 3, 50);
  BmpImage face = Picture({
      "A.B",
      "CDE",
  });
  // At (2, 2), toX = min(3, 4 - 2) = 2 and toY = min(2, 3 - 2) = 1, so only face pixels (0, 0) and
  // (1, 0) are drawn.
  ComposeFace(&body, face, 2, 2);  // only the face's first row lands inside
  EXPECT_EQ(body.pixel(2, 2).red, 'A');
  EXPECT_EQ(body.pixel(3, 2).red, 50);  // white in the face: body stays
  // Here fromX = 2, fromY = 1, toX = 3 and toY = 2, which leaves just face pixel (2, 1), the E.
  ComposeFace(&body, face, -2, -1);     // only "E" lands at (0, 0)
  EXPECT_EQ(body.pixel(0, 0).red, 'E');
  EXPECT_EQ(body.pixel(1, 0).red, 50);
  // toX and toY come out negative, so neither loop runs and the body is untouched.
  ComposeFace(&body, face, 10, 10);  // wholly outside: nothing happens
}

// The button's rect is sized to its face, and the normal face is a shared copy of it.
WidgetDef Button(int x, int y, const BmpImage& face) {
  WidgetDef widget;
  widget.type = WT_BTN;
  widget.rect = {x, y, x + face.width, y + face.height};
  widget.faces[FACE_NORMAL] = std::make_shared<BmpImage>(face);
  return widget;
}

TEST(ShapeMainBody, RegionFromTheBodyAloneButtonsComposedExceptConferenceAndHold) {
  BmpImage body = Picture({
      "..BBBB..",
      ".BBBBBB.",
      ".BB..BB.",
      ".BBBBBB.",
  });
  // The entry just past the last control is set to WT_END below, which ends the walk.
  std::vector<WidgetDef> section(MAIN_CONTROL_COUNT + 1);
  // The face paints over the hole in row 2, yet the region keeps the hole because it was taken
  // before painting.
  section[MAIN_1] = Button(3, 2, Picture({"11"}));            // fills the hole
  section[MAIN_CONFALL] = Button(1, 1, Picture({"CC"}));      // never composed
  section[MAIN_HOLDALL] = Button(5, 3, Picture({"HH"}));      // never composed
  // SEND starts at column 6 of an 8-wide body, so only its first two pixels land.
  section[MAIN_SEND] = Button(6, 0, Picture({"SSSS"}));       // clipped at the right
  section[MAIN_CONTROL_COUNT].type = WT_END;

  std::vector<RegionRect> region = ShapeMainBody(section, &body);
  // Row 2 keeps two runs either side of the white hole.
  std::vector<RegionRect> expected = {{2, 0, 6, 1}, {1, 1, 7, 2}, {1, 2, 3, 3}, {5, 2, 7, 3}, {1, 3, 7, 4}};
  EXPECT_EQ(region, expected);
  EXPECT_EQ(body.pixel(3, 2).red, '1');
  EXPECT_EQ(body.pixel(4, 2).red, '1');
  // The body keeps its own colour where the conference and hold buttons sit.
  EXPECT_EQ(body.pixel(1, 1).red, 'B');
  EXPECT_EQ(body.pixel(5, 3).red, 'B');
  EXPECT_EQ(body.pixel(6, 0).red, 'S');
  EXPECT_EQ(body.pixel(7, 0).red, 'S');
}

struct Box {
  int left, top, right, bottom;
};

Box Bounds(const std::vector<OutlinePoint>& points) {
  // The box starts inverted so that the first point sets every side.
  Box box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  for (const OutlinePoint& p : points) {
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  }
  return box;
}

TEST(TraceOutline, RectangleGivesItsPixelBoundsAndCloses) {
  BmpImage image = Picture({
      "........",
      "..####..",
      "..####..",
      "..####..",
      "........",
  });
  std::vector<OutlinePoint> points;
  ASSERT_EQ(TraceOutline(image, &points), 1);
  ASSERT_GE(points.size(), 4u);
  // The first point is the leftmost shape pixel on the middle row, row 2.
  EXPECT_EQ(points.front(), (OutlinePoint{2, 2}));
  Box box = Bounds(points);
  // These bounds fix where widening puts the points, so changing how points move onto the shape
  // shows up here.
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.top, 1);
  EXPECT_EQ(box.right, 6);
  EXPECT_EQ(box.bottom, 4);
}

TEST(TraceOutline, ShapesTouchingTheImageEdgesReadNothingOutside) {
  // The walker starts outside the image and walks around its border; the
  // exact-size pixel buffer lets the address sanitizer catch any read past it.
  BmpImage image = Filled(5, 4, 0);
  std::vector<OutlinePoint> points;
  ASSERT_EQ(TraceOutline(image, &points), 1);
  Box box = Bounds(points);
  // The walker passes through -1 outside the image, but widening moves those points onto column
  // and row 0.
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 5);
  EXPECT_EQ(box.bottom, 4);
}

TEST(TraceOutline, NoOutlineCases) {
  std::vector<OutlinePoint> points = {{1, 1}};
  // The middle row is white.
  EXPECT_EQ(TraceOutline(Picture({"##", "..", "..", "##"}), &points), 0);
  EXPECT_TRUE(points.empty());
  EXPECT_EQ(TraceOutline(BmpImage{}, &points), 0);
  // A null output returns 0 before the image is looked at.
  EXPECT_EQ(TraceOutline(Filled(3, 3, 0), nullptr), 0);

  // An outline that would need 2000 points or more.
  BmpImage big = Filled(600, 600, 0);
  // The boundary of a 600 x 600 square takes more steps than the limit allows, while a 400 x 400
  // one fits below it.
  EXPECT_EQ(TraceOutline(big, &points), 0);
  EXPECT_TRUE(points.empty());
  BmpImage fits = Filled(400, 400, 0);
  EXPECT_EQ(TraceOutline(fits, &points), 1);
  EXPECT_LT(points.size(), static_cast<std::size_t>(kOutlinePointLimit));
}

TEST(TraceOutline, CaptionOffsetsMoveEveryPoint) {
  BmpImage image = Picture({"....", ".##.", ".##.", "...."});
  std::vector<OutlinePoint> plain;
  std::vector<OutlinePoint> shifted;
  ASSERT_EQ(TraceOutline(image, &plain), 1);
  // captionHeight 20 plus frameHeight 4 gives the 24 added to y, and frameWidth 3 is added to x.
  CaptionOffsets caption{3, 4, 20};
  ASSERT_EQ(TraceOutline(image, &shifted, &caption), 1);
  ASSERT_EQ(plain.size(), shifted.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(shifted[i].x, plain[i].x + 3);
    EXPECT_EQ(shifted[i].y, plain[i].y + 24);
  }
}

}  // namespace
