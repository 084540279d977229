#pragma once
// Small text buttons and labels of the chat, short message and file
// transfer layouts.

#include <string>

#include "assets/layout_kit.h"

// A small text button w x h at (x, y) (negative: from the right or bottom
// edge); extra holds further attributes ("checkbox", "hidden" ...).
inline LayoutLine SmallButton(const char* control, int x, int y, int w, int h, const char* text,
                              const char* extra = "", const char* fontStyle = "") {
  std::string attrs = std::string("text=\"") + text + "\" font=\"" + kFace + "\"," + fontStyle + "11 color=(31,38,51)";
  if (*extra) attrs += std::string(" ") + extra;
  return LayoutLine{"BTN", control, "msg_btn_" + std::to_string(w) + "x" + std::to_string(h), x, y, w, h, "", attrs};
}

// A label: plain text on the window's background.
inline LayoutLine Label(int l, int t, int r, int b, const char* text) {
  return Box("TEXT", "", l, t, r, b,
             (std::string("text=\"") + text + "\" color=(88,98,116) font=\"" + kFace + "\",11 transparent").c_str());
}

// A text place the window fills.
inline LayoutLine TextPlace(const char* control, int l, int t, int r, int b, const char* extra = "") {
  std::string attrs = std::string("color=(31,38,51) font=\"") + kFace + "\",11 transparent";
  if (*extra) attrs += std::string(" ") + extra;
  return Box("TEXT", control, l, t, r, b, attrs.c_str());
}
