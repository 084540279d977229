// The log viewer: the days on the left; on the right the type filters, the
// direction and answer filters, the column headings and the day's entries;
// the buttons for the selected entry along the bottom.

#include <string>

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

namespace {

constexpr int kWidth = 660, kHeight = 500;
constexpr int kDatesLeft = 14, kDatesRight = 132, kEventsLeft = 146, kEventsRight = 646;
// The heading row is 22 pixels high, from 112 to the list top at 134.
constexpr int kHeaderTop = 112, kListTop = 134, kListBottom = 440;

// Whatever is in extra follows the font size 11 after a space.
std::string Caption(const char* text, const char* extra = "") {
  return std::string("text=\"") + text + "\" font=\"" + kFace + "\",11 " + extra;
}

// Each width of tab has a picture of its own.
LayoutLine Tab(const char* control, int left, int top, int width, const char* text) {
  // The picture name is built from the width, so a 60-wide tab uses "tab_60"; the checkbox
  // attribute is on every tab.
  LayoutLine line = Pic("BTN", control, "", left, top, width, 26, Caption(text, "checkbox color=(31,38,51)").c_str());
  line.picture = "tab_" + std::to_string(width);
  return line;
}

LayoutLine Heading(const char* control, int left, int right, const char* text) {
  // Headings sit 3 pixels into the heading row and are 18 high.
  return Box("TEXT", control, left, kHeaderTop + 3, right, kHeaderTop + 21,
             Caption(text, "transparent color=(96,106,122)").c_str());
}

// Only reorders the arguments of TextButton, with primary last and defaulting to false.
LayoutLine Button(const char* control, int x, const char* text, bool primary = false) {
  return TextButton(control, primary, x, text);
}

// Pictures the rows show; hidden, since the list draws them in its rows.
LayoutLine RowIcon(const char* control, const char* art) { return Pic("BMP", control, art, 0, 0, 10, 10, "hidden"); }

}  // namespace

LayoutSection LogviewLayout() {
  LayoutSection s = Framed("LOGVIEW", "STR_W_LOG", kWidth, kHeight);
  auto& l = s.lines;
  // Type filters.
  const struct {
    const char* control;
    const char* text;
    int width;
  } types[] = {{"ALL", "All", 48},  {"VOICE", "Voice", 60}, {"VIDEO", "Video", 60},       {"CHAT", "Chat", 56},
               {"SMS", "SMS", 52},  {"FILE", "File", 52},   {"VIDEOMSG", "Video msg", 84}};
  // Tabs run left to right 4 pixels apart: All from 146 to 194, Voice from 198, up to Video msg
  // ending at 582, inside the events edge at 646.
  int x = kEventsLeft;
  for (const auto& t : types) {
    l.push_back(Tab(t.control, x, 48, t.width, t.text));
    x += t.width + 4;
  }
  // Direction and answer filters, and the order of the days.
  l.push_back(Tab("IN", kEventsLeft, 80, 74, "Incoming"));
  l.push_back(Tab("OUT", kEventsLeft + 78, 80, 74, "Outgoing"));
  l.push_back(Tab("ANS", kEventsLeft + 166, 80, 74, "Answered"));
  l.push_back(Tab("UNANS", kEventsLeft + 244, 80, 74, "Missed"));
  // Right-aligned: 96 wide, ending at the events' right edge 646.
  l.push_back(Tab("NEWONTOP", kEventsRight - 96, 80, 96, "Newest first"));

  l.push_back(Heading("DATE", kDatesLeft, kDatesRight, "Day"));
  // The list stops 12 pixels short so its scroller fills 120 to 132.
  l.push_back(Box("LISTBOX", "DATES", kDatesLeft, kListTop, kDatesRight - 12, kListBottom, "outline"));
  l.push_back(Box("VSCROLLER", "VSDATES", kDatesRight - 12, kListTop, kDatesRight, kListBottom));

  // Each heading starts where the previous one ends, from 146 to 634, which is the events list's
  // right edge (646 - 12).
  l.push_back(Heading("CALLTYPE", kEventsLeft, 236, "Type"));
  l.push_back(Heading("TIME", 236, 302, "Time"));
  l.push_back(Heading("DURATION", 302, 362, "Length"));
  l.push_back(Heading("KNAME", 362, 470, "k-Name"));
  l.push_back(Heading("KONUMBER", 470, 560, "Number"));
  // The four untitled headings are narrow columns of 16 to 20 pixels.
  l.push_back(Heading("DIRECTION", 560, 580, ""));
  l.push_back(Heading("ISANSWERED", 580, 600, ""));
  l.push_back(Heading("FLAGGED", 600, 618, ""));
  l.push_back(Heading("NEW", 618, 634, ""));
  l.push_back(Box("LISTBOX", "EVENTS", kEventsLeft, kListTop, kEventsRight - 12, kListBottom, "ownerdraw outline"));
  l.push_back(Box("VSCROLLER", "VSEVENTS", kEventsRight - 12, kListTop, kEventsRight, kListBottom));

  // Every row picture is 10 x 10 at the origin and hidden.
  l.push_back(RowIcon("ICONVOICE", "dot_green"));
  l.push_back(RowIcon("ICONVIDEO", "dot_blue"));
  l.push_back(RowIcon("ICONCHAT", "dot_yellow"));
  l.push_back(RowIcon("ICONSMS", "dot_yellow"));
  l.push_back(RowIcon("ICONFILE", "dot_black"));
  l.push_back(RowIcon("ICONVIDEOMSG", "dot_blue"));
  l.push_back(RowIcon("ICONGATEWAY", "dot_black"));
  l.push_back(RowIcon("OUTGOING", "dot_blue"));
  l.push_back(RowIcon("INCOMING", "dot_green"));
  l.push_back(RowIcon("ANSWERED", "dot_green"));
  l.push_back(RowIcon("UNANSWERED", "dot_red"));
  l.push_back(RowIcon("ANSWERMACHINE", "dot_yellow"));
  l.push_back(RowIcon("DEFLECTED", "dot_black"));
  l.push_back(RowIcon("AUTOREFUSED", "dot_red"));
  l.push_back(RowIcon("AUTOACCEPTED", "dot_green"));
  l.push_back(RowIcon("FLAG", "dot_yellow"));
  // No-flag and old-flag rows show the blank picture.
  l.push_back(RowIcon("NOFLAG", "row_blank"));
  l.push_back(RowIcon("NEWFLAG", "dot_blue"));
  l.push_back(RowIcon("OLDFLAG", "row_blank"));

  l.push_back(Button("CALL", 14, "Call", true));
  l.push_back(Button("OPEN", 104, "Open"));
  l.push_back(Button("ADD", 194, "Add"));
  // Hidden, at the same x as Add, 84 x 30 at kHeight - 46 = 454.
  l.push_back(Pic("BTN", "ADDTHISPERSON", "btn_secondary", 194, kHeight - 46, 84, 30, "hidden"));
  l.push_back(Button("CLEARENTRY", 284, "Delete"));
  l.push_back(Button("CLEAR", 374, "Clear log"));
  l.push_back(Button("OK", -190, "OK"));
  l.push_back(Button("CANCEL", -100, "Close"));
  return s;
}
