// The preferences page: the account and the look on the left, start-up,
// notifications and the camera on the right, the ring tone below them, and
// two rows of buttons to the other pages and tools above OK and Cancel.

#include "assets/layouts/page_layout_kit.h"
#include "assets/window_layouts.h"

using namespace pagekit;

LayoutSection PrefsLayout() {
  LayoutSection s = Framed("PREFS", "STR_W_PREF", 600, 460);
  auto& l = s.lines;
  // Left labels start at 20 and end 4 pixels before the fields, which run from 112 to 290; the
  // right column runs from 318 to 580.
  constexpr int kLeft = 20, kLeftField = 112, kLeftEnd = 290;
  constexpr int kRight = 318, kRightEnd = 580;

  l.push_back(Heading(kLeft, 52, kLeftEnd, "Account"));
  l.push_back(Label(kLeft, 74, kLeftField - 4, "KoNumber"));
  l.push_back(Edit("KORVONUMBER", kLeftField, 74, kLeftEnd, "readonly"));
  l.push_back(Label(kLeft, 104, kLeftField - 4, "User name"));
  l.push_back(Edit("USERNAME", kLeftField, 104, kLeftEnd, "readonly"));

  l.push_back(Heading(kLeft, 142, kLeftEnd, "Look"));
  l.push_back(Label(kLeft, 164, kLeftField - 4, "Skin"));
  // The drop list ends 62 pixels short of the column end, so the 56-wide More button fits beside
  // it with a 6-pixel gap: the list ends at 228 and the button spans 234 to 290.
  l.push_back(Drop("SKIN", kLeftField, 164, kLeftEnd - 62));
  l.push_back(Button("MORESKINS", kLeftEnd - 56, 164, 56, "More", kField));
  l.push_back(Label(kLeft, 194, kLeftField - 4, "Language"));
  l.push_back(Drop("LANGUAGE", kLeftField, 194, kLeftEnd));

  l.push_back(Heading(kRight, 52, kRightEnd, "Start and notices"));
  Check(&l, "STARTAUTOMATICALLY", kRight, 72, kRightEnd, "Start Korvo when I log in");
  Check(&l, "USESHORTCUTS", kRight, 96, kRightEnd, "Use keyboard shortcuts");
  Check(&l, "MAINWNDAOT", kRight, 120, kRightEnd, "Keep the main window on top");
  Check(&l, "NOTIFYLOGONS", kRight, 144, kRightEnd, "Tell me when contacts log on");
  // With hidden set, Check adds only the box and no label, so these two boxes sit unseen on the
  // NOTIFYLOGONS row.
  Check(&l, "GENERATELOG", kRight, 144, kRightEnd, "", true);
  Check(&l, "DIRECTDRAW", kRight, 144, kRightEnd, "", true);

  l.push_back(Heading(kRight, 174, kRightEnd, "Camera"));
  // The same 6-pixel gap rule applies here: the list ends at 496 and the 78-wide Settings button
  // spans 502 to 580.
  l.push_back(Drop("VIDEOINDEVICE", kRight, 194, kRightEnd - 84));
  l.push_back(Button("VIDEOINSETTINGS", kRightEnd - 78, 194, 78, "Settings", kField));
  Check(&l, "KEEPVIDEOASPECTRATIO", kRight, 222, kRightEnd, "Keep the picture's proportions");

  l.push_back(Heading(kLeft, 232, kLeftEnd, "Ring tone"));
  // The field ends at 256, leaving room for the 28-wide "..." button at 262 to 290.
  l.push_back(Edit("RINGTONE", kLeftField, 252, kLeftEnd - 34));
  l.push_back(Label(kLeft, 252, kLeftField - 4, "Sound file"));
  l.push_back(Button("SELECTRINGTONE", kLeftEnd - 28, 252, 28, "...", kField));
  // This box lines up with the fields at 112 rather than with the labels, and it shares row 280
  // with NORINGER in the right column.
  Check(&l, "INTERNALRINGER", kLeftField, 280, kRightEnd, "The telephone device rings");
  Check(&l, "NORINGER", kRight, 280, kRightEnd, "Do not ring");

  l.push_back(Rule(314));
  const struct {
    const char* control;
    const char* text;
  } buttons[2][5] = {{{"SOUNDS", "Sounds"}, {"ADVANCED", "Advanced"}, {"SECURITY", "Security"},
                      {"ATW", "Audio wizard"}, {"OPENLOG", "Call log"}},
                     {{"SAVEDEFAULT", "Save defaults"}, {"RESTOREDEFAULT", "Restore defaults"},
                      {"UPDATE", "Update"}, {"HELP", "Help"}, {"ABOUT", "About"}}};
  // Buttons step 114 pixels across and are 106 wide, leaving 8-pixel gaps. The fifth button spans
  // 476 to 582, and the two rows start at 324 and 358. Each button uses the picture
  // msg_btn_106x28.
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 5; ++i) {
      l.push_back(Button(buttons[row][i].control, kLeft + i * 114, 324 + row * 34, 106, buttons[row][i].text));
    }
  }
  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
