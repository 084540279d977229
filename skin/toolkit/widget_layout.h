#pragma once
// Placement of widgets in a window's client area. The script places widgets
// in window coordinates (frame included) and anchors them to the right or
// bottom edge with negative numbers; the layout turns that into client
// coordinates for the current size.

#include "skin/toolkit/widget_types.h"

// Offsets of the window rectangle around a client of size W x H: the window
// runs from (left, top) to (W + right, H + bottom); left and top are <= 0.
struct FrameOffsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

SkinRect LayoutRect(const SkinRect& design, int clientWidth, int clientHeight, const FrameOffsets& frame,
                    bool mirrored);

// Computes every widget's actual rectangle.
void LayoutWidgets(SkinWidgets& widgets, int clientWidth, int clientHeight, const FrameOffsets& frame);

// Edges included.
bool RectContains(const SkinRect& rect, int x, int y);

// A widget painted outside the client area (caption or frame).
bool IsCaptionButton(const SkinWidget& widget);

// The face a button shows for its state.
int ButtonFace(const SkinWidget& widget, bool hovered, bool pressed);
