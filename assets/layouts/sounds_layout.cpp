// The sound scheme page: the scheme and where to get more on top, then the
// event sounds in two columns, each with its play button and mute box.

#include "assets/layouts/page_layout_kit.h"
#include "assets/window_layouts.h"

using namespace pagekit;

namespace {

// One line of the table: the control of its play button, the control of its mute box, and the text
// of its label.
struct SoundRow {
  const char* play;
  const char* mute;
  const char* text;
};

// There are 21 rows. At 11 rows per column, rows 0 to 10 fill the left column and rows 11 to 20
// fill the right column, which leaves its last place empty.
constexpr SoundRow kRows[] = {
    {"PDIALING", "MDIALING", "Dialling"},
    {"PNEWVOICEMSG", "MNEWVOICEMSG", "New voice message"},
    {"PSENDINGSMS", "MSENDINGSMS", "Short message sent"},
    {"PNEWSMS", "MNEWSMS", "New short message"},
    {"PINITCHAT", "MINITCHAT", "Chat started"},
    {"PINCOMINGCHAT", "MINCOMINGCHAT", "Incoming chat"},
    {"PNEWCHATMSG", "MNEWCHATMSG", "New chat message"},
    {"PINITVIDEO", "MINITVIDEO", "Video started"},
    {"PINCOMINGVIDEO", "MINCOMINGVIDEO", "Incoming video"},
    {"PNEWVIDEOMSG", "MNEWVIDEOMSG", "New video message"},
    {"PINITFILETRANSFER", "MINITFILETRANSFER", "File transfer started"},
    {"PINCOMINGFILETRANSFER", "MINCOMINGFILETRANSFER", "Incoming file"},
    {"PFILETRANSFERCOMPLETE", "MFILETRANSFERCOMPLETE", "File transfer done"},
    {"PPROGRAMSTART", "MPROGRAMSTART", "Korvo starts"},
    {"PPROGRAMSTOP", "MPROGRAMSTOP", "Korvo ends"},
    {"PCALLHELD", "MCALLHELD", "Call held"},
    {"PCALLRESUMED", "MCALLRESUMED", "Call resumed"},
    {"PKEYPRESS", "MKEYPRESS", "Key pressed"},
    {"PGENERALSYSTEM", "MGENERALSYSTEM", "General notice"},
    {"PBEEP", "MBEEP", "Beep"},
    {"PNOTIFYLOGONS", "MNOTIFYLOGONS", "Contact logged on"},
};
// A row index of 22 or more would give column 2 at x 600, the window's width, so with this count
// the table holds at most 22 rows.
constexpr int kRowsPerColumn = 11;
// The last place in a column starts at 118 + 10 * 26 = 378, and its label ends at 398.
constexpr int kTop = 118, kRowHeight = 26;

}  // namespace

LayoutSection SoundsLayout() {
  LayoutSection s = Framed("SOUNDS", "STR_W_SOUNDS", 600, 480);
  auto& l = s.lines;
  l.push_back(Label(20, 54, 90, "Scheme"));
  l.push_back(Drop("SCHEMES", 92, 54, 300));
  l.push_back(Button("BROWSE", 310, 52, 130, "Import a scheme..."));
  l.push_back(Button("GETMORE", 448, 52, 132, "Get more schemes"));
  l.push_back(Rule(90));
  for (int column = 0; column < 2; ++column) {
    // The columns start at 20 and 310. The Mute heading at x + 214 sits over the boxes, which
    // start at x + 218.
    const int x = 20 + column * 290;
    l.push_back(Heading(x, 96, x + 160, "Sound"));
    l.push_back(Heading(x + 214, 96, x + 270, "Mute"));
  }
  // Example: row 13 ("Korvo starts") lands in column 1 at x 310, with top 118 + 2 * 26 = 170.
  for (int i = 0; i < static_cast<int>(sizeof kRows / sizeof kRows[0]); ++i) {
    const int x = 20 + (i / kRowsPerColumn) * 290;
    const int top = kTop + (i % kRowsPerColumn) * kRowHeight;
    l.push_back(Label(x, top, x + 160, kRows[i].text));
    // The 44x22 Play button, with the picture msg_btn_44x22, starts 1 pixel down so it sits inside
    // its 26-pixel row.
    l.push_back(Button(kRows[i].play, x + 160, top + 1, 44, "Play", 22));
    // The mute box is added on its own rather than through Check, so it gets no label of its own;
    // the column's Mute heading names it.
    l.push_back(Pic("BTN", kRows[i].mute, "chk_box", x + 218, top + 4, 16, 16, "checkbox"));
  }
  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
