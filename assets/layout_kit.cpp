/*
 * Turns layout calls into LayoutLine records for the per-window layout files and starts each
 * framed window. Pic, Box, Color and Font fill the same four number fields, with a meaning that
 * depends on the keyword. Framed asks the section table which caption buttons a section has, then
 * builds the SIZE rectangle and the title bar. The window files append their own lines after that.
 */
#include "assets/layout_kit.h"

#include "skin/widget_names.h"

// The four numbers are a position and a size. Box stores edges in the same fields instead.
LayoutLine Pic(const char* keyword, const char* control, const char* picture, int x, int y, int w, int h,
               const char* attrs) {
  return {keyword, control, picture, x, y, w, h, "", attrs};
}
LayoutLine Box(const char* keyword, const char* control, int l, int t, int r, int b, const char* attrs) {
  return {keyword, control, "", l, t, r, b, "", attrs};
}
// Only the first three numbers are used, as red, green and blue; the fourth is 0.
LayoutLine Color(const char* control, int r, int g, int b) { return {"COLOR", control, "", r, g, b, 0, "", ""}; }
LayoutLine Font(const char* control, int size, const char* style) {
  return {"FONT", control, kFace, size, 0, 0, 0, style, ""};
}

// An unknown section (an id below 0) gives false without looking up the control.
bool SectionHasControl(std::string_view section, std::string_view control) {
  const int id = FindSectionByName(section);
  return id >= 0 && FindControlByName(id, control) >= 0;
}

namespace {

// The title bar of a framed window: the activation badge, the title and
// the caption buttons on the right, over the window's own background, with
// a hairline below. Text is painted before any filled rectangle, so nothing
// filled may lie under the title or it would hide it.
void AddTitleBar(LayoutSection* s, const char* titleKey, bool minimize, bool restore, bool pin, bool close) {
  s->lines.push_back(Pic("FRAMEBMP", "", "title_badge", 12, 10, 18, 18));
  std::string title = "string=" + std::string(titleKey) + " color=(31,38,51) font=\"" + kFace + "\",b13 transparent";
  s->lines.push_back({"TEXT", "", "", 38, 11, -112, 29, "", title});
  s->lines.push_back({"FILLRECT", "", "", 0, kTitleHeight, 0, kTitleHeight + 1, "", "(222,226,233)"});
  // Caption buttons sit 26 pixels apart from the right edge (x -34, -60, -86, -112), each 24 wide.
  // The title's right edge at -112 stops where the pin button starts.
  if (close) s->lines.push_back(Pic("BTN", "CLOSE", "cap_close", -34, 9, 24, 20, "tooltip=STR_W_POPUP"));
  if (restore) s->lines.push_back(Pic("BTN", "RESTORE", "cap_restore", -60, 9, 24, 20));
  if (minimize) s->lines.push_back(Pic("BTN", "MINIMIZE", "cap_minimize", -86, 9, 24, 20));
  if (pin) s->lines.push_back(Pic("BTN", "ALWAYSONTOP", "cap_pin", -112, 9, 24, 20, "checkbox"));
}

}  // namespace

LayoutLine TextButton(const char* control, bool primary, int x, const char* text, const char* extra) {
  std::string attrs = std::string("text=\"") + text + "\" font=\"" + kFace + "\",12";
  attrs += primary ? " color=(255,255,255)" : " color=(31,38,51)";
  // An empty extra adds no stray space.
  if (*extra) attrs += std::string(" ") + extra;
  return LayoutLine{"BTN", control, primary ? "btn_primary" : "btn_secondary", x, -46, 84, 30, "", attrs};
}

LayoutSection Framed(const char* name, const char* titleKey, int width, int height) {
  bool minimize = SectionHasControl(name, "MINIMIZE");
  bool restore = SectionHasControl(name, "RESTORE");
  bool pin = SectionHasControl(name, "ALWAYSONTOP");
  bool close = SectionHasControl(name, "CLOSE");
  LayoutSection s;
  s.name = name;
  s.width = width;
  s.height = height;
  s.lines.push_back(Box("RECT", "SIZE", 0, 0, width, height));
  AddTitleBar(&s, titleKey, minimize, restore, pin, close);
  return s;
}

