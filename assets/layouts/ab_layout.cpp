// The address book entry: name, number and speed-dial code on top, two
// page tabs, the personal or the business page in two columns of labelled
// fields (names, dates and contact ways on the left; the address and the
// phone numbers on the right), the notes below and OK and Cancel.

#include <string>

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

namespace {

// This is the window size; the notes edit ends 58 pixels above the bottom, at 522.
constexpr int kWidth = 600, kHeight = 580;
// Page rows are kRow apart, starting at kPageTop. Each field is kField high, so adjacent rows
// leave 4 pixels between fields.
constexpr int kPageTop = 122, kRow = 28, kField = 24;
// Columns: label, then field, in each half.
constexpr int kLeftLabel = 16, kLeftField = 112, kLeftEnd = 290;
// In each half the label ends 4 pixels before the field (108 and 400). The right column ends at
// 584, 16 pixels in from the window's right edge.
constexpr int kRightLabel = 306, kRightField = 404, kRightEnd = 584;

// This maps a row to its top edge: row 5 gives 122 + 5 * 28 = 262, row 10 gives 402, row 11 gives
// 430.
int Top(int row) { return kPageTop + row * kRow; }

// hidden is appended last, so a label on the business page starts invisible like its field.
std::string Attrs(const char* text, bool hidden, const char* extra = "") {
  std::string a = std::string("text=\"") + text + "\" font=\"" + kFace + "\",11 transparent color=(70,80,98)";
  if (*extra) a += std::string(" ") + extra;
  if (hidden) a += " hidden";
  return a;
}

// Adds one page's controls to a shared line list. The methods are const yet still append, because
// they write through the lines pointer, not to the Page itself.
struct Page {
  std::vector<LayoutLine>* lines;
  bool hidden;  // the business page starts hidden

  // Text starts 3 pixels down and ends at the field's bottom, so it lines up with the edit beside
  // it.
  void Label(const char* control, int left, int row, int right, const char* text) const {
    lines->push_back(Box("TEXT", control, left, Top(row) + 3, right, Top(row) + kField, Attrs(text, hidden).c_str()));
  }
  void Edit(const char* control, int left, int row, int right) const {
    lines->push_back(Box("EDIT", control, left, Top(row), right, Top(row) + kField,
                         hidden ? "outline autohscroll hidden" : "outline autohscroll"));
  }
  void Drop(const char* control, int left, int row, int right) const {
    lines->push_back(Box("DROPLIST", control, left, Top(row), right, Top(row) + kField, hidden ? "hidden" : ""));
  }
  // A 16-pixel box placed 4 pixels down is centred in the 24-pixel row.
  void Check(const char* control, int left, int row) const {
    lines->push_back(Pic("BTN", control, "chk_box", left, Top(row) + 4, 16, 16, hidden ? "checkbox hidden" : "checkbox"));
  }
  // Icon buttons are 24 wide. The edits beside them end at kRightEnd - 28 or kLeftEnd - 28,
  // leaving a 4-pixel gap.
  void Icon(const char* control, const char* art, int left, int row, const char* tip) const {
    std::string attrs = std::string("tooltip=\"") + tip + "\"" + (hidden ? " hidden" : "");
    lines->push_back(Pic("BTN", control, art, left, Top(row), 24, kField, attrs.c_str()));
  }
  void Field(const char* label, const char* control, int row, bool left, const char* text) const {
    Label(label, left ? kLeftLabel : kRightLabel, row, left ? kLeftField - 4 : kRightField - 4, text);
    Edit(control, left ? kLeftField : kRightField, row, left ? kLeftEnd : kRightEnd);
  }
  // A phone row: label, type droplist (not for the mobile), number, dial.
  void Phone(const char* label, const char* type, const char* number, const char* dial, int row, const char* text) const {
    Label(label, kRightLabel, row, kRightField - 4, text);
    int numberLeft = kRightField;
    // With a type droplist (404 to 482) the number starts at 486. With nullptr it starts at the
    // field column, 404.
    if (type != nullptr) {
      Drop(type, kRightField, row, kRightField + 78);
      numberLeft = kRightField + 82;
    }
    Edit(number, numberLeft, row, kRightEnd - 28);
    Icon(dial, "icon_dial", kRightEnd - 24, row, "Call this number");
  }
  // The place of a dividing line; the line itself is drawn for both pages.
  void Rule(const char* control, int row) const {
    // The rectangle is one pixel high and 3 pixels above the row's top. The visible hairline for
    // row 5 is the FILLRECT that AbLayout adds at the same place.
    lines->push_back(Box("RECT", control, kRightLabel, Top(row) - 3, kRightEnd, Top(row) - 2));
  }
};

void PersonalPage(std::vector<LayoutLine>& l) {
  // The personal page is visible at start. Its controls fill rows 0 to 7 on the left and rows 0 to
  // 8 on the right, with captions at row 9 and a rule at row 10.
  const Page p{&l, false};
  p.Field("LFIRSTNAME", "FIRSTNAME", 0, true, "First name");
  p.Field("LMIDDLENAME", "MIDDLENAME", 1, true, "Middle name");
  p.Field("LLASTNAME", "LASTNAME", 2, true, "Last name");
  p.Label("LBIRTHDATE", kLeftLabel, 3, kLeftField - 4, "Birth date");
  p.Edit("BIRTHDAY", kLeftField, 3, kLeftField + 30);
  p.Edit("BIRTHMONTH", kLeftField + 36, 3, kLeftField + 66);
  p.Edit("BIRTHYEAR", kLeftField + 72, 3, kLeftField + 122);
  p.Label("LGENDER", kLeftLabel, 4, kLeftField - 4, "Gender");
  p.Check("MALE", kLeftField, 4);
  p.Label("LMALE", kLeftField + 20, 4, kLeftField + 70, "Male");
  p.Check("FEMALE", kLeftField + 76, 4);
  p.Label("LFEMALE", kLeftField + 96, 4, kLeftEnd, "Female");
  p.Label("LPEMAIL", kLeftLabel, 5, kLeftField - 4, "E-mail");
  p.Edit("PEMAIL", kLeftField, 5, kLeftEnd - 28);
  p.Icon("PEMAILSEND", "icon_mail", kLeftEnd - 24, 5, "Write an e-mail");
  p.Label("LPWEBPAGE", kLeftLabel, 6, kLeftField - 4, "Web page");
  p.Edit("PWEBPAGE", kLeftField, 6, kLeftEnd - 28);
  p.Icon("GOTOPWEBPAGE", "icon_web", kLeftEnd - 24, 6, "Open the web page");
  p.Label("LWEBCAM", kLeftLabel, 7, kLeftField - 4, "Webcam");
  p.Check("WEBCAM", kLeftField, 7);

  p.Field("LPSTREET", "PSTREET", 0, false, "Street");
  p.Field("LPCITY", "PCITY", 1, false, "City");
  p.Field("LPSTATE", "PSTATE", 2, false, "State");
  p.Field("LPZIPCODE", "PZIPCODE", 3, false, "Zip code");
  p.Label("LPCOUNTRY", kRightLabel, 4, kRightField - 4, "Country");
  p.Drop("PCOUNTRY", kRightField, 4, kRightEnd);
  p.Rule("PLINE1", 5);
  p.Label("LPMOBILECOUNTRY", kRightLabel, 5, kRightField - 4, "Calling code");
  p.Drop("PMOBILECOUNTRY", kRightField, 5, kRightEnd);
  p.Label("LPNUMBER1", kRightLabel, 6, kRightField - 4, "Mobile");
  // The mobile number stops at kRightEnd - 84 = 500. That leaves room for the Main check at 506,
  // its caption from 524 to 556, and the dial icon at 560.
  p.Edit("PNUMBER1", kRightField, 6, kRightEnd - 84);
  p.Check("CPNUMBER1", kRightEnd - 78, 6);
  p.Label("LCPNUMBER1", kRightEnd - 60, 6, kRightEnd - 28, "Main");
  p.Icon("PCALLNUM1", "icon_dial", kRightEnd - 24, 6, "Call this number");
  p.Phone("LPNUMBER2", "DPNUMBER2", "PNUMBER2", "PCALLNUM2", 7, "Phone 2");
  p.Phone("LPNUMBER3", "DPNUMBER3", "PNUMBER3", "PCALLNUM3", 8, "Phone 3");
  p.Rule("PLINE2", 10);
  // Captions a skin may show; this one names the rows itself.
  // The mobile's type is not edited; a skin may show it.
  l.push_back(Box("DROPLIST", "DPNUMBER1", kRightField, Top(6), kRightField + 78, Top(6) + kField, "hidden"));
  // These captions carry empty text. LPTYPE1 and LPTYPE2 sit over the type droplist and number
  // columns of row 9.
  p.Label("LPMOBILE", kLeftLabel, 9, kLeftField, "");
  p.Label("LPTYPE1", kRightField, 9, kRightField + 78, "");
  p.Label("LPTYPE2", kRightField + 82, 9, kRightEnd, "");
}

void BusinessPage(std::vector<LayoutLine>& l) {
  // This page is drawn over the same area as the personal page. hidden=true appends hidden to
  // every control added through p, so only the personal page shows at first.
  const Page p{&l, true};
  p.Field("LJOBTITLE", "JOBTITLE", 0, true, "Job title");
  p.Field("LCOMPANY", "COMPANY", 1, true, "Company");
  p.Field("LWPROF", "WPROF", 2, true, "Profession");
  p.Field("LWDEP", "WDEP", 3, true, "Department");
  p.Label("LWEMAIL", kLeftLabel, 4, kLeftField - 4, "E-mail");
  p.Edit("WEMAIL", kLeftField, 4, kLeftEnd - 28);
  p.Icon("WEMAILSEND", "icon_mail", kLeftEnd - 24, 4, "Write an e-mail");
  p.Label("LWWEBPAGE", kLeftLabel, 5, kLeftField - 4, "Web page");
  p.Edit("WWEBPAGE", kLeftField, 5, kLeftEnd - 28);
  p.Icon("GOTOWWEBPAGE", "icon_web", kLeftEnd - 24, 5, "Open the web page");

  p.Field("LWSTREET", "WSTREET", 0, false, "Street");
  p.Field("LWCITY", "WCITY", 1, false, "City");
  p.Field("LWSTATE", "WSTATE", 2, false, "State");
  p.Field("LWZIPCODE", "WZIPCODE", 3, false, "Zip code");
  p.Label("LWCOUNTRY", kRightLabel, 4, kRightField - 4, "Country");
  p.Drop("WCOUNTRY", kRightField, 4, kRightEnd);
  p.Rule("WLINE1", 5);
  p.Label("LWMOBILECOUNTRY", kRightLabel, 5, kRightField - 4, "Calling code");
  p.Drop("WMOBILECOUNTRY", kRightField, 5, kRightEnd);
  p.Label("LWNUMBER1", kRightLabel, 6, kRightField - 4, "Mobile");
  p.Edit("WNUMBER1", kRightField, 6, kRightEnd - 84);
  p.Check("CWNUMBER1", kRightEnd - 78, 6);
  p.Label("LCWNUMBER1", kRightEnd - 60, 6, kRightEnd - 28, "Main");
  p.Icon("WCALLNUM1", "icon_dial", kRightEnd - 24, 6, "Call this number");
  p.Phone("LWNUMBER2", "DWNUMBER2", "WNUMBER2", "WCALLNUM2", 7, "Phone 2");
  p.Phone("LWNUMBER3", "DWNUMBER3", "WNUMBER3", "WCALLNUM3", 8, "Phone 3");
  // The business page has a fourth phone at row 9, where the personal page has its empty captions.
  p.Phone("LWNUMBER4", "DWNUMBER4", "WNUMBER4", "WCALLNUM4", 9, "Phone 4");
  p.Rule("WLINE2", 10);
  // This droplist is added directly, not through p, with its own hidden flag.
  l.push_back(Box("DROPLIST", "DWNUMBER1", kRightField, Top(6), kRightField + 78, Top(6) + kField, "hidden"));
  p.Label("LWMOBILE", kLeftLabel, 9, kLeftField, "");
  p.Label("WLTYPE1", kLeftLabel, 10, kLeftField, "");
  p.Label("WLTYPE2", kLeftLabel, 10, kLeftField, "");
  p.Label("WLTYPE3", kLeftLabel, 10, kLeftField, "");
}

}  // namespace

LayoutSection AbLayout() {
  // Framed supplies the SIZE rectangle and the title bar; every line below is appended after them.
  LayoutSection s = Framed("AB", "STR_W_ABD", kWidth, kHeight);
  auto& l = s.lines;
  // These are bold 11 captions for the top row and for the notes.
  const std::string caption = std::string("font=\"") + kFace + "\",b11 transparent color=(31,38,51)";
  l.push_back(Box("TEXT", "", 16, 53, 70, 72, ("text=\"k-Name\" " + caption).c_str()));
  l.push_back(Box("EDIT", "KNAME", 72, 50, 226, 74, "outline autohscroll"));
  l.push_back(Box("TEXT", "", 236, 53, 306, 72, ("text=\"k-Number\" " + caption).c_str()));
  l.push_back(Box("EDIT", "KONUMBER", 308, 50, 430, 74, "outline autohscroll"));
  l.push_back(Box("TEXT", "", 440, 53, 516, 72, ("text=\"Speed dial\" " + caption).c_str()));
  l.push_back(Box("EDIT", "SPEEDDIAL", 518, 50, kRightEnd, 74, "outline autohscroll"));
  // The two tabs are checkbox buttons 110 wide and 4 pixels apart (16 to 126, 130 to 240).
  l.push_back(Pic("BTN", "PERSONAL", "tab_110", 16, 84, 110, 28, "checkbox text=\"Personal\" font=\"DejaVu Sans\",12"));
  l.push_back(Pic("BTN", "BUSINESS", "tab_110", 130, 84, 110, 28, "checkbox text=\"Business\" font=\"DejaVu Sans\",12"));
  // The hairlines are drawn for both pages: under the tabs at 114, just above the pages at 122;
  // across the right column at 259, where PLINE1 and WLINE1 sit; and under the pages at 406.
  l.push_back(Box("FILLRECT", "", 16, 114, kRightEnd, 115, "(222,226,233)"));
  l.push_back(Box("FILLRECT", "", kRightLabel, Top(5) - 3, kRightEnd, Top(5) - 2, "(222,226,233)"));
  l.push_back(Box("FILLRECT", "", 16, Top(10) + 4, kRightEnd, Top(10) + 5, "(222,226,233)"));
  // Headers and parts a skin may use: the contact's card heading, the
  // own-card and recipient marks, a request button, the page frame, flags.
  l.push_back(Box("TEXT", "ABDETAILSHEADER", 252, 88, kRightEnd, 108, "transparent hidden"));
  l.push_back(Box("TEXT", "ABDETAILSHEADER2", 252, 88, kRightEnd, 108, "transparent hidden"));
  l.push_back(Box("TEXT", "MYDETAILS", 252, 88, kRightEnd, 108, "transparent hidden"));
  l.push_back(Box("TEXT", "RECIPIENTDETAILS", 252, 88, kRightEnd, 108, "transparent hidden"));
  l.push_back(Pic("BTN", "REQUESTFROMUSER", "btn_secondary", 500, 84, 84, 30, "hidden"));
  // Both rectangles cover the page area, from 122 to 402.
  l.push_back(Box("RECT", "IMPORTKPAGES", 16, kPageTop, kRightEnd, Top(10)));
  l.push_back(Box("RECT", "FLAGS", 16, kPageTop, kRightEnd, Top(10)));
  // The personal page is added before the business page, and both use the same rows.
  PersonalPage(l);
  BusinessPage(l);
  l.push_back(Box("TEXT", "", kLeftLabel, Top(11) - 6, kLeftField - 4, Top(11) + 14, ("text=\"Notes\" " + caption).c_str()));
  // Notes run from 422 to 522 and stop 14 short of the right column's end, leaving room for the
  // scroller at 570 to 584.
  l.push_back(Box("EDIT", "NOTES", kLeftField, Top(11) - 8, kRightEnd - 14, kHeight - 58, "multiline outline"));
  l.push_back(Box("VSCROLLER", "VSCROLLER", kRightEnd - 14, Top(11) - 8, kRightEnd, kHeight - 58));
  // Buttons are 84 wide: OK spans -190 to -106 and Cancel -100 to -16, 6 pixels apart.
  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
