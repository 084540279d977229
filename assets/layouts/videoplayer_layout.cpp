// The video message player: a received message with its sender, played
// with pause, saved elsewhere or answered with a message of one's own.

#include "assets/layouts/video_message_layout_kit.h"
#include "assets/window_layouts.h"

LayoutSection VideoPlayerLayout() {
  LayoutSection s = Framed("VIDEOPLAYER", "STR_W_VIDEOMSG", 440, 440);
  auto& l = s.lines;
  l.push_back(Label(14, 50, 56, 70, "From:"));
  l.push_back(TextPlace("NUMBER", 60, 50, -14, 70, "font=\"DejaVu Sans\",b12"));
  // What the sender's number can be used for; not shown until a sender is
  // known to the address book.
  l.push_back(SmallButton("ADDRESSBOOK", 14, 80, 76, 22, "Contacts", "hidden"));
  l.push_back(SmallButton("ADDPERSON", 94, 80, 90, 22, "Add contact", "hidden"));
  l.push_back(SmallButton("SELECT", 188, 80, 56, 22, "Select", "hidden"));
  l.push_back(SmallButton("INFO", 248, 80, 60, 22, "Details", "hidden"));

  AddPictureAndSliders(&s, 80);
  l.push_back(SmallButton("CAPTURE", kVideoRight + 12, 268, 136, 24, "Snapshot"));
  l.push_back(SmallButton("PIP", kVideoRight + 12, 238, 136, 24, "Own picture", "checkbox hidden"));
  AddProgressLine(&s, 304);

  AddPlayButtons(&s, 14, 332);
  l.push_back(SmallButton("RECMSG", 182, 332, 80, 26, "Record", "hidden"));
  l.push_back(SmallButton("RECSTOP", 182, 332, 80, 26, "Stop", "hidden"));
  l.push_back(TextPlace("VIDEOMSG", 270, 336, -14, 356, "font=\"DejaVu Sans\",b11"));
  l.push_back(TextPlace("VIDEOMSG2", 270, 336, -14, 356, "hidden"));

  l.push_back(SmallButton("OPEN", 14, 366, 76, 24, "Open..."));
  l.push_back(SmallButton("SAVE", 94, 366, 76, 24, "Save..."));
  l.push_back(SmallButton("MAILADR", 174, 366, 76, 24, "E-mail", "hidden"));

  l.push_back(TextButton("OK", true, -280, "OK", "hidden"));
  l.push_back(TextButton("SEND", true, -280, "Send", "hidden"));
  l.push_back(TextButton("REPLY", true, -190, "Reply"));
  l.push_back(TextButton("CLOSEBTN", false, -100, "Close"));
  l.push_back(Color("BKGCOLOR", 243, 245, 248));
  return s;
}
