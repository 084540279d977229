// The chat window: whom to chat with, the conversation, the formatting
// bar and the text being written.

#include "assets/layouts/messaging_layout_kit.h"
#include "assets/window_layouts.h"

LayoutSection ChatLayout() {
  LayoutSection s = Framed("CHAT", "STR_W_CHAT", 520, 480);
  auto& l = s.lines;
  // Whom to chat with, and what else to do with that party.
  l.push_back(Label(14, 50, 44, 70, "To:"));
  l.push_back(Box("EDIT", "NUMBER", 48, 48, -14, 72, "outline autohscroll"));
  l.push_back(SmallButton("CALL", 14, 80, 60, 24, "Call"));
  l.push_back(SmallButton("VIDEO", 78, 80, 60, 24, "Video"));
  l.push_back(SmallButton("ADDRESSBOOK", 142, 80, 80, 24, "Contacts"));
  l.push_back(SmallButton("ADDPERSON", 226, 80, 96, 24, "Add contact"));
  l.push_back(SmallButton("SELECT", 326, 80, 64, 24, "Select"));
  l.push_back(SmallButton("INFO", 394, 80, 64, 24, "Details"));

  // The conversation.
  l.push_back(Box("EDIT", "LIST", 14, 112, -32, -176, "multiline rtf readonly outline"));
  l.push_back(Box("VSCROLLER", "LISTSCROLLER", -28, 112, -14, -176));

  // Formatting of the text being written.
  l.push_back(Box("DROPLIST", "FONT", 14, -168, 150, -144));
  l.push_back(Box("DROPLIST", "FONTSIZE", 156, -168, 206, -144));
  l.push_back(SmallButton("BOLD", 214, -168, 26, 24, "B", "", "b"));
  l.push_back(SmallButton("ITALIC", 244, -168, 26, 24, "I", "", "i"));
  l.push_back(SmallButton("UNDERLINE", 274, -168, 26, 24, "U"));
  l.push_back(SmallButton("CHOOSECOLOR", 306, -168, 56, 24, "Colour"));
  l.push_back(SmallButton("LEFT", 368, -168, 40, 24, "Left"));
  l.push_back(SmallButton("CENTER", 412, -168, 50, 24, "Centre"));
  l.push_back(SmallButton("RIGHT", 466, -168, 40, 24, "Right"));

  // The text being written.
  l.push_back(Box("EDIT", "INPUT", 14, -136, -32, -56, "multiline rtf outline"));
  l.push_back(Box("VSCROLLER", "INPUTSCROLLER", -28, -136, -14, -56));

  l.push_back(TextButton("SEND", true, -190, "Send"));
  l.push_back(TextButton("CLOSEBTN", false, -100, "Close"));
  // Enter sends; the skin keeps an OK for skins that want one.
  l.push_back(TextButton("OK", true, -280, "OK", "hidden"));
  l.push_back(Color("BKGCOLOR", 255, 255, 255));
  return s;
}
