#pragma once
// Geometry of the painted parts that have arithmetic of their own: level
// bars, the marker band, the analog clock's hands, the message box and the
// tooltip.

#include "skin/toolkit/widget_types.h"

struct BarBlit {
  SkinRect source;  // part of the bitmap
  SkinRect target;  // part of the widget's rectangle
};

// Levels outside 0..10000 are clamped first, so a bad level can never reach
// past the bitmap. Returns false when nothing is to be drawn.
bool VBarBlit(int level, int bitmapWidth, int bitmapHeight, const SkinRect& rect, BarBlit* out);
bool HBarBlit(int level, int bitmapWidth, int bitmapHeight, const SkinRect& rect, BarBlit* out);

inline constexpr int kMarkerBandHeight = 5;
// The yellow band of a bar's marker: centred on the marker level, at most 5
// pixels high, kept inside the rectangle. False for marker 0.
bool MarkerBand(int marker, const SkinRect& rect, SkinRect* out);

struct ClockHands {
  int centerX = 0;
  int centerY = 0;
  int minuteX = 0;
  int minuteY = 0;
  int hourX = 0;
  int hourY = 0;
};
ClockHands AnalogClockHands(int hours, int minutes, const SkinRect& rect);

struct MessageBoxSizeInput {
  int textWidth = 0;   // measured text
  int textHeight = 0;
  bool hasLink = false;
  SkinRect textRect;   // POPUP_TEXTRECT, in window coordinates
  int minWidth = 0;    // POPUP_SIZE width
  int designHeight = 0;  // POPUP_SIZE height
  int screenWidth = 0;
  int screenHeight = 0;
};
inline constexpr int kLinkLineExtra = 40;
inline constexpr int kLinkLineHeight = 20;
inline constexpr int kMessageBoxMinHeight = 110;
inline constexpr int kMessageBoxMaxTextWidth = 800;
inline constexpr int kMessageBoxMaxTextHeight = 500;
struct MessageBoxSize {
  int width = 0;
  int height = 0;
  int textWidth = 0;   // the text area after the limits
  int textHeight = 0;
};
MessageBoxSize MessageBoxLayout(const MessageBoxSizeInput& in);

// The tooltip's x: at the cursor, moved left so that its text ends at least
// 4 pixels inside the work area.
int TooltipLeft(int cursorX, int windowWidth, int workRight);
