// The directory search: the search form on top (names and number, then
// place, age group and country, then gender and "online only" with the
// search buttons), the results with their column headers below, and the
// actions on a result along the bottom edge.

#include <string>

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 520;
constexpr int kMargin = 16;
constexpr int kColumnWidth = 146;
constexpr int kColumnGap = 6;
constexpr int kLabelHeight = 16;
constexpr int kFieldHeight = 24;

std::string Label(const char* text, const char* style = "") {
  return std::string("text=\"") + text + "\" font=\"" + kFace + "\"," + style + "11 color=(96,106,122) transparent";
}

int ColumnLeft(int column) { return kMargin + column * (kColumnWidth + kColumnGap); }

// A label over a field, in one of the four form columns.
void AddField(LayoutSection* s, int column, int top, const char* label, const char* keyword, const char* control,
              const char* attrs) {
  const int left = ColumnLeft(column);
  s->lines.push_back(Box("TEXT", "", left, top, left + kColumnWidth, top + kLabelHeight, Label(label).c_str()));
  s->lines.push_back(Box(keyword, control, left, top + kLabelHeight + 2, left + kColumnWidth,
                         top + kLabelHeight + 2 + kFieldHeight, attrs));
}

// A check box or radio button with its text to the right.
void AddChoice(LayoutSection* s, const char* control, const char* kind, int left, int top, int textWidth,
               const char* text) {
  s->lines.push_back(Pic("BTN", control, kind[0] == 'r' ? "choice_radio" : "choice_check", left, top, 18, 18, kind));
  s->lines.push_back(Box("TEXT", "", left + 22, top + 1, left + 22 + textWidth, top + 17,
                         (std::string("text=\"") + text + "\" font=\"" + kFace + "\",12 transparent").c_str()));
}

struct Column {
  const char* control;
  const char* text;
  int right;            // the left edge is the previous column's right edge
  const char* picture;  // one per header: a picture has one size
};

}  // namespace

LayoutSection KSearchLayout() {
  LayoutSection s = Framed("KSEARCH", "STR_W_KSEARCH", kWidth, kHeight);
  auto& l = s.lines;
  const char* edit = "outline autohscroll parentcr";

  // Who: any of these four makes a search.
  AddField(&s, 0, 50, "User name", "EDIT", "USERNAME", edit);
  AddField(&s, 1, 50, "First name", "EDIT", "FNAME", edit);
  AddField(&s, 2, 50, "Last name", "EDIT", "LNAME", edit);
  AddField(&s, 3, 50, "KoNumber", "EDIT", "KONUMBER", edit);
  // Where and which: these narrow a search down.
  AddField(&s, 0, 100, "City", "EDIT", "CITY", edit);
  AddField(&s, 1, 100, "Postal code", "EDIT", "ZIP", edit);
  AddField(&s, 2, 100, "Age group", "DROPLIST", "AGEGROUPS", "");
  AddField(&s, 3, 100, "Country", "DROPLIST", "COUNTRY", "");

  constexpr int kChoiceTop = 158;
  l.push_back(Box("TEXT", "", kMargin, kChoiceTop + 1, kMargin + 56, kChoiceTop + 17, Label("Gender").c_str()));
  AddChoice(&s, "MALE", "radio", 72, kChoiceTop, 40, "Male");
  AddChoice(&s, "FEMALE", "radio", 138, kChoiceTop, 52, "Female");
  AddChoice(&s, "ANY", "radio", 216, kChoiceTop, 32, "Any");
  AddChoice(&s, "ONLINEONLY", "checkbox", 290, kChoiceTop, 84, "Online only");
  const std::string font = std::string(" font=\"") + kFace + "\",12";
  l.push_back({"BTN", "CLEAR", "btn_secondary", kWidth - kMargin - 84 - 8 - 84, 152, 84, 30, "",
               "text=\"Clear\" color=(31,38,51)" + font});
  l.push_back({"BTN", "SEARCH", "btn_primary", kWidth - kMargin - 84, 152, 84, 30, "",
               "text=\"Search\" color=(255,255,255)" + font});
  l.push_back({"FILLRECT", "", "", kMargin, 194, -kMargin, 195, "", "(222,226,233)"});

  // The results: the headers give the list its columns.
  constexpr int kHeaderTop = 204, kHeaderBottom = 226, kListBottom = 458, kScrollWidth = 14;
  const Column columns[] = {
      {"HEADERNAME", "Name", 180, "choice_header_name"},
      {"HEADERKONUM", "KoNumber", 284, "choice_header_number"},
      {"HEADERCITY", "City", 376, "choice_header_city"},
      {"HEADERCOUNTRY", "Country", 480, "choice_header_country"},
      {"HEADERUSERNAME", "User name", 562, "choice_header_user"},
      {"HEADERSTATUS", "Status", kWidth - kMargin - kScrollWidth, "choice_header_status"},
  };
  int left = kMargin;
  for (const Column& c : columns) {
    l.push_back({"BTN", c.control, c.picture, left, kHeaderTop, c.right - left, kHeaderBottom - kHeaderTop, "",
                 std::string("text=\"") + c.text + "\" color=(31,38,51)" + " font=\"" + kFace + "\",b11"});
    left = c.right;
  }
  const int listRight = kWidth - kMargin - kScrollWidth;
  l.push_back(Box("LISTBOX", "RESULTS", kMargin, kHeaderBottom, listRight, kListBottom, "ownerdraw outline"));
  l.push_back(Box("VSCROLLER", "RESULTSSCROLL", listRight, kHeaderBottom, kWidth - kMargin, kListBottom));

  // What to do with the chosen result, and leaving.
  l.push_back(TextButton("CALL", true, kMargin, "Call"));
  l.push_back(TextButton("ADD", false, kMargin + 92, "Add contact"));
  l.push_back(TextButton("CANCEL", false, -100, "Close"));
  // OK closes the window as Close does; Enter searches instead, so the
  // default skin shows no second closing button.
  l.push_back(Box("RECT", "OK", 0, 0, 0, 0));
  return s;
}
