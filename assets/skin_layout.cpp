#include "assets/skin_layout.h"

#include <cstdio>
#include <string_view>

#include "skin/widget_names.h"

namespace {

constexpr const char* kFace = "DejaVu Sans";

LayoutLine Pic(const char* keyword, const char* control, const char* picture, int x, int y, int w, int h,
               const char* attrs = "") {
  return {keyword, control, picture, x, y, w, h, "", attrs};
}
LayoutLine Box(const char* keyword, const char* control, int l, int t, int r, int b, const char* attrs = "") {
  return {keyword, control, "", l, t, r, b, "", attrs};
}
LayoutLine Color(const char* control, int r, int g, int b) { return {"COLOR", control, "", r, g, b, 0, "", ""}; }
LayoutLine Font(const char* control, int size, const char* style = "") {
  return {"FONT", control, kFace, size, 0, 0, 0, style, ""};
}

bool SectionHasControl(std::string_view section, std::string_view control) {
  const int id = FindSectionByName(section);
  return id >= 0 && FindControlByName(id, control) >= 0;
}

// The title bar of a framed window: the activation badge, the title and
// the caption buttons on the right, over the window's own background, with
// a hairline below. Text is painted before any filled rectangle, so nothing
// filled may lie under the title or it would hide it.
void AddTitleBar(LayoutSection* s, const char* titleKey, bool minimize, bool restore, bool pin, bool close) {
  s->lines.push_back(Pic("FRAMEBMP", "", "title_badge", 12, 10, 18, 18));
  std::string title = "string=" + std::string(titleKey) + " color=(31,38,51) font=\"" + kFace + "\",b13 transparent";
  s->lines.push_back({"TEXT", "", "", 38, 11, -112, 29, "", title});
  s->lines.push_back({"FILLRECT", "", "", 0, kTitleHeight, 0, kTitleHeight + 1, "", "(222,226,233)"});
  if (close) s->lines.push_back(Pic("BTN", "CLOSE", "cap_close", -34, 9, 24, 20, "tooltip=STR_W_POPUP"));
  if (restore) s->lines.push_back(Pic("BTN", "RESTORE", "cap_restore", -60, 9, 24, 20));
  if (minimize) s->lines.push_back(Pic("BTN", "MINIMIZE", "cap_minimize", -86, 9, 24, 20));
  if (pin) s->lines.push_back(Pic("BTN", "ALWAYSONTOP", "cap_pin", -112, 9, 24, 20, "checkbox"));
}

LayoutLine TextButton(const char* control, bool primary, int x, const char* text, const char* extra = "") {
  std::string attrs = std::string("text=\"") + text + "\" font=\"" + kFace + "\",12";
  attrs += primary ? " color=(255,255,255)" : " color=(31,38,51)";
  if (*extra) attrs += std::string(" ") + extra;
  return LayoutLine{"BTN", control, primary ? "btn_primary" : "btn_secondary", x, -46, 84, 30, "", attrs};
}

LayoutSection Framed(const char* name, const char* titleKey, int width, int height) {
  bool minimize = SectionHasControl(name, "MINIMIZE");
  bool restore = SectionHasControl(name, "RESTORE");
  bool pin = SectionHasControl(name, "ALWAYSONTOP");
  bool close = SectionHasControl(name, "CLOSE");
  LayoutSection s;
  s.name = name;
  s.width = width;
  s.height = height;
  s.lines.push_back(Box("RECT", "SIZE", 0, 0, width, height));
  AddTitleBar(&s, titleKey, minimize, restore, pin, close);
  return s;
}

// ---------------------------------------------------------------- classes

std::vector<LayoutSection> ClassSections() {
  std::vector<LayoutSection> out;
  out.push_back({"TEXT", {Color("DEFAULTTEXTCOLOR", 31, 38, 51), Font("DEFAULTFONT", 12)}});
  out.push_back({"EDIT",
                 {Color("BKGCOLOR", 252, 253, 254), Color("TEXTCOLOR", 31, 38, 51), Color("DISABLEDCOLOR", 140, 148, 160),
                  Font("DEFAULTFONT", 12), Color("DEFAULTOUTLINECOLOR", 196, 203, 214)}});
  // List scroller: arrows, a track and a thumb, 14 pixels wide.
  out.push_back({"VSCROLLER",
                 {Color("BKGCOLOR", 232, 236, 242), Pic("VBAR", "VBAR", "scroll_meter", 5, 16, -5, -16),
                  Box("RECT", "SCROLLRECT", 0, 14, 0, -14), Pic("BTN", "SCROLL", "scroll_thumb", 0, 14, 14, 30),
                  Pic("BTN", "SCROLLUP", "scroll_up", 0, 0, 14, 14),
                  Pic("BTN", "SCROLLDOWN", "scroll_down", 0, -14, 14, 14)}});
  // Level slider of the main window: plus and minus, a slim track with a
  // meter and a round knob, on the dark body.
  out.push_back({"VSCROLLER2",
                 {Color("BKGCOLOR", 30, 35, 47), Pic("VBAR", "VBAR", "level_meter", 5, 16, -5, -16),
                  Box("RECT", "SCROLLRECT", 0, 14, 0, -14), Pic("BTN", "SCROLL", "level_knob", 0, 14, 14, 14),
                  Pic("BTN", "SCROLLUP", "level_up", 0, 0, 14, 14),
                  Pic("BTN", "SCROLLDOWN", "level_down", 0, -14, 14, 14)}});
  for (const char* drop : {"DROPLIST", "DROPTREE"}) {
    out.push_back({drop,
                   {Color("TEXTCOLOR", 31, 38, 51), Color("BKGCOLOR", 252, 253, 254), Color("OUTLINECOLOR", 196, 203, 214),
                    Pic("BTN", "DROPDOWN", "drop_button", -21, 1, 20, 20), Box("EDIT", "EDIT", 5, 3, -23, -3, "readonly")}});
  }
  out.push_back({"BTN", {Color("DEFAULTTEXTCOLOR", 31, 38, 51), Font("DEFAULTFONT", 12)}});
  out.push_back({"BMP", {Color("DEFAULTTEXTCOLOR", 31, 38, 51), Font("DEFAULTFONT", 12)}});
  out.push_back({"LISTBOX",
                 {Color("BKGCOLOR", 252, 253, 254), Color("TEXTCOLOR", 31, 38, 51),
                  Color("DEFAULTOUTLINECOLOR", 196, 203, 214), Font("DEFAULTFONT", 12), Font("ENHFONT", 12, "b")}});
  out.push_back({"TOOLTIP", {Color("BKGCOLOR", 43, 50, 68), Color("TEXTCOLOR", 232, 237, 245), Font("FONT", 11)}});
  return out;
}

// ---------------------------------------------------------------- main

// The keypad: three columns of 64 x 40 keys, four rows.
constexpr int kKeyX[3] = {40, 108, 176};
constexpr int kKeyY[4] = {228, 274, 320, 366};
// Round feature buttons, 36 pixels, six to a row.
constexpr int kFeatureX[6] = {17, 59, 101, 143, 185, 227};
constexpr int kFeatureRow1 = 182;
constexpr int kFeatureRow2 = 472;
// Indicator lights along the bottom of the display, 12 pixels, 15 apart.
constexpr int kLampY = 154;
constexpr int LampX(int slot) { return 24 + 15 * slot; }

LayoutSection MainSection() {
  LayoutSection s;
  s.name = "MAIN";
  auto& l = s.lines;
  l.push_back(Pic("BKGND", "BODY", "main_body", 0, 0, kMainWidth, kMainHeight));

  const char* keys[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ASTERISK", "0", "HASH"};
  const char* keyArt[12] = {"key_1", "key_2", "key_3", "key_4", "key_5", "key_6",
                            "key_7", "key_8", "key_9", "key_star", "key_0", "key_hash"};
  for (int i = 0; i < 12; ++i) l.push_back(Pic("BTN", keys[i], keyArt[i], kKeyX[i % 3], kKeyY[i / 3], 64, 40));

  // Top bar.
  l.push_back(Pic("BTN", "AUDIOTUNING", "top_tuning", 128, 9, 22, 22, "tooltip=STR_W_AUDIOTUNING"));
  l.push_back(Pic("BTN", "SOUNDS", "top_sounds", 154, 9, 22, 22, "tooltip=STR_W_SOUNDS"));
  l.push_back(Pic("BTN", "HELP", "top_help", 180, 9, 22, 22));
  l.push_back(Pic("BTN", "POWERMENU", "top_menu", 214, 9, 22, 22));
  l.push_back(Pic("BTN", "POWER", "top_power", 242, 9, 22, 22));

  // Feature rows.
  const char* row1[6] = {"ADDRESSBOOK", "CHAT", "SMS", "VIDEO", "FILETRANSFER", "EMAIL"};
  const char* row1Art[6] = {"fn_addressbook", "fn_chat", "fn_sms", "fn_video", "fn_filetransfer", "fn_email"};
  const char* row1Tip[6] = {"tooltip=STR_W_ADR", "tooltip=STR_W_CHAT", "tooltip=STR_W_SMS",
                            "tooltip=STR_W_VIDEO", "tooltip=STR_W_FTRANS", ""};
  for (int i = 0; i < 6; ++i) l.push_back(Pic("BTN", row1[i], row1Art[i], kFeatureX[i], kFeatureRow1, 36, 36, row1Tip[i]));
  const char* row2[6] = {"LOG", "KSEARCH", "CALLMANAGEMENT", "TRANSFER", "HANDSFREE", "PREFS"};
  const char* row2Art[6] = {"fn_log", "fn_search", "fn_callmgmt", "fn_transfer", "fn_handsfree", "fn_prefs"};
  const char* row2Tip[6] = {"tooltip=STR_W_LOG", "tooltip=STR_W_KSEARCH", "tooltip=STR_W_CALLM",
                            "tooltip=STR_W_CTRANS", "", "tooltip=STR_W_PREF"};
  for (int i = 0; i < 6; ++i) l.push_back(Pic("BTN", row2[i], row2Art[i], kFeatureX[i], kFeatureRow2, 36, 36, row2Tip[i]));
  // Hands-free on: the same key in the same place; the light shows the mode.
  l.push_back(Pic("BTN", "HANDSFREEACTIVE", "fn_handsfree", kFeatureX[4], kFeatureRow2, 36, 36, "hidden"));

  // Call row, with conference and hold between the two big keys; those
  // two are not painted into the body and show only when the window
  // shows them.
  l.push_back(Pic("BTN", "SEND", "call_send", 20, 416, 104, 44));
  l.push_back(Pic("BTN", "END", "call_end", 156, 416, 104, 44));
  l.push_back(Pic("BTN", "CONFALL", "call_conf", 127, 416, 26, 21, "hidden"));
  l.push_back(Pic("BTN", "HOLDALL", "call_hold", 127, 439, 26, 21, "hidden"));

  // Level sliders beside the keypad.
  l.push_back(Box("VSCROLLER2", "VOLUMEBAR", 14, 244, 28, 406));
  l.push_back(Box("VSCROLLER2", "RECLEVELBAR", 252, 244, 266, 406));

  // Display.
  l.push_back(Box("RECT", "BACKGROUND", kMainDisplay.left + 1, kMainDisplay.top + 1, kMainDisplay.right - 1,
                  kMainDisplay.bottom - 1));
  for (int i = 0; i < 5; ++i) {
    char control[8];
    char art[8];
    std::snprintf(control, sizeof control, "CONQ_%d", i + 1);
    std::snprintf(art, sizeof art, "conq_%d", i + 1);
    // Signal bars, rising from 4 to 12 pixels.
    const int height = 4 + 2 * i;
    l.push_back(LayoutLine{"BMP", control, art, 24 + 5 * i, 62 - height, 4, height, "", "hidden"});
  }
  l.push_back(Pic("BMP", "VOICECALL", "led_voicecall", 52, 50, 12, 12, "hidden"));
  l.push_back(Pic("BMP", "VIDEOCALL", "led_videocall", 52, 50, 12, 12, "hidden"));
  l.push_back(Box("TEXT", "DATETIME", 70, 48, 214, 64, "color=(110,170,200) font=\"DejaVu Sans\",11 transparent"));
  l.push_back(Pic("BMP", "VIDEOMSGPROGRESS1", "vmsg_progress1", 218, 50, 12, 12, "hidden"));
  l.push_back(Pic("BMP", "VIDEOMSGPROGRESS2", "vmsg_progress2", 218, 50, 12, 12, "hidden"));
  l.push_back(Box("RECT", "ANALOGWATCH", 236, 46, 254, 64));
  l.push_back(Box("RECT", "DISPLAY", 24, 68, 256, 122));
  l.push_back(Box("RECT", "NUMBER", 24, 94, 256, 122));
  l.push_back(Box("RECT", "PARTIES", 24, 104, 256, 146));
  l.push_back(Box("TEXT", "STATUS", 24, 128, 184, 146, "color=(110,170,200) font=\"DejaVu Sans\",11 transparent"));
  l.push_back(Box("TEXT", "PARTY", 184, 128, 256, 146, "color=(159,232,255) font=\"DejaVu Sans\",11 transparent"));
  l.push_back(Box("TEXT", "LANGUAGE", 60, 12, 120, 28, "hidden transparent color=(110,170,200)"));

  struct Lamp {
    const char* control;
    const char* art;
    int slot;
  };
  const Lamp lamps[] = {
      {"ONLINELED", "led_online", 0},       {"OFFLINELED", "led_offline", 0},  {"OFFLED", "led_off", 0},
      {"ACTIVELED", "led_active", 1},       {"PRIVACYLED", "led_privacy", 2},  {"EN", "led_en", 3},
      {"HANDSFREEON", "led_handsfree", 4},  {"CFU", "led_cfu", 5},             {"CFO", "led_cfo", 5},
      {"CFNA", "led_cfna", 5},              {"ANSWERMC", "led_answermc", 6},   {"AUTOACCEPT", "led_autoaccept", 7},
      {"REFUSE", "led_refuse", 8},          {"CONFERENCE", "led_conference", 9}, {"IP2IP", "led_ip2ip", 10},
      {"GATEWAY", "led_gateway", 11},       {"NEWSMS", "led_newsms", 12},      {"NEWVOICEMSG", "led_newvoicemsg", 13},
      {"DLVOICEMSG1", "led_dlvoicemsg1", 13}, {"DLVOICEMSG2", "led_dlvoicemsg2", 13},
      {"MISSEDCALLS", "led_missed", 14},
  };
  for (const Lamp& lamp : lamps) {
    const char* tip = "hidden";
    l.push_back(LayoutLine{"BMP", lamp.control, lamp.art, LampX(lamp.slot), kLampY, 12, 12, "", tip});
  }

  // Pictures the window uses for its parties list and tray icon.
  const char* dots[10][2] = {{"BLACKSTATUS", "dot_black"},   {"BLUESTATUS", "dot_blue"},     {"REDSTATUS", "dot_red"},
                             {"GREENSTATUS", "dot_green"},   {"YELLOWSTATUS", "dot_yellow"}, {"BLACKSTATUS2", "dot_black"},
                             {"BLUESTATUS2", "dot_blue"},    {"REDSTATUS2", "dot_red"},      {"GREENSTATUS2", "dot_green"},
                             {"YELLOWSTATUS2", "dot_yellow"}};
  for (const auto& dot : dots) l.push_back(LayoutLine{"BMP", dot[0], dot[1], 0, 0, 10, 10, "", "hidden"});
  const char* icons[7][2] = {{"ICONONLINE", "tray_online"},        {"ICONOFFLINE", "tray_offline"},
                             {"ICONAWAY", "tray_away"},            {"ICONINCOMINGCALL", "tray_incoming"},
                             {"ICONMSGRECEIVED", "tray_message"},  {"ICONMISSEDCALLS", "tray_missed"},
                             {"ICONVOICEMESSAGE", "tray_voicemail"}};
  for (const auto& icon : icons) l.push_back(LayoutLine{"ICON", icon[0], icon[1], 0, 0, 32, 32, "", ""});

  l.push_back(Color("BKGCOLOR", 27, 32, 43));
  l.push_back(Color("TEXTCOLOR", 159, 232, 255));
  l.push_back(Color("SELCOLOR", 76, 194, 255));
  l.push_back(Color("ANALOGWATCHCOLORMINUTES", 159, 232, 255));
  l.push_back(Color("ANALOGWATCHCOLORHOURS", 76, 194, 255));
  l.push_back(Font("BIGFONT", 20, "b"));
  l.push_back(Font("MEDIUMFONT", 14));
  l.push_back(Font("SMALLFONT", 11));
  return s;
}

LayoutSection ClosedMainSection() {
  LayoutSection s;
  s.name = "CLOSEDMAIN";
  auto& l = s.lines;
  l.push_back(Pic("BKGND", "BODY", "closed_body", 0, 0, kClosedWidth, kClosedHeight));
  l.push_back(Pic("BMP", "LOGO", "closed_logo", 12, 14, 26, 26));
  l.push_back(Pic("BTN", "HANDSFREE", "closed_handsfree", 12, 46, 26, 26));
  l.push_back(Pic("BTN", "HANDSFREEACTIVE", "closed_handsfree", 12, 46, 26, 26, "hidden"));
  l.push_back(Pic("BTN", "POWER", "closed_power", 214, 14, 26, 26));
  l.push_back(Pic("BTN", "POWERMENU", "closed_menu", 214, 46, 26, 26));
  l.push_back(Box("RECT", "DISPLAY", kClosedDisplay.left + 8, kClosedDisplay.top + 4, kClosedDisplay.right - 8, 52));
  const char* lamps[][3] = {{"ONLINELED", "led_online", "0"},     {"OFFLINELED", "led_offline", "0"},
                            {"ACTIVELED", "led_active", "1"},     {"HANDSFREEON", "led_handsfree", "2"},
                            {"CFNA", "led_cfna", "3"},            {"ANSWERMC", "led_answermc", "4"},
                            {"NEWSMS", "led_newsms", "5"},        {"NEWVOICEMSG", "led_newvoicemsg", "6"},
                            {"MISSEDCALLS", "led_missed", "7"}};
  for (const auto& lamp : lamps) {
    int slot = lamp[2][0] - '0';
    l.push_back(LayoutLine{"BMP", lamp[0], lamp[1], kClosedDisplay.left + 10 + 16 * slot, 55, 12, 12, "", "hidden"});
  }
  return s;
}

// ---------------------------------------------------------------- framed

LayoutSection PopupSection() {
  LayoutSection s = Framed("POPUP", "STR_W_POPUP", 380, 150);
  auto& l = s.lines;
  l.push_back(Box("RECT", "TEXTRECT", 22, 50, -22, -58));
  l.push_back(Color("TEXTCOLOR", 31, 38, 51));
  l.push_back(Font("TEXTFONT", 13));
  // Which buttons show depends on the kind of question; all start hidden.
  l.push_back(TextButton("OK", true, -100, "OK", "hidden"));
  l.push_back(TextButton("YES", true, -190, "Yes", "hidden"));
  l.push_back(TextButton("NO", false, -100, "No", "hidden"));
  l.push_back(TextButton("ACCEPT", true, -190, "Accept", "hidden"));
  l.push_back(TextButton("REFUSE", false, -100, "Refuse", "hidden"));
  l.push_back(TextButton("YES2", true, -280, "Yes", "hidden"));
  l.push_back(TextButton("NO2", false, -190, "No", "hidden"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel", "hidden"));
  return s;
}

LayoutSection LogonSection() {
  LayoutSection s = Framed("LOGON", "STR_W_LOGON", 360, 200);
  auto& l = s.lines;
  l.push_back(Pic("BMP", "", "lock_badge", 22, 56, 40, 40));
  l.push_back(Box("TEXT", "", 76, 54, -22, 72, "text=\"Password\" font=\"DejaVu Sans\",b12 transparent"));
  l.push_back(Box("EDIT", "PASSWORD", 78, 80, -24, 104, "password outline autohscroll"));
  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}

LayoutSection AboutSection() {
  LayoutSection s = Framed("ABOUT", "STR_W_ABOUT", 400, 250);
  auto& l = s.lines;
  l.push_back(Pic("BMP", "", "about_logo", 24, 56, 72, 72));
  l.push_back(Box("TEXT", "", 116, 56, -24, 84, "text=\"Korvo\" font=\"DejaVu Sans\",b22 transparent"));
  l.push_back(Box("TEXT", "VERSION", 116, 88, -24, 106, "transparent color=(96,106,122)"));
  l.push_back(Box("TEXT", "KORVOURL", 116, 116, -24, 134, "transparent color=(47,124,246)"));
  l.push_back(Box("TEXT", "CONTACTMAIL", 116, 136, -24, 154, "transparent color=(47,124,246)"));
  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Close"));
  return s;
}

struct WindowInfo {
  const char* name;
  const char* title;
  int width, height;
};

}  // namespace

std::vector<LayoutSection> DefaultSkinLayout() {
  std::vector<LayoutSection> layout = ClassSections();
  layout.push_back(MainSection());
  layout.push_back(ClosedMainSection());

  // The other windows: size, title bar, caption buttons and their OK,
  // Cancel or Close keys where the section has them.
  const WindowInfo windows[] = {
      {"VIDEO", "STR_W_VIDEO", 420, 400},        {"VIDEOMSG", "STR_W_VIDEOMSG", 420, 420},
      {"VIDEOPLAYER", "STR_W_VIDEOMSG", 420, 400}, {"CHAT", "STR_W_CHAT", 420, 380},
      {"SMS", "STR_W_SMS", 380, 320},            {"PREFS", "STR_W_PREF", 520, 440},
      {"SECURITY", "STR_W_SEC", 400, 320},       {"SOUNDS", "STR_W_SOUNDS", 480, 440},
      {"ADVANCED", "STR_W_ADV", 480, 420},       {"CALLMGMT", "STR_W_CALLM", 480, 420},
      {"ADDRBOOK", "STR_W_ADR", 460, 440},       {"FILETRANSFER", "STR_W_FTRANS", 460, 380},
      {"FILEBROWSER", "STR_W_FTRANS", 520, 420}, {"VOICERECPLAY", "STR_W_VPLAYREC", 380, 220},
      {"CALLTRANSFER", "STR_W_CTRANS", 360, 180}, {"AB", "STR_W_ABD", 520, 480},
      {"LOGVIEW", "STR_W_LOG", 560, 440},        {"WORLDTIME", "STR_W_WTT", 460, 360},
      {"KSEARCH", "STR_W_KSEARCH", 560, 460},    {"ATW", "STR_W_AUDIOTUNING", 480, 380},
      {"UPDATE", "STR_W_UPGRADE", 400, 220},
  };
  for (const WindowInfo& w : windows) {
    LayoutSection section = Framed(w.name, w.title, w.width, w.height);
    bool hasCancel = SectionHasControl(w.name, "CANCEL");
    bool hasOk = SectionHasControl(w.name, "OK");
    if (hasCancel) section.lines.push_back(TextButton("CANCEL", false, -100, "Cancel"));
    else if (SectionHasControl(w.name, "CLOSEBTN")) section.lines.push_back(TextButton("CLOSEBTN", false, -100, "Close"));
    if (hasOk) section.lines.push_back(TextButton("OK", true, -190, "OK"));
    layout.push_back(section);
  }

  LayoutSection frame;
  frame.name = "FRAME";
  frame.lines = {Pic("FRAME", "LEFT", "frame_left", 0, 0, kFrameThickness, 1),
                 Pic("FRAME", "RIGHT", "frame_right", 0, 0, kFrameThickness, 1),
                 Pic("FRAME", "TOP", "frame_top", 0, 0, 1, kFrameThickness),
                 Pic("FRAME", "BOTTOM", "frame_bottom", 0, 0, 1, kFrameThickness),
                 Pic("FRAME", "TOPLEFT", "frame_tl", 0, 0, kFrameCorner, kFrameCorner),
                 Pic("FRAME", "TOPRIGHT", "frame_tr", 0, 0, kFrameCorner, kFrameCorner),
                 Pic("FRAME", "BOTTOMRIGHT", "frame_br", 0, 0, kFrameCorner, kFrameCorner),
                 Pic("FRAME", "BOTTOMLEFT", "frame_bl", 0, 0, kFrameCorner, kFrameCorner)};
  layout.push_back(frame);
  layout.push_back({"DIALOGBOX", {Color("BKGCOLOR", 243, 245, 248), Color("TEXTCOLOR", 31, 38, 51)}});
  layout.push_back(PopupSection());
  layout.push_back(LogonSection());
  layout.push_back(AboutSection());
  return layout;
}

std::string WriteSkinScript(const std::vector<LayoutSection>& layout) {
  std::string out = "; Korvo default skin\n";
  char buffer[512];
  for (const LayoutSection& section : layout) {
    out += "\nWND " + section.name + "\n";
    for (const LayoutLine& line : section.lines) {
      const std::string& k = line.keyword;
      if (k == "BKGND" || k == "FRAME" || k == "ICON") {
        std::snprintf(buffer, sizeof buffer, "%s \"%s\"", k.c_str(), line.picture.c_str());
      } else if (k == "BTN" || k == "BMP" || k == "FRAMEBMP") {
        std::snprintf(buffer, sizeof buffer, "%s \"%s\" (%d,%d)", k.c_str(), line.picture.c_str(), line.a, line.b);
      } else if (k == "VBAR" || k == "HBAR") {
        std::snprintf(buffer, sizeof buffer, "%s \"%s\" (%d,%d,%d,%d)", k.c_str(), line.picture.c_str(), line.a,
                      line.b, line.c, line.d);
      } else if (k == "COLOR") {
        std::snprintf(buffer, sizeof buffer, "COLOR (%d,%d,%d)", line.a, line.b, line.c);
      } else if (k == "FONT") {
        std::snprintf(buffer, sizeof buffer, "FONT \"%s\",%s%d", line.picture.c_str(), line.style.c_str(), line.a);
      } else {
        std::snprintf(buffer, sizeof buffer, "%s (%d,%d,%d,%d)", k.c_str(), line.a, line.b, line.c, line.d);
      }
      out += buffer;
      if (!line.control.empty()) out += " use=" + line.control;
      if (!line.attrs.empty()) out += " " + line.attrs;
      out += "\n";
    }
  }
  return out;
}
