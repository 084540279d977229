#pragma once
// Building blocks of the preference pages' layouts: labels, fields, lists,
// check boxes with their text, and small buttons, on a row grid.

#include <string>

#include "assets/layout_kit.h"

namespace pagekit {

inline constexpr int kField = 24;

inline std::string Font(int size, const char* style = "") {
  return std::string("font=\"") + kFace + "\"," + style + std::to_string(size);
}

inline LayoutLine Label(int l, int t, int r, const char* text) {
  return Box("TEXT", "", l, t + 4, r, t + 20,
             (std::string("text=\"") + text + "\" color=(70,80,98) " + Font(11) + " transparent").c_str());
}

// A heading over a group of controls.
inline LayoutLine Heading(int l, int t, int r, const char* text) {
  return Box("TEXT", "", l, t, r, t + 18,
             (std::string("text=\"") + text + "\" color=(31,38,51) " + Font(11, "b") + " transparent").c_str());
}

inline LayoutLine Edit(const char* control, int l, int t, int r, const char* extra = "") {
  std::string attrs = "outline autohscroll";
  if (*extra) attrs += std::string(" ") + extra;
  return Box("EDIT", control, l, t, r, t + kField, attrs.c_str());
}

inline LayoutLine Drop(const char* control, int l, int t, int r) { return Box("DROPLIST", control, l, t, r, t + kField); }

// A check box: the box and, right of it, its text (a label of its own).
inline void Check(std::vector<LayoutLine>* lines, const char* control, int x, int t, int r, const char* text,
                  bool hidden = false) {
  lines->push_back(Pic("BTN", control, "chk_box", x, t + 4, 16, 16, hidden ? "checkbox hidden" : "checkbox"));
  if (!hidden) lines->push_back(Label(x + 22, t, r, text));
}

// A text button of any size (a picture of its own size, painted by the
// messaging windows' button painter).
inline LayoutLine Button(const char* control, int x, int t, int w, const char* text, int h = 28) {
  std::string attrs = std::string("text=\"") + text + "\" " + Font(11) + " color=(31,38,51)";
  return LayoutLine{"BTN", control, "msg_btn_" + std::to_string(w) + "x" + std::to_string(h), x, t, w, h, "", attrs};
}

inline LayoutLine Rule(int t) { return Box("FILLRECT", "", 20, t, -20, t + 1, "(222,226,233)"); }

}  // namespace pagekit
