// The telephone itself: the main window's body with its keypad, display,
// call keys, level bars and lights, and the closed phone.

#include <cstdio>

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

namespace {

// The keypad: three columns of 64 x 40 keys, four rows.
constexpr int kKeyX[3] = {40, 108, 176};
// Rows are 46 apart for 40-pixel keys, leaving 6-pixel gaps; the columns are 68 apart for 64-pixel
// keys, leaving 4.
constexpr int kKeyY[4] = {228, 274, 320, 366};
// Round feature buttons, 36 pixels, six to a row.
constexpr int kFeatureX[6] = {17, 59, 101, 143, 185, 227};
// Row 1 ends at 218, above the keypad's top at 228; row 2 at 472 sits below the call keys, which
// end at 460.
constexpr int kFeatureRow1 = 182;
constexpr int kFeatureRow2 = 472;
// Indicator lights along the bottom of the display, 12 pixels, 15 apart.
constexpr int kLampY = 154;
// Slot 0 is at x = 24 and slot 14 at 234, so the last 12-pixel lamp ends at 246.
constexpr int LampX(int slot) { return 24 + 15 * slot; }

}  // namespace

// Named directly rather than framed; the body picture covers the whole kMainWidth x kMainHeight
// window.
LayoutSection MainLayout() {
  LayoutSection s;
  s.name = "MAIN";
  auto& l = s.lines;
  l.push_back(Pic("BKGND", "BODY", "main_body", 0, 0, kMainWidth, kMainHeight));

  const char* keys[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ASTERISK", "0", "HASH"};
  const char* keyArt[12] = {"key_1", "key_2", "key_3", "key_4", "key_5", "key_6",
                            "key_7", "key_8", "key_9", "key_star", "key_0", "key_hash"};
  // Key i goes to column i % 3 and row i / 3: i = 9 (ASTERISK) lands at (40, 366) and i = 11
  // (HASH) at (176, 366).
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
  // An empty string gives the button no tooltip, as for EMAIL here and HANDSFREE below.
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
  // Conference and hold fill the 32-pixel gap between SEND (20 to 124) and END (156 to 260): both
  // are at x 127 to 153, stacked 416 to 437 and 439 to 460, together matching the 44-pixel key
  // height.
  l.push_back(Pic("BTN", "CONFALL", "call_conf", 127, 416, 26, 21, "hidden"));
  l.push_back(Pic("BTN", "HOLDALL", "call_hold", 127, 439, 26, 21, "hidden"));

  // Level sliders beside the keypad.
  l.push_back(Box("VSCROLLER2", "VOLUMEBAR", 14, 244, 28, 406));
  l.push_back(Box("VSCROLLER2", "RECLEVELBAR", 252, 244, 266, 406));

  // Display.
  l.push_back(Box("RECT", "BACKGROUND", kMainDisplay.left + 1, kMainDisplay.top + 1, kMainDisplay.right - 1,
                  kMainDisplay.bottom - 1));
  for (int i = 0; i < 5; ++i) {
    // "CONQ_5" needs 7 bytes with its terminator, so 8 bytes fit all five names.
    char control[8];
    char art[8];
    std::snprintf(control, sizeof control, "CONQ_%d", i + 1);
    std::snprintf(art, sizeof art, "conq_%d", i + 1);
    // Signal bars, rising from 4 to 12 pixels.
    const int height = 4 + 2 * i;
    // The bars share a bottom at y 62 (i = 0 is 4 high at 58, i = 4 is 12 high at 50) and are 5
    // apart with width 4, leaving 1-pixel gaps.
    l.push_back(LayoutLine{"BMP", control, art, 24 + 5 * i, 62 - height, 4, height, "", "hidden"});
  }
  // Voice and video call lights share one place; both start hidden.
  l.push_back(Pic("BMP", "VOICECALL", "led_voicecall", 52, 50, 12, 12, "hidden"));
  l.push_back(Pic("BMP", "VIDEOCALL", "led_videocall", 52, 50, 12, 12, "hidden"));
  l.push_back(Box("TEXT", "DATETIME", 70, 48, 214, 64, "color=(110,170,200) font=\"DejaVu Sans\",11 transparent"));
  // The two video message progress pictures share one place.
  l.push_back(Pic("BMP", "VIDEOMSGPROGRESS1", "vmsg_progress1", 218, 50, 12, 12, "hidden"));
  l.push_back(Pic("BMP", "VIDEOMSGPROGRESS2", "vmsg_progress2", 218, 50, 12, 12, "hidden"));
  l.push_back(Box("RECT", "ANALOGWATCH", 236, 46, 254, 64));
  // NUMBER covers the lower half of DISPLAY, from 94 to 122.
  l.push_back(Box("RECT", "DISPLAY", 24, 68, 256, 122));
  l.push_back(Box("RECT", "NUMBER", 24, 94, 256, 122));
  // Several lines fill the display above the status line.
  l.push_back(Box("RECT", "PARTIES", 24, 68, 256, 128));
  // STATUS and PARTY split one row at x 184.
  l.push_back(Box("TEXT", "STATUS", 24, 128, 184, 146, "color=(110,170,200) font=\"DejaVu Sans\",11 transparent"));
  l.push_back(Box("TEXT", "PARTY", 184, 128, 256, 146, "color=(159,232,255) font=\"DejaVu Sans\",11 transparent"));
  l.push_back(Box("TEXT", "LANGUAGE", 60, 12, 120, 28, "hidden transparent color=(110,170,200)"));

  struct Lamp {
    const char* control;
    const char* art;
    int slot;
  };
  // Lamps with the same slot share one position: three at slot 0, the three call forward lights at
  // 5 and three message lights at 13.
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
    // Every lamp starts hidden.
    const char* tip = "hidden";
    l.push_back(LayoutLine{"BMP", lamp.control, lamp.art, LampX(lamp.slot), kLampY, 12, 12, "", tip});
  }

  // Pictures the window uses for its parties list and tray icon.
  const char* dots[10][2] = {{"BLACKSTATUS", "dot_black"},   {"BLUESTATUS", "dot_blue"},     {"REDSTATUS", "dot_red"},
                             {"GREENSTATUS", "dot_green"},   {"YELLOWSTATUS", "dot_yellow"}, {"BLACKSTATUS2", "dot_black"},
                             {"BLUESTATUS2", "dot_blue"},    {"REDSTATUS2", "dot_red"},      {"GREENSTATUS2", "dot_green"},
                             {"YELLOWSTATUS2", "dot_yellow"}};
  // Like the log's row pictures, these are 10 x 10 at the origin and hidden.
  for (const auto& dot : dots) l.push_back(LayoutLine{"BMP", dot[0], dot[1], 0, 0, 10, 10, "", "hidden"});
  const char* icons[7][2] = {{"ICONONLINE", "tray_online"},        {"ICONOFFLINE", "tray_offline"},
                             {"ICONAWAY", "tray_away"},            {"ICONINCOMINGCALL", "tray_incoming"},
                             {"ICONMSGRECEIVED", "tray_message"},  {"ICONMISSEDCALLS", "tray_missed"},
                             {"ICONVOICEMESSAGE", "tray_voicemail"}};
  // Tray icons are 32 x 32 with no attributes, so they are not marked hidden.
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

// Built like MainLayout, with its own name and a closed_body picture sized kClosedWidth x
// kClosedHeight.
LayoutSection ClosedMainLayout() {
  LayoutSection s;
  s.name = "CLOSEDMAIN";
  auto& l = s.lines;
  l.push_back(Pic("BKGND", "BODY", "closed_body", 0, 0, kClosedWidth, kClosedHeight));
  l.push_back(Pic("BMP", "LOGO", "closed_logo", 12, 14, 26, 26));
  l.push_back(Pic("BTN", "HANDSFREE", "closed_handsfree", 12, 46, 26, 26));
  l.push_back(Pic("BTN", "HANDSFREEACTIVE", "closed_handsfree", 12, 46, 26, 26, "hidden"));
  l.push_back(Pic("BTN", "POWER", "closed_power", 214, 14, 26, 26));
  l.push_back(Pic("BTN", "POWERMENU", "closed_menu", 214, 46, 26, 26));
  // Inset 8 left and right and 4 at the top, with a fixed bottom at 52.
  l.push_back(Box("RECT", "DISPLAY", kClosedDisplay.left + 8, kClosedDisplay.top + 4, kClosedDisplay.right - 8, 52));
  const char* lamps[][3] = {{"ONLINELED", "led_online", "0"},     {"OFFLINELED", "led_offline", "0"},
                            {"ACTIVELED", "led_active", "1"},     {"HANDSFREEON", "led_handsfree", "2"},
                            {"CFNA", "led_cfna", "3"},            {"ANSWERMC", "led_answermc", "4"},
                            {"NEWSMS", "led_newsms", "5"},        {"NEWVOICEMSG", "led_newvoicemsg", "6"},
                            {"MISSEDCALLS", "led_missed", "7"}};
  for (const auto& lamp : lamps) {
    // The slot is one digit character minus '0', so "7" gives 7; only slots 0 to 9 can be written
    // this way.
    int slot = lamp[2][0] - '0';
    // Lamps are 16 apart and 12 wide, at y 55 just below the display's bottom at 52; slot 7 sits
    // at left + 122.
    l.push_back(LayoutLine{"BMP", lamp[0], lamp[1], kClosedDisplay.left + 10 + 16 * slot, 55, 12, 12, "", "hidden"});
  }
  return s;
}

