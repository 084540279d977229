// The video message window: whom to send to, the picture being recorded or
// played, its time and size, and record, play, save, open and send.

#include "assets/layouts/video_message_layout_kit.h"
#include "assets/window_layouts.h"

LayoutSection VideoMsgLayout() {
  LayoutSection s = Framed("VIDEOMSG", "STR_W_VIDEOMSG", 440, 480);
  auto& l = s.lines;
  // The label ends at 40, before the number field at 44.
  l.push_back(Label(14, 50, 40, 70, "To:"));
  l.push_back(Box("EDIT", "NUMBER", 44, 48, -14, 72, "outline autohscroll"));
  l.push_back(SmallButton("ADDRESSBOOK", 14, 80, 76, 22, "Contacts"));
  l.push_back(SmallButton("ADDPERSON", 94, 80, 90, 22, "Add contact"));
  l.push_back(SmallButton("SELECT", 188, 80, 56, 22, "Select"));
  l.push_back(SmallButton("INFO", 248, 80, 60, 22, "Details"));

  // The picture fills 112 to 328 down, and its sliders stand right of it from x 290.
  AddPictureAndSliders(&s, 112);
  l.push_back(SmallButton("CAPTURE", kVideoRight + 12, 300, 136, 24, "Snapshot"));
  // PIP is placed above CAPTURE at 270 and starts hidden as a check box.
  l.push_back(SmallButton("PIP", kVideoRight + 12, 270, 136, 24, "Own picture", "checkbox hidden"));
  // The progress bar lies at 342 to 350, and the time and size text at 336 to 356.
  AddProgressLine(&s, 336);

  // Record and stop recording share a place.
  l.push_back(SmallButton("RECMSG", 14, 364, 80, 26, "Record", "", "b"));
  // The "b" style is put in front of the size, giving font="...",b11, so Record and Stop are bold.
  l.push_back(SmallButton("RECSTOP", 14, 364, 80, 26, "Stop", "hidden", "b"));
  // Play and Stop share x 98; Pause and Resume share 182, at the 84-pixel step AddPlayButtons
  // uses. Both pairs are 80 wide, so they end at 262.
  AddPlayButtons(&s, 98, 364);
  l.push_back(TextPlace("VIDEOMSG", 270, 368, -14, 388, "font=\"DejaVu Sans\",b11"));
  // The two message places share one rectangle, and the second starts hidden.
  l.push_back(TextPlace("VIDEOMSG2", 270, 368, -14, 388, "hidden"));

  l.push_back(SmallButton("OPEN", 14, 398, 76, 24, "Open..."));
  l.push_back(SmallButton("SAVE", 94, 398, 76, 24, "Save..."));
  l.push_back(SmallButton("MAILADR", 174, 398, 76, 24, "E-mail"));
  // The lower row steps by 80: Open, Save, E-mail and the hidden Reply start at 14, 94, 174 and
  // 254.
  l.push_back(SmallButton("REPLY", 254, 398, 76, 24, "Reply", "hidden"));

  // OK waits hidden at -280, left of Send.
  l.push_back(TextButton("OK", true, -280, "OK", "hidden"));
  l.push_back(TextButton("SEND", true, -190, "Send"));
  l.push_back(TextButton("CLOSEBTN", false, -100, "Close"));
  l.push_back(Color("BKGCOLOR", 243, 245, 248));
  return s;
}
