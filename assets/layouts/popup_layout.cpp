// The question and message box raised by events and by the program.

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

LayoutSection PopupLayout() {
  LayoutSection s = Framed("POPUP", "STR_W_POPUP", 380, 150);
  auto& l = s.lines;
  l.push_back(Box("RECT", "TEXTRECT", 22, 50, -22, -58));
  l.push_back(Color("TEXTCOLOR", 31, 38, 51));
  l.push_back(Font("TEXTFONT", 13));
  // Which buttons show depends on the kind of question; all start hidden.
  l.push_back(TextButton("OK", true, -100, "OK", "hidden"));
  // Yes and No speak the language of the string table.
  l.push_back(TextButton("YES", true, -190, "Yes", "hidden string=STR_YES"));
  l.push_back(TextButton("NO", false, -100, "No", "hidden string=STR_NO"));
  l.push_back(TextButton("ACCEPT", true, -190, "Accept", "hidden"));
  l.push_back(TextButton("REFUSE", false, -100, "Refuse", "hidden"));
  l.push_back(TextButton("YES2", true, -280, "Yes", "hidden string=STR_YES"));
  l.push_back(TextButton("NO2", false, -190, "No", "hidden string=STR_NO"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel", "hidden"));
  return s;
}
