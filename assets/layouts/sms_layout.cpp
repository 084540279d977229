// The short message window: the number, its kind, the text and what is
// left of its length.

#include "assets/layouts/messaging_layout_kit.h"
#include "assets/window_layouts.h"

LayoutSection SmsLayout() {
  LayoutSection s = Framed("SMS", "STR_W_SMS", 420, 360);
  auto& l = s.lines;
  // This is the messaging kit's Label, which takes all four edges; the label ends at 44, just
  // before the number field at 48.
  l.push_back(Label(14, 50, 44, 70, "To:"));
  l.push_back(Box("EDIT", "NUMBER", 48, 48, -14, 72, "outline autohscroll"));
  // The kind of number (lit by the window), and the address book.
  l.push_back(SmallButton("SELKONUMBER", 14, 80, 80, 24, "Subscriber", "checkbox"));
  // Each button in this row starts 4 pixels after the previous one ends: Subscriber spans 14 to
  // 94, so Mobile starts at 98, and so on up to Details at 344 to 406.
  l.push_back(SmallButton("SELCELLPHONENUMBER", 98, 80, 62, 24, "Mobile", "checkbox"));
  l.push_back(SmallButton("ADDRESSBOOK", 168, 80, 70, 24, "Contacts"));
  l.push_back(SmallButton("ADDPERSON", 242, 80, 40, 24, "Add"));
  l.push_back(SmallButton("SELECT", 286, 80, 54, 24, "Select"));
  l.push_back(SmallButton("INFO", 344, 80, 62, 24, "Details"));

  // The text field stops 32 pixels from the right edge to leave room for its 14-wide scroller at
  // -28 to -14, and it stops 84 pixels from the bottom, above the counter row.
  l.push_back(Box("EDIT", "INPUT", 14, 112, -32, -84, "multiline outline"));
  l.push_back(Box("VSCROLLER", "INPUTSCROLLER", -28, 112, -14, -84));
  l.push_back(Box("TEXT", "COUNTERLBL", 14, -78, 130, -58,
                  "text=\"Characters left:\" color=(88,98,116) font=\"DejaVu Sans\",11 transparent"));
  l.push_back(TextPlace("COUNTER", 134, -78, 220, -58));

  // Send and Reply share the place at -190; Reply starts hidden, as do Forward and OK.
  l.push_back(TextButton("SEND", true, -190, "Send"));
  l.push_back(TextButton("REPLY", true, -190, "Reply", "hidden"));
  l.push_back(TextButton("FORWARD", false, -280, "Forward", "hidden"));
  l.push_back(TextButton("CLOSEBTN", false, -100, "Close"));
  l.push_back(TextButton("OK", true, -370, "OK", "hidden"));
  l.push_back(Color("BKGCOLOR", 255, 255, 255));
  return s;
}
