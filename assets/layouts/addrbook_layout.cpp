// The address book: a search field, the column headers that sort, the
// contact list with its scroller, the buttons for the selected contact on
// the right, and OK and Cancel along the bottom.

#include <string>

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

namespace {

constexpr int kWidth = 540, kHeight = 460;
constexpr int kListLeft = 14, kListRight = 416, kHeaderTop = 82, kListTop = 105, kListBottom = 404;
constexpr int kSideLeft = 428, kSideWidth = 98;

std::string Label(const char* text, const char* extra = "") {
  return std::string("text=\"") + text + "\" font=\"" + kFace + "\",12 " + extra;
}

// A flat header button over a list column; a click sorts by the column.
LayoutLine Header(const char* control, int left, int right, const char* text) {
  LayoutLine line = Pic("BTN", control, "", left, kHeaderTop, right - left, 22, Label(text, "color=(31,38,51)").c_str());
  line.picture = "col_" + std::to_string(right - left);
  return line;
}

LayoutLine SideButton(const char* control, int row, const char* text, bool primary = false) {
  return Pic("BTN", control, primary ? "side_primary" : "side_secondary", kSideLeft, kListTop + row * 36, kSideWidth, 30,
             Label(text, primary ? "color=(255,255,255)" : "color=(31,38,51)").c_str());
}

}  // namespace

LayoutSection AddrbookLayout() {
  LayoutSection s = Framed("ADDRBOOK", "STR_W_ADR", kWidth, kHeight);
  auto& l = s.lines;
  l.push_back(Box("TEXT", "", kListLeft, 52, 76, 72, Label("Search", "transparent").c_str()));
  l.push_back(Box("EDIT", "SEARCHSTRING", 80, 50, kListRight, 74, "outline autohscroll"));
  l.push_back(Header("KNAME", kListLeft, 138, "k-Name"));
  l.push_back(Header("KONUMBER", 138, 232, "k-Number"));
  l.push_back(Header("MOBILENUMBER", 232, 318, "Mobile"));
  l.push_back(Header("SPEEDDIAL", 318, 352, "Dial"));
  l.push_back(Header("WEBCAM", 352, 386, "Cam"));
  l.push_back(Header("ONLINE", 386, kListRight, "On"));
  l.push_back(Box("LISTBOX", "LIST", kListLeft, kListTop, kListRight - 14, kListBottom, "ownerdraw outline"));
  l.push_back(Box("VSCROLLER", "VSCROLLER", kListRight - 14, kListTop, kListRight, kListBottom));
  l.push_back(Color("SELCOLOR", 214, 228, 250));
  // The pages of the list and the webcam icon are the skin's to paint.
  l.push_back(Box("RECT", "KPAGES", kListLeft, kListTop, kListRight, kListBottom));
  l.push_back(Pic("BMP", "ICONVIDEO", "dot_blue", 0, 0, 10, 10, "hidden"));
  l.push_back(SideButton("CALL", 0, "Call", true));
  l.push_back(SideButton("INFO", 1, "Details"));
  l.push_back(SideButton("ADD", 2, "Add"));
  l.push_back(SideButton("ERASE", 3, "Erase"));
  l.push_back(SideButton("MYDETAILS", 4, "My details"));
  l.push_back(SideButton("IMPORT", 5, "Import"));
  l.push_back(SideButton("EXPORT", 6, "Export"));
  l.push_back(SideButton("SYNCHRONIZE", 7, "Synchronise"));
  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Close"));
  return s;
}
