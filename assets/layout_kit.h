#pragma once
// Building blocks for the default skin's window layouts: one line of the
// script per call, the title bar of framed windows, the text buttons along
// their bottom edge. Each window's layout lives in layouts/, one file each.

#include <string>
#include <string_view>

#include "assets/skin_layout.h"

inline constexpr const char* kFace = "DejaVu Sans";

LayoutLine Pic(const char* keyword, const char* control, const char* picture, int x, int y, int w, int h,
               const char* attrs = "");
LayoutLine Box(const char* keyword, const char* control, int l, int t, int r, int b, const char* attrs = "");
LayoutLine Color(const char* control, int r, int g, int b);
LayoutLine Font(const char* control, int size, const char* style = "");

// True when the section table gives the section this control.
bool SectionHasControl(std::string_view section, std::string_view control);

// A text button 84 x 30 on the bottom edge at x (negative: from the right).
LayoutLine TextButton(const char* control, bool primary, int x, const char* text, const char* extra = "");

// A framed window: the SIZE rectangle, and the title bar with the caption
// buttons the section has.
LayoutSection Framed(const char* name, const char* titleKey, int width, int height);
