/*
 * Builds a window's widget vector from table definitions. Bitmaps stay shared through their
 * pointers, and each widget records the size of its normal face, or zero when it has none.
 */
#include "skin/toolkit/widget_types.h"

SkinWidgets CopyWidgets(std::span<const WidgetDef> defs) {
  SkinWidgets out;
  out.reserve(defs.size());
  for (const WidgetDef& def : defs) {
    SkinWidget w;
    static_cast<WidgetDef&>(w) = def;
    if (def.faces[FACE_NORMAL]) {
      w.bitmapWidth = def.faces[FACE_NORMAL]->width;
      w.bitmapHeight = def.faces[FACE_NORMAL]->height;
    }
    out.push_back(std::move(w));
  }
  return out;
}

SkinWidgets AttachWidgets(int section) { return CopyWidgets(SectionWidgetSpan(section)); }
