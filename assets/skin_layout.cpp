/*
 * Builds the default skin's layout as an ordered list of sections and turns that list into script
 * text. DefaultSkinLayout puts the shared control classes first. Then come the main and closed
 * main bodies, one section per framed window from a table, the frame pieces, the dialog box
 * colours and the remaining window layouts. WriteSkinScript walks the list in the same order, so
 * the order built here is the order of sections in the script. Framed windows with no layout
 * function of their own get their standard buttons from whichever controls SectionHasControl
 * reports for them.
 */
#include "assets/skin_layout.h"

#include <cstdio>

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

namespace {

// ---------------------------------------------------------------- classes

std::vector<LayoutSection> ClassSections() {
  // Each entry is one WND section that every control of that class shares. In the two scrollers,
  // SCROLLRECT (0,14,0,-14) treats right 0 and bottom -14 as anchors to the far edges. The track
  // therefore runs from 14 pixels below the top to 14 above the bottom, between the two 14-pixel
  // arrow buttons.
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
  // Both drop-down classes get identical lines. The read-only EDIT box's right edge of -23 ends it
  // 23 pixels short of the far edge.
  for (const char* drop : {"DROPLIST", "DROPTREE"}) {
    out.push_back({drop,
                   {Color("TEXTCOLOR", 31, 38, 51), Color("BKGCOLOR", 252, 253, 254), Color("OUTLINECOLOR", 196, 203, 214),
                    Pic("BTN", "DROPDOWN", "drop_button", -21, 1, 20, 20), Box("EDIT", "EDIT", 5, 3, -23, -3, "readonly")}});
  }
  // BTN and BMP hold only a default text colour and font, the same values as TEXT.
  out.push_back({"BTN", {Color("DEFAULTTEXTCOLOR", 31, 38, 51), Font("DEFAULTFONT", 12)}});
  out.push_back({"BMP", {Color("DEFAULTTEXTCOLOR", 31, 38, 51), Font("DEFAULTFONT", 12)}});
  out.push_back({"LISTBOX",
                 {Color("BKGCOLOR", 252, 253, 254), Color("TEXTCOLOR", 31, 38, 51),
                  Color("DEFAULTOUTLINECOLOR", 196, 203, 214), Font("DEFAULTFONT", 12), Font("ENHFONT", 12, "b")}});
  out.push_back({"TOOLTIP", {Color("BKGCOLOR", 43, 50, 68), Color("TEXTCOLOR", 232, 237, 245), Font("FONT", 11)}});
  return out;
}

// A framed window: its section, title and size, and its own layout where
// it has one (null: the plain framed window with its OK, Cancel or Close).
struct WindowInfo {
  // Section name; it is also the name SectionHasControl is asked about.
  const char* name;
  // String id of the title, passed to Framed only by PlainFramedLayout.
  const char* title;
  // Client size passed to Framed only by PlainFramedLayout.
  int width, height;
  // When set, it is called instead of PlainFramedLayout and its section is used as returned, so
  // the table's title and size do not reach it.
  LayoutSection (*layout)();
};

// Starts from Framed and adds only the standard buttons the section reports. Cancel takes
// precedence over CLOSEBTN, so a section never gets both. OK goes at -190, 90 pixels along from
// the Cancel or Close button at -100.
LayoutSection PlainFramedLayout(const WindowInfo& w) {
  LayoutSection section = Framed(w.name, w.title, w.width, w.height);
  bool hasCancel = SectionHasControl(w.name, "CANCEL");
  bool hasOk = SectionHasControl(w.name, "OK");
  if (hasCancel) section.lines.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  else if (SectionHasControl(w.name, "CLOSEBTN")) section.lines.push_back(TextButton("CLOSEBTN", false, -100, "Close"));
  if (hasOk) section.lines.push_back(TextButton("OK", true, -190, "OK"));
  return section;
}

}  // namespace

std::vector<LayoutSection> DefaultSkinLayout() {
  // Class sections come ahead of every window section in the script.
  std::vector<LayoutSection> layout = ClassSections();
  layout.push_back(MainLayout());
  layout.push_back(ClosedMainLayout());

  // The other windows: size, title bar and their own layout where they
  // have one. One window a line.
  const WindowInfo windows[] = {
      {"VIDEO", "STR_W_VIDEO", 440, 470, VideoLayout},
      {"VIDEOMSG", "STR_W_VIDEOMSG", 440, 480, VideoMsgLayout},
      {"VIDEOPLAYER", "STR_W_VIDEOMSG", 440, 440, VideoPlayerLayout},
      {"CHAT", "STR_W_CHAT", 520, 480, ChatLayout},
      {"SMS", "STR_W_SMS", 420, 360, SmsLayout},
      {"PREFS", "STR_W_PREF", 600, 460, PrefsLayout},
      {"SECURITY", "STR_W_SEC", 440, 360, SecurityLayout},
      {"SOUNDS", "STR_W_SOUNDS", 600, 480, SoundsLayout},
      {"ADVANCED", "STR_W_ADV", 640, 440, AdvancedLayout},
      {"CALLMGMT", "STR_W_CALLM", 480, 460, CallmgmtLayout},
      {"ADDRBOOK", "STR_W_ADR", 540, 460, AddrbookLayout},
      {"FILETRANSFER", "STR_W_FTRANS", 500, 440, FileTransferLayout},
      {"FILEBROWSER", "STR_W_FTRANS", 520, 420, FileBrowserLayout},
      {"VOICERECPLAY", "STR_W_VPLAYREC", 420, 236, VoiceRecPlayLayout},
      {"CALLTRANSFER", "STR_W_CTRANS", 380, 200, CalltransferLayout},
      {"AB", "STR_W_ABD", 600, 580, AbLayout},
      {"LOGVIEW", "STR_W_LOG", 660, 500, LogviewLayout},
      {"WORLDTIME", "STR_W_WTT", 600, 420, WorldTimeLayout},
      {"KSEARCH", "STR_W_KSEARCH", 640, 520, KSearchLayout},
      {"ATW", "STR_W_AUDIOTUNING", 480, 380, AtwLayout},
      {"UPDATE", "STR_W_UPGRADE", 440, 250, UpdateLayout},
  };
  // Entries with a layout function ignore the table's title and size.
  for (const WindowInfo& w : windows) layout.push_back(w.layout != nullptr ? w.layout() : PlainFramedLayout(w));

  // Edge pieces are one pixel long along their edge and kFrameThickness (4) across. The four
  // corners are kFrameCorner (10) pixels square.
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
  // DIALOGBOX carries only a background colour and a text colour.
  layout.push_back({"DIALOGBOX", {Color("BKGCOLOR", 243, 245, 248), Color("TEXTCOLOR", 31, 38, 51)}});
  layout.push_back(PopupLayout());
  layout.push_back(LogonLayout());
  layout.push_back(AboutLayout());
  layout.push_back(DebugLayout());
  layout.push_back(QualityLayout());
  return layout;
}

std::string WriteSkinScript(const std::vector<LayoutSection>& layout) {
  // The script opens with a comment line. Each section then follows after a blank line, as WND
  // plus its name.
  std::string out = "; Korvo default skin\n";
  char buffer[512];
  for (const LayoutSection& section : layout) {
    out += "\nWND " + section.name + "\n";
    for (const LayoutLine& line : section.lines) {
      const std::string& k = line.keyword;
      // The keyword picks one of six formats: picture only; picture and position; picture and
      // rectangle; colour; font; or, for any other keyword, a bare rectangle.
      if (k == "BKGND" || k == "FRAME" || k == "ICON") {
        std::snprintf(buffer, sizeof buffer, "%s \"%s\"", k.c_str(), line.picture.c_str());
      } else if (k == "BTN" || k == "BMP" || k == "FRAMEBMP") {
        std::snprintf(buffer, sizeof buffer, "%s \"%s\" (%d,%d)", k.c_str(), line.picture.c_str(), line.a, line.b);
      } else if (k == "VBAR" || k == "HBAR") {
        std::snprintf(buffer, sizeof buffer, "%s \"%s\" (%d,%d,%d,%d)", k.c_str(), line.picture.c_str(), line.a,
                      line.b, line.c, line.d);
      } else if (k == "COLOR") {
        // For example, a line with a, b, c of 252, 253, 254 and control BKGCOLOR comes out as
        // COLOR (252,253,254) use=BKGCOLOR.
        std::snprintf(buffer, sizeof buffer, "COLOR (%d,%d,%d)", line.a, line.b, line.c);
      } else if (k == "FONT") {
        // The style letter is written right before the size. Face DEFAULTFONT with style b and
        // size 12 gives FONT "DEFAULTFONT",b12, and an empty style gives ,12.
        std::snprintf(buffer, sizeof buffer, "FONT \"%s\",%s%d", line.picture.c_str(), line.style.c_str(), line.a);
      } else {
        std::snprintf(buffer, sizeof buffer, "%s (%d,%d,%d,%d)", k.c_str(), line.a, line.b, line.c, line.d);
      }
      out += buffer;
      // The control name and extra attributes follow whichever format was chosen; empty ones add
      // nothing.
      if (!line.control.empty()) out += " use=" + line.control;
      if (!line.attrs.empty()) out += " " + line.attrs;
      out += "\n";
    }
  }
  return out;
}
