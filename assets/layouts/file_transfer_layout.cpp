// The file transfer window: the receiver, the files with their state, and
// the progress of the file under way and of the whole transfer.

#include "assets/layouts/messaging_layout_kit.h"
#include "assets/window_layouts.h"

namespace {

// A progress bar on a light track.
void AddBar(LayoutSection* s, const char* control, int l, int t, int r, int b) {
  // The track and the bar get the same rectangle, with the track pushed first.
  s->lines.push_back({"FILLRECT", "", "", l, t, r, b, "", "(226,230,237)"});
  s->lines.push_back({"HBAR", control, "progress_fill", l, t, r, b, "", ""});
}

}  // namespace

LayoutSection FileTransferLayout() {
  LayoutSection s = Framed("FILETRANSFER", "STR_W_FTRANS", 500, 440);
  auto& l = s.lines;
  l.push_back(Label(14, 50, 44, 70, "To:"));
  l.push_back(Box("EDIT", "NUMBER", 48, 48, -14, 72, "outline autohscroll"));
  // Sending: the list of files; receiving: the question in their place.
  l.push_back(SmallButton("BROWSE", 14, 80, 90, 24, "Add files..."));
  l.push_back(SmallButton("REMOVE", 108, 80, 70, 24, "Remove"));
  l.push_back(SmallButton("ADDRESSBOOK", 182, 80, 76, 24, "Contacts"));
  l.push_back(SmallButton("ADDPERSON", 262, 80, 90, 24, "Add contact"));
  l.push_back(SmallButton("SELECT", 356, 80, 56, 24, "Select"));
  l.push_back(SmallButton("INFO", 416, 80, 60, 24, "Details"));
  l.push_back(TextPlace("RXASK", 14, 80, -14, 104, "hidden font=\"DejaVu Sans\",b12"));

  l.push_back(Label(16, 110, 200, 126, "File"));
  l.push_back(Label(304, 110, 460, 126, "State"));
  l.push_back(Box("LISTBOX", "FILESLIST", 14, 128, 298, -178, "outline"));
  l.push_back(Box("LISTBOX", "STATUSLIST", 302, 128, -32, -178, "outline"));
  l.push_back(Box("VSCROLLER", "SCROLLER", -28, 128, -14, -178));

  l.push_back(TextPlace("CURRENTFILE", 14, -172, -14, -152, "font=\"DejaVu Sans\",b11"));
  // The bar runs from -145 to -137, centred at -141, the same middle as its 18-pixel text at -150
  // to -132.
  AddBar(&s, "PARTIALPROGRESSBAR", 14, -145, -200, -137);
  l.push_back(TextPlace("PARTIALPROGRESS", -192, -150, -14, -132));
  // Same pairing one row lower: bar -123 to -115 and text -128 to -110 both centre on -119.
  AddBar(&s, "TOTALPROGRESSBAR", 14, -123, -200, -115);
  l.push_back(TextPlace("TOTALPROGRESS", -192, -128, -14, -110));
  l.push_back(TextPlace("SPEED", 14, -104, 220, -86));
  l.push_back(SmallButton("CLOSEWHENCOMPLETE", -150, -106, 136, 22, "Close when done", "checkbox"));

  l.push_back(TextButton("OPENDIR", false, 14, "Folder"));
  l.push_back(TextButton("OPEN", false, 104, "Show file", "hidden"));
  // Pause and Resume share one place and both start hidden.
  l.push_back(TextButton("HOLD", false, -280, "Pause", "hidden"));
  l.push_back(TextButton("RESUME", false, -280, "Resume", "hidden"));
  // Send and Accept share the primary place; Accept starts hidden.
  l.push_back(TextButton("SEND", true, -190, "Send"));
  l.push_back(TextButton("RECEIVE", true, -190, "Accept", "hidden"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
