// The security page: the three choices on top, the password change below.

#include "assets/layouts/page_layout_kit.h"
#include "assets/window_layouts.h"

using namespace pagekit;

LayoutSection SecurityLayout() {
  LayoutSection s = Framed("SECURITY", "STR_W_SEC", 440, 360);
  auto& l = s.lines;
  // This kField is the x where fields start (180). As a local name, it hides pagekit::kField, but
  // Edit still makes fields 24 high because that name is bound inside the namespace.
  constexpr int kLeft = 20, kField = 180, kEnd = 420;
  Check(&l, "REQUIRELOGON", kLeft, 54, kEnd, "Ask for my password when Korvo starts");
  Check(&l, "CLID", kLeft, 80, kEnd, "Show my number to the people I call");
  Check(&l, "ACCEPTNOCLID", kLeft, 106, kEnd, "Accept calls from withheld numbers");
  // The rule spans from 20 to 20 pixels short of the right edge, between the three choices and the
  // password part.
  l.push_back(Rule(140));
  l.push_back(Heading(kLeft, 150, kEnd, "Change the password"));
  l.push_back(Label(kLeft, 174, kField - 4, "Current password"));
  l.push_back(Edit("CURRENTPASSWORD", kField, 174, kEnd, "password"));
  l.push_back(Label(kLeft, 204, kField - 4, "New password"));
  l.push_back(Edit("NEWPASSWORD", kField, 204, kEnd, "password"));
  l.push_back(Label(kLeft, 234, kField - 4, "Repeat it"));
  l.push_back(Edit("NEWPASSWORD2", kField, 234, kEnd, "password"));
  // The button lines up with the fields at 180; its 140x28 size picks the picture msg_btn_140x28.
  l.push_back(Button("CHANGEPASSWORD", kField, 264, 140, "Change password"));
  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
