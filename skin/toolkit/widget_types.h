#pragma once
// The run-time view of a skinned window's widgets: the window's own copy of
// its section, with the fields the toolkit changes while the window lives.
// Kept free of Qt so the layout and input rules can be tested directly.

#include <cstdint>
#include <span>
#include <vector>

#include "skin/widget_def.h"

inline constexpr int kBarLevelMax = 10000;

inline int RectWidth(const SkinRect& r) { return r.right - r.left; }
inline int RectHeight(const SkinRect& r) { return r.bottom - r.top; }

// A definition of the skin's table plus what a window changes at run time.
// WidgetDef::rect is the design rectangle.
struct SkinWidget : WidgetDef {
  SkinRect actual;      // client coordinates, from the layout
  int value = 0;        // bars: 0..10000
  int marker = 0;       // bars: a second level, shown as a band
  int bitmapWidth = 0;  // of faces[0] (bars, scroller thumbs)
  int bitmapHeight = 0;

  bool Has(std::uint32_t flag) const { return (flags & flag) != 0; }
  // Visible, or marked to react to the mouse while hidden.
  bool Active() const { return visible || Has(WF_ACTIVEWHILEHIDDEN); }
};

using SkinWidgets = std::vector<SkinWidget>;

// The window's own copy of a section: definitions up to the end marker (not
// included), texts and tooltips duplicated, bitmaps shared read-only.
SkinWidgets AttachWidgets(int section);
SkinWidgets CopyWidgets(std::span<const WidgetDef> defs);
