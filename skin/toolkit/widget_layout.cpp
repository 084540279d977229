/*
 * Turns design rectangles into client rectangles, tests points against them and picks the face a
 * button shows.
 */
#include "skin/toolkit/widget_layout.h"

SkinRect LayoutRect(const SkinRect& design, int clientWidth, int clientHeight, const FrameOffsets& frame,
                    bool mirrored) {
  const int windowRight = clientWidth + frame.right;
  const int windowBottom = clientHeight + frame.bottom;
  SkinRect out;
  // A negative left or top is measured from the window's right or bottom edge; a positive right or
  // bottom is measured from the frame origin, and zero or negative from the far edge. With frame
  // (-4, -20, 4, 4) and a 200x100 client, left 10 gives 6, left -30 gives 174 and right 0 gives
  // 204.
  out.left = design.left + (design.left < 0 ? windowRight : frame.left);
  out.top = design.top + (design.top < 0 ? windowBottom : frame.top);
  out.right = design.right + (design.right > 0 ? frame.left : windowRight);
  out.bottom = design.bottom + (design.bottom > 0 ? frame.top : windowBottom);
  if (mirrored) {
    // Mirroring reflects across the client width: in that client, left 6 and right 26 become 174
    // and 194.
    const int left = windowRight + frame.left - out.right;
    const int right = windowRight + frame.left - out.left;
    out.left = left;
    out.right = right;
  }
  return out;
}

void LayoutWidgets(SkinWidgets& widgets, int clientWidth, int clientHeight, const FrameOffsets& frame) {
  for (SkinWidget& w : widgets) {
    w.actual = LayoutRect(w.rect, clientWidth, clientHeight, frame, w.Has(WF_RTL));
  }
}

bool RectContains(const SkinRect& rect, int x, int y) {
  // Right and bottom count as inside, unlike RectWidth, which treats them as exclusive.
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

bool IsCaptionButton(const SkinWidget& widget) {
  return widget.type == WT_BTN && widget.faces[FACE_NORMAL] != nullptr &&
         (widget.actual.left < 0 || widget.actual.top < 0);
}

int ButtonFace(const SkinWidget& widget, bool hovered, bool pressed) {
  if (widget.Has(WF_DISABLED)) return FACE_DISABLED;
  if (widget.Has(WF_CHECKED)) return FACE_CHECKED;
  if (hovered && pressed) return FACE_PRESSED;
  if (hovered) return FACE_LIT;
  return FACE_NORMAL;
}
