// The video window of a call: whom it calls, the peer's picture with the own
// picture in a corner, brightness and contrast beside it, and the keys of
// the call (hold, snapshot, own picture). The controls the section shares
// with the video message windows (recording, playing, files) have no use
// in a call and stay hidden.

#include "assets/layouts/video_message_layout_kit.h"
#include "assets/window_layouts.h"

LayoutSection VideoLayout() {
  LayoutSection s = Framed("VIDEO", "STR_W_VIDEO", 440, 470);
  auto& l = s.lines;
  l.push_back(Label(14, 50, 44, 70, "Call:"));
  l.push_back(Box("EDIT", "NUMBER", 48, 48, -14, 72, "outline autohscroll"));
  // The address book's keys appear once the window is joined to it.
  l.push_back(SmallButton("ADDRESSBOOK", 14, 80, 76, 22, "Contacts", "hidden"));
  l.push_back(SmallButton("ADDPERSON", 94, 80, 90, 22, "Add contact", "hidden"));
  l.push_back(SmallButton("SELECT", 188, 80, 56, 22, "Select", "hidden"));
  l.push_back(SmallButton("INFO", 248, 80, 60, 22, "Details", "hidden"));

  AddPictureAndSliders(&s, 84);
  // Under the sliders: the own picture on or off, and the snapshot.
  l.push_back(SmallButton("PIP", kVideoRight + 12, 268, 136, 24, "Hide own picture"));
  l.push_back(SmallButton("CAPTURE", kVideoRight + 12, 298, 136, 24, "Snapshot", "hidden"));
  l.push_back(TextPlace("VIDEOMSG", 14, 306, kVideoRight, 326, "font=\"DejaVu Sans\",b12"));
  l.push_back(TextPlace("VIDEOMSG2", 14, 328, kVideoRight, 346));

  // Hold and take back share a place: only the one that applies shows.
  l.push_back(SmallButton("HOLD", 14, 356, 96, 26, "Hold", "hidden"));
  l.push_back(SmallButton("RESUME", 14, 356, 96, 26, "Take back", "hidden"));

  // What only the video message windows use.
  l.push_back({"HBAR", "PROGRESS", "progress_fill", kVideoLeft, 392, kVideoRight, 398, "", "hidden"});
  l.push_back(TextPlace("TIMELENGTH", 120, 360, 180, 380, "hidden"));
  l.push_back(TextPlace("FILESIZE", 184, 360, 260, 380, "hidden"));
  l.push_back(SmallButton("RECMSG", 120, 356, 80, 26, "Record", "hidden"));
  l.push_back(SmallButton("RECSTOP", 120, 356, 80, 26, "Stop", "hidden"));
  l.push_back(SmallButton("PLAYMSG", 204, 356, 80, 26, "Play", "hidden"));
  l.push_back(SmallButton("STOPMSG", 204, 356, 80, 26, "Stop", "hidden"));
  l.push_back(SmallButton("OPEN", 120, 388, 76, 24, "Open...", "hidden"));
  l.push_back(SmallButton("SAVE", 200, 388, 76, 24, "Save...", "hidden"));
  l.push_back(SmallButton("MAILADR", 280, 388, 76, 24, "E-mail", "hidden"));
  l.push_back(TextButton("REPLY", false, -280, "Reply", "hidden"));

  l.push_back(TextButton("OK", true, -280, "OK", "hidden"));
  l.push_back(TextButton("SEND", true, -190, "Call"));
  l.push_back(TextButton("CLOSEBTN", false, -100, "Close"));
  l.push_back(Color("BKGCOLOR", 243, 245, 248));
  return s;
}
