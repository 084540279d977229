// The program's name, version and addresses.

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

LayoutSection AboutLayout() {
  // This is a 400 by 250 framed window; its caption buttons come from the section table.
  LayoutSection s = Framed("ABOUT", "STR_W_ABOUT", 400, 250);
  auto& l = s.lines;
  l.push_back(Pic("BMP", "", "about_logo", 24, 56, 72, 72));
  l.push_back(Box("TEXT", "", 116, 56, -24, 84, "text=\"Korvo\" font=\"DejaVu Sans\",b22 transparent"));
  // VERSION has no text attribute; the line only gives its place and colour.
  l.push_back(Box("TEXT", "VERSION", 116, 88, -24, 106, "transparent color=(96,106,122)"));
  // The links: each one's whole text is the address it opens.
  l.push_back(Pic("BTN", "KORVOURL", "about_link", 112, 116, 164, 18,
                  "text=\"https://www.korvo.example\" font=\"DejaVu Sans\",11 color=(47,124,246)"));
  // Both links are buttons on the about_link picture, 20 pixels apart vertically.
  l.push_back(Pic("BTN", "CONTACTMAIL", "about_link", 112, 136, 142, 18,
                  "text=\"support@korvo.example\" font=\"DejaVu Sans\",11 color=(47,124,246)"));
  l.push_back(TextButton("OK", true, -190, "OK"));
  // The CANCEL control is labelled Close.
  l.push_back(TextButton("CANCEL", false, -100, "Close"));
  return s;
}
