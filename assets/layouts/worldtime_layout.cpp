// The world time table: local and universal time at the top, the chosen
// list of zones below it, then one row per zone with its time.

#include <string>

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

namespace {

// Window size handed to Framed below. kValueLeft is the column where every value box starts, and
// it also bounds each label on the right at kValueLeft - 8, so with 150 a label ends at x 142.
constexpr int kWidth = 600;
constexpr int kHeight = 420;
constexpr int kLabelLeft = 24;
constexpr int kValueLeft = 150;
constexpr int kZoneWidth = 220;
constexpr int kRowHeight = 34;

// Builds a bold, 11, grey caption 18 pixels tall in the left column. The text is spliced between
// double quotes in the attribute string, so it must not contain a double quote itself.
LayoutLine Label(const char* text, int top) {
  const std::string attrs = std::string("text=\"") + text + "\" font=\"" + kFace + "\",b11 transparent color=(96,106,122)";
  return {"TEXT", "", "", kLabelLeft, top, kValueLeft - 8, top + 18, "", attrs};
}

// Uses the btn_secondary picture, which PaintButtonFace paints as a light, outlined rounded
// button.
LayoutLine SmallButton(const char* control, int x, int y, const char* text) {
  const std::string attrs = std::string("text=\"") + text + "\" font=\"" + kFace + "\",12 color=(31,38,51)";
  return {"BTN", control, "btn_secondary", x, y, 84, 30, "", attrs};
}

}  // namespace

LayoutSection WorldTimeLayout() {
  LayoutSection s = Framed("WORLDTIME", "STR_W_WTT", kWidth, kHeight);
  auto& l = s.lines;
  const std::string timeFont = std::string("font=\"") + kFace + "\",b13 transparent color=(31,38,51)";
  const std::string zoneTimeFont = std::string("font=\"") + kFace + "\",12 transparent color=(31,38,51)";
  const std::string zoneFont = std::string("font=\"") + kFace + "\",11 transparent color=(96,106,122)";

  // Each label sits two pixels below the top of its value box (56 against 54, 104 against 102),
  // which lines the smaller caption up with the larger value font.
  l.push_back(Label("Local time", 56));
  l.push_back(Box("TEXT", "LOCALTIME", kValueLeft, 54, -24, 74, timeFont.c_str()));
  l.push_back(Box("TEXT", "LOCALTZ", kValueLeft, 76, -24, 94, zoneFont.c_str()));
  l.push_back(Label("Universal time", 104));
  l.push_back(Box("TEXT", "UTCTIME", kValueLeft, 102, -24, 122, timeFont.c_str()));
  // A FILLRECT one pixel high (134 to 135) that separates the clock readouts from the zone list.
  l.push_back(Box("FILLRECT", "", 24, 134, -24, 135, "(222,226,233)"));

  l.push_back(Label("Zone list", 152));
  // If 84 is read as the button width, Save spans -200 to -116 and Remove spans -108 to -24. That
  // leaves 8 pixels between them and ends at the same -24 edge as the value boxes, while the
  // droplist stops at -208.
  l.push_back(Box("DROPLIST", "LIST", kValueLeft, 148, -208, 172));
  l.push_back(SmallButton("SAVE", -200, 145, "Save"));
  l.push_back(SmallButton("REMOVE", -108, 145, "Remove"));

  // The two arrays pair by index, so row i gets zone droplist kZones[i] and time text kTimes[i].
  // The loop bound of 5 must match the length of both arrays.
  static const char* const kZones[] = {"TZ1", "TZ2", "TZ3", "TZ4", "TZ5"};
  static const char* const kTimes[] = {"TIME1", "TIME2", "TIME3", "TIME4", "TIME5"};
  for (int i = 0; i < 5; ++i) {
    // Rows step by kRowHeight from 190, so the fifth row starts at 190 + 4 * 34 = 326 and its
    // droplist ends at 350, inside the 420-pixel height.
    const int top = 190 + i * kRowHeight;
    l.push_back(Box("DROPLIST", kZones[i], kLabelLeft, top, kLabelLeft + kZoneWidth, top + 24));
    // The time starts 14 pixels right of the zone droplist (24 + 220 + 14 = 258). It is moved 3
    // pixels down so its 18-pixel box is centred on the 24-pixel droplist.
    l.push_back(Box("TEXT", kTimes[i], kLabelLeft + kZoneWidth + 14, top + 3, -24, top + 21, zoneTimeFont.c_str()));
  }
  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
