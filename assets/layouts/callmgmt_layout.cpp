// The call-management page: forwarding on the service at the top, what
// happens to a call that comes in below it, then what others see of me.

#include "assets/layouts/page_layout_kit.h"
#include "assets/window_layouts.h"

using namespace pagekit;

namespace {

// A radio button of a group (the group is the run of neighbouring
// controls) with its text to the right.
void Radio(std::vector<LayoutLine>* lines, const char* control, int x, int t, int r, const char* text) {
  lines->push_back(Pic("BTN", control, "choice_radio", x, t + 3, 18, 18, "radio"));
  lines->push_back(Label(x + 22, t, r, text));
}

}  // namespace

LayoutSection CallmgmtLayout() {
  LayoutSection s = Framed("CALLMGMT", "STR_W_CALLM", 480, 460);
  auto& l = s.lines;
  constexpr int kLeft = 20, kEnd = 460, kIndent = 44;

  l.push_back(Heading(kLeft, 50, kEnd, "Forward my calls on the service"));
  Radio(&l, "FWDDISABLED", kLeft, 70, 110, "Never");
  Radio(&l, "FWDUNCONDITIONAL", 112, 70, 210, "Always");
  Radio(&l, "FWDOFFLINE", 212, 70, kEnd, "When I am offline");
  l.push_back(Label(kIndent, 98, 100, "to"));
  l.push_back(Edit("FWDNUMBER", 100, 98, 360));
  l.push_back(Button("FWDAB", 368, 96, 92, "Contacts"));

  l.push_back(Rule(132));
  l.push_back(Heading(kLeft, 140, kEnd, "When a call comes in"));
  Radio(&l, "ONCALLRING", kLeft, 160, 200, "Ring");
  Radio(&l, "ONCALLACCEPT", 200, 160, kEnd, "Answer at once");
  Radio(&l, "ONCALLREFUSE", kLeft, 186, 200, "Refuse it, saying");
  l.push_back(Edit("REFUSETEXT", 200, 186, kEnd));
  Radio(&l, "ONCALLDEFLECT", kLeft, 214, 200, "Pass it on to");
  l.push_back(Edit("DEFLECTNUMBER", 200, 214, 360));
  l.push_back(Button("DEFLECTAB", 368, 212, 92, "Contacts"));
  Radio(&l, "ONCALLANSMC", kLeft, 242, 200, "Answering machine");
  l.push_back(Button("ANSMCGREETING", 200, 240, 120, "Greeting..."));
  l.push_back(Label(kIndent, 270, 206, "Unanswered after (seconds)"));
  l.push_back(Edit("ONCALLWAIT", 210, 270, 260));
  Check(&l, "AUTOACCEPTALL", kLeft, 298, kEnd, "Answer chats at once too");
  Check(&l, "OFFLINECALLSMS", kLeft, 322, kEnd, "Text people I miss because they are offline");

  l.push_back(Rule(350));
  l.push_back(Heading(kLeft, 360, 140, "Others see me"));
  Radio(&l, "ONLINE", 140, 356, 230, "Online");
  Radio(&l, "SHOWOFFLINE", 230, 356, 340, "As offline");
  Radio(&l, "BEOFFLINE", 340, 356, kEnd, "Offline");
  // Laid out by the skin but without behaviour: this skin leaves it out.
  l.push_back(Pic("BTN", "CALLINGCARD", "chk_box", 0, 0, 16, 16, "hidden"));

  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
