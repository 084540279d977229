/*
 * Computes the rectangles and points that the skinned widgets paint with, using plain integer
 * arithmetic and no drawing of its own. Levels are clamped and then scaled by kBarLevelMax through
 * one helper. That helper multiplies in 64 bits before dividing, so large sizes times large levels
 * cannot overflow int. The bar functions pick matching parts of a bitmap and of the widget's
 * rectangle. The marker band and the clock hands place small shapes inside a rectangle, and the
 * message box and tooltip functions fit a window to its text and to the screen.
 */
#include "skin/toolkit/paint_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Truncates toward zero: with a level at a quarter of kBarLevelMax, a size of 30 gives 7.
int Scaled(int size, int level) { return static_cast<int>(static_cast<long long>(size) * level / kBarLevelMax); }

}  // namespace

bool VBarBlit(int level, int bitmapWidth, int bitmapHeight, const SkinRect& rect, BarBlit* out) {
  level = std::clamp(level, 0, kBarLevelMax);
  if (bitmapWidth <= 0 || bitmapHeight <= 0) return false;
  // The bar fills from the bottom. Its source is the bitmap's lowest rows and its target is the
  // rectangle's lowest rows, each scaled on its own, so the bitmap is stretched when the two
  // heights differ.
  const int rows = Scaled(bitmapHeight, level);
  const int targetRows = Scaled(RectHeight(rect), level);
  // When the level rounds to no row on either side, level 0 included, nothing is drawn.
  if (rows <= 0 || targetRows <= 0) return false;
  out->source = {0, bitmapHeight - rows, bitmapWidth, bitmapHeight};
  out->target = {rect.left, rect.bottom - targetRows, rect.right, rect.bottom};
  return true;
}

bool HBarBlit(int level, int bitmapWidth, int bitmapHeight, const SkinRect& rect, BarBlit* out) {
  level = std::clamp(level, 0, kBarLevelMax);
  if (bitmapWidth <= 0 || bitmapHeight <= 0) return false;
  // Fills from the left edge, the same way the vertical bar fills from the bottom.
  const int cols = Scaled(bitmapWidth, level);
  const int targetCols = Scaled(RectWidth(rect), level);
  if (cols <= 0 || targetCols <= 0) return false;
  out->source = {0, 0, cols, bitmapHeight};
  out->target = {rect.left, rect.top, rect.left + targetCols, rect.bottom};
  return true;
}

bool MarkerBand(int marker, const SkinRect& rect, SkinRect* out) {
  // Marker 0 is tested before the clamp, so only an exact 0 means there is no marker.
  if (marker == 0 || RectHeight(rect) <= 0) return false;
  marker = std::clamp(marker, 0, kBarLevelMax);
  // Capping the band at the rectangle's height keeps rect.bottom - height at or below... no: at or
  // above rect.top, so the bounds of the clamp below stay in order.
  const int height = std::min(kMarkerBandHeight, RectHeight(rect));
  const int level = rect.bottom - Scaled(RectHeight(rect), marker);
  // Example: a rectangle from top 0 to bottom 100, with the marker at half of kBarLevelMax, puts
  // the level at y 50 and the 5-pixel band at 48..53. At the full level the band would start at
  // -2, and the clamp moves it to 0.
  const int top = std::clamp(level - height / 2, rect.top, rect.bottom - height);
  *out = {rect.left, top, rect.right, top + height};
  return true;
}

ClockHands AnalogClockHands(int hours, int minutes, const SkinRect& rect) {
  ClockHands h;
  const int w = RectWidth(rect);
  h.centerX = (rect.left + rect.right) / 2;
  h.centerY = (rect.top + rect.bottom) / 2;
  const double toRad = std::numbers::pi / 180.0;
  // Angles run counterclockwise from three o'clock, as sine and cosine expect. Minute 0 gives 90
  // degrees (straight up) and minute 15 gives 0. The hour hand turns half a degree per minute, so
  // 3:00 gives 0 and 3:30 gives -15. Hours past 12 land on the same angles because the functions
  // are periodic.
  const double minuteAngle = (15 - minutes) * 6 * toRad;
  const double hourAngle = (90 - (hours * 60 + minutes) / 2.0) * toRad;
  // Uses integer division of the width: a 60-pixel face gives a 22-pixel minute hand and a
  // 12-pixel hour hand.
  const double minuteLen = w / 3 + 2;
  const double hourLen = w / 6 + 2;
  h.minuteX = h.centerX + static_cast<int>(std::lround(minuteLen * std::cos(minuteAngle)));
  // Screen y grows downward, so the sine is subtracted.
  h.minuteY = h.centerY - static_cast<int>(std::lround(minuteLen * std::sin(minuteAngle)));
  h.hourX = h.centerX + static_cast<int>(std::lround(hourLen * std::cos(hourAngle)));
  h.hourY = h.centerY - static_cast<int>(std::lround(hourLen * std::sin(hourAngle)));
  return h;
}

MessageBoxSize MessageBoxLayout(const MessageBoxSizeInput& in) {
  MessageBoxSize s;
  // The text is capped at the design limits and at the screen size less 100 pixels. The link
  // line's room is added before the height cap, so a long text with a link still ends at 500.
  s.textWidth = std::min({in.textWidth, kMessageBoxMaxTextWidth, std::max(0, in.screenWidth - 100)});
  s.textHeight = in.textHeight + (in.hasLink ? kLinkLineExtra : 0);
  s.textHeight = std::min({s.textHeight, kMessageBoxMaxTextHeight, std::max(0, in.screenHeight - 100)});
  s.textWidth = std::max(0, s.textWidth);
  s.textHeight = std::max(0, s.textHeight);
  // The margins of the text rectangle in the box's design size; a right or
  // bottom of 0 or less is anchored to that edge.
  const SkinRect& r = in.textRect;
  // Example: a text rectangle with left 10, top 20, right -10 and bottom -30 gives margins of 20
  // across and 50 down. A 300 by 60 text then makes a box at least 320 wide and 110 high.
  const int marginRight = r.right <= 0 ? -r.right : std::max(0, in.minWidth - r.right);
  const int marginBottom = r.bottom <= 0 ? -r.bottom : std::max(0, in.designHeight - r.bottom);
  const int marginX = std::max(0, r.left) + marginRight;
  const int marginY = std::max(0, r.top) + marginBottom;
  s.width = std::max(s.textWidth + marginX, in.minWidth);
  s.height = std::max(s.textHeight + marginY, kMessageBoxMinHeight);
  return s;
}

int TooltipLeft(int cursorX, int windowWidth, int workRight) {
  // The text ends 7 pixels in from the window's right edge.
  const int textRight = cursorX + windowWidth - 7;
  int x = cursorX;
  // Example: with the cursor at 1000, a window 100 wide and the work area ending at 1050, the text
  // would end at 1093. That is past the 1046 limit, so x moves left by 47 to 953.
  if (textRight > workRight - 4) x -= textRight - (workRight - 4);
  return x;
}
