// The audio tuning wizard: the page's title and instructions at the top,
// the device and line lists of the page with their level bar on the right,
// the test button and the recording meter, and the wizard's buttons along
// the bottom. The handset and hands-free controls share their places; each
// page shows only its own.

#include <string>

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 380;
constexpr int kLeft = 24;
constexpr int kFieldLeft = 150;
constexpr int kFieldRight = 400;
constexpr int kBarLeft = 428;
constexpr int kRowDevice = 176;
constexpr int kRowLine = 210;

std::string Font(int size, bool bold, const char* color) {
  return std::string("font=\"") + kFace + "\"," + (bold ? "b" : "") + std::to_string(size) + " transparent color=" +
         color;
}

LayoutLine Label(const char* control, const char* text, int top) {
  const std::string attrs = std::string("text=\"") + text + "\" " + Font(11, true, "(96,106,122)") + " hidden";
  return Box("TEXT", control, kLeft, top + 4, kFieldLeft - 8, top + 22, attrs.c_str());
}

LayoutLine Field(const char* control, int top) {
  return Box("DROPLIST", control, kFieldLeft, top, kFieldRight, top + 24, "hidden");
}

LayoutLine Bar(const char* control) { return Box("VSCROLLER2", control, kBarLeft, 176, kBarLeft + 14, 300, "hidden"); }

LayoutLine TestButton(const char* control) {
  const std::string attrs = std::string("text=\"Test\" font=\"") + kFace + "\",12 color=(31,38,51) hidden";
  return {"BTN", control, "btn_secondary", kFieldLeft, 246, 84, 30, "", attrs};
}

}  // namespace

LayoutSection AtwLayout() {
  LayoutSection s = Framed("ATW", "STR_W_AUDIOTUNING", kWidth, kHeight);
  auto& l = s.lines;
  l.push_back(Box("TEXT", "TITLE", kLeft, 48, -24, 72, Font(15, true, "(31,38,51)").c_str()));
  l.push_back(Box("TEXT", "INSTRUCTIONS", kLeft, 78, -24, 160, (Font(11, false, "(60,68,84)") + " multiline").c_str()));
  l.push_back(Box("FILLRECT", "", kLeft, 164, -24, 165, "(222,226,233)"));

  l.push_back(Label("LPLAYDEV", "Playing device", kRowDevice));
  l.push_back(Label("LRECDEV", "Recording device", kRowDevice));
  l.push_back(Label("LRECLINE", "Recording line", kRowLine));
  l.push_back(Field("PLAYDEV", kRowDevice));
  l.push_back(Field("PLAYDEVHANDSFREE", kRowDevice));
  l.push_back(Field("RECDEV", kRowDevice));
  l.push_back(Field("RECDEVHANDSFREE", kRowDevice));
  l.push_back(Field("RECLINE", kRowLine));
  l.push_back(Field("RECLINEHANDSFREE", kRowLine));
  l.push_back(Bar("VOLUMEBAR"));
  l.push_back(Bar("VOLUMEBARHANDSFREE"));
  l.push_back(Bar("RECLEVELBAR"));
  l.push_back(Bar("RECLEVELBARHANDSFREE"));

  l.push_back(TestButton("TESTPLAY"));
  l.push_back(TestButton("TESTREC"));
  // The meter: a light track with the level filling it from the left.
  // (The rectangle's colour must come first, so the control is named after it.)
  l.push_back({"FILLRECT", "", "", kFieldLeft + 96, 254, kFieldRight, 268, "", "(226,230,237) use=VUMETEROUTLINE hidden"});
  l.push_back({"HBAR", "VUMETER", "progress_fill", kFieldLeft + 96, 254, kFieldRight, 268, "", "hidden"});
  l.push_back(Box("TEXT", "INSTRUCTIONS2", kLeft, 284, kBarLeft - 8, 320,
                  (Font(11, false, "(38,99,184)") + " multiline").c_str()));

  l.push_back(TextButton("BACK", false, -370, "< Back", "hidden"));
  l.push_back(TextButton("NEXT", true, -280, "Next >"));
  l.push_back(TextButton("FINISH", true, -280, "Finish", "hidden"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
