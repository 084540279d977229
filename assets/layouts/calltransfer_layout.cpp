// The call-transfer window: who the line goes to (a number, or a contact
// from the address book), and the button that hands it over.

#include "assets/layouts/page_layout_kit.h"
#include "assets/window_layouts.h"

using namespace pagekit;

LayoutSection CalltransferLayout() {
  LayoutSection s = Framed("CALLTRANSFER", "STR_W_CTRANS", 380, 200);
  auto& l = s.lines;
  constexpr int kLeft = 20, kEnd = 360;
  l.push_back(Heading(kLeft, 50, kEnd, "Hand the call over to"));
  l.push_back(Edit("NUMBER", kLeft, 74, 250));
  l.push_back(Button("ADDRESSBOOK", 258, 72, 102, "Contacts"));
  l.push_back(Label(kLeft, 104, 250, "A number, or a name from your contacts"));
  l.push_back(Button("SELECT", 258, 104, 102, "Show contact"));
  l.push_back(TextButton("TRANSFER", true, -190, "Transfer"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
