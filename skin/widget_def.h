#pragma once
// The skin's widget table: one global table of widget definitions that the
// skin script fills (skin/skin_script.h) and the widget toolkit builds its
// windows from. The table is filled at start-up and only read afterwards;
// windows take copies of their section and change only those.
//
// Layout of the table: definition 0 is an empty section (a lone end
// marker); every section the script did not define is that empty section.
// A defined section is a run of definitions: one slot per named control in
// id order (type WT_EMPTY when the script gave none), then the unnamed
// decoration widgets, then an end marker (WT_END).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "skin/bmp_image.h"
#include "skin/widget_names.h"

enum WidgetType : int {
  WT_EMPTY = 0,
  WT_BKGND = 2,       // window body
  WT_BTN = 3,         // button with up to five faces
  WT_RECT = 4,        // a rectangle (window size, text places, hot areas)
  WT_BMP = 5,         // plain bitmap
  WT_FRAME = 6,       // frame piece
  WT_COLOR = 7,       // a colour
  WT_FONT = 8,        // a font
  WT_VSCROLLER = 9,   // vertical scroller (WF_SCROLLER2 for the second style)
  WT_FILLRECT = 10,   // filled rectangle
  WT_OUTLINE = 11,    // outlined rectangle
  WT_EDIT = 12,       // edit field
  WT_VBAR = 13,       // vertical bar
  WT_DROPLIST = 14,   // drop-down list
  WT_TEXT = 15,       // text area
  WT_ICON = 16,       // icon
  WT_LISTBOX = 17,    // list
  WT_HBAR = 18,       // horizontal bar
  WT_DROPTREE = 19,   // drop-down tree
  WT_FRAMEBMP = 20,   // title-bar piece with active and inactive faces
  WT_END = 21,        // end of a section
};

// Flag bits of WidgetDef::flags. Bits 7, 10, 16, 20 and 22 are set at run
// time by the toolkit or the application, the others by the script.
enum WidgetFlag : std::uint32_t {
  WF_MULTILINE = 1u << 0,
  WF_RTF = 1u << 1,
  WF_PARENTCR = 1u << 2,
  WF_PARENTLF = 1u << 3,
  WF_READONLY = 1u << 4,
  WF_OUTLINE = 1u << 5,
  WF_DISABLED = 1u << 6,
  WF_CHECKED = 1u << 7,
  WF_CHECKBOX = 1u << 8,
  WF_RADIO = 1u << 9,
  WF_ACTIVEWHILEHIDDEN = 1u << 10,
  WF_EARLYNOTIFY = 1u << 11,
  WF_COLORIZED = 1u << 12,
  WF_PASSWORD = 1u << 13,
  WF_AUTOHSCROLL = 1u << 14,
  WF_OWNERDRAW = 1u << 15,
  WF_SCROLLER2 = 1u << 16,
  WF_OWNERDRAWSTRINGS = 1u << 17,
  WF_EXTENDEDSEL = 1u << 18,
  WF_RTL = 1u << 19,
  WF_WIDERTF = 1u << 20,
  WF_DONTCREATE = 1u << 21,
  WF_NOSEL = 1u << 22,
  WF_UNNAMED = 1u << 23,
  WF_NUMERIC = 1u << 24,
  WF_TRANSPARENT = 1u << 25,
  WF_SORT = 1u << 26,
  WF_LTR = 1u << 27,
};

// Face slots of WidgetDef::faces. Buttons use all five; FRAMEBMP uses the
// first two as its active and inactive faces; other bitmap widgets use the
// first only.
enum WidgetFace : int {
  FACE_NORMAL = 0,
  FACE_LIT = 1,
  FACE_PRESSED = 2,
  FACE_CHECKED = 3,
  FACE_DISABLED = 4,
  FACE_ACTIVE = 0,
  FACE_INACTIVE = 1,
};
inline constexpr int kWidgetFaceCount = 5;

// Colours are stored as palette-relative colour values: 0x02bbggrr.
inline constexpr std::uint32_t kPaletteRelative = 0x02000000u;
constexpr std::uint32_t MakeSkinColor(int red, int green, int blue) {
  return kPaletteRelative | (static_cast<std::uint32_t>(red) & 0xFFu) |
         ((static_cast<std::uint32_t>(green) & 0xFFu) << 8) | ((static_cast<std::uint32_t>(blue) & 0xFFu) << 16);
}
constexpr int SkinColorRed(std::uint32_t color) { return static_cast<int>(color & 0xFFu); }
constexpr int SkinColorGreen(std::uint32_t color) { return static_cast<int>((color >> 8) & 0xFFu); }
constexpr int SkinColorBlue(std::uint32_t color) { return static_cast<int>((color >> 16) & 0xFFu); }

struct SkinRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const SkinRect&) const = default;
};

// A font as the script describes it; the toolkit makes the real font.
struct SkinFont {
  std::string face;     // face name, in the language's code page
  int height = 0;       // -size: a character height of size pixels
  int weight = 400;     // 400 normal, 700 bold
  bool italic = false;
  int charset = 0;      // the language's character set
  bool operator==(const SkinFont&) const = default;
};

// Decoded bitmaps are shared between the table, its copies and the faces
// that fall back to one another. Null means "no bitmap".
using SkinImage = std::shared_ptr<const BmpImage>;

struct WidgetDef {
  int type = WT_EMPTY;
  std::array<SkinImage, kWidgetFaceCount> faces;
  SkinRect rect;        // window coordinates as the script gives them
  int width = 0;        // rect.right - rect.left
  int height = 0;       // rect.bottom - rect.top
  std::uint32_t color = 0;  // palette-relative; valid when hasColor
  bool hasColor = false;    // given by the script or by the type's default
  SkinFont font;            // valid when hasFont
  bool hasFont = false;
  std::string text;         // from `text` or `string`
  std::string tooltip;      // from `tooltip`
  std::uint32_t flags = 0;  // WidgetFlag bits
  int rclickId = 0;         // buttons: the control id sent on a right click
  SkinImage background;     // from `bkg`
  int backgroundWidth = 0;
  int backgroundHeight = 0;
  // ICON widgets: the .ico file's bytes (checked to be an icon directory
  // whose images lie inside the file); null when the file is missing.
  std::shared_ptr<const std::vector<std::uint8_t>> icon;
  bool visible = true;      // false for `hidden`
  std::string name;         // the control name given by `use` or `lclick`
};

inline constexpr int kWidgetTableSize = 2000;

struct WidgetTable {
  std::vector<WidgetDef> defs;                    // kWidgetTableSize entries
  int fill = 1;                                   // next free definition
  std::array<int, SECTION_COUNT> sectionStart{};  // 0 = the empty section
};

// A table with every section empty.
WidgetTable MakeEmptyWidgetTable();

// The process-wide table (empty until a skin script ran).
const WidgetTable& SkinWidgetTable();
// Replaces the process-wide table (the skin script's last step).
void InstallWidgetTable(WidgetTable table);

// The section's first definition; the definitions follow up to and
// including the end marker (WT_END). An undefined section, and a number
// that is no section, give the empty section.
const WidgetDef* SectionWidgets(int section);
const WidgetDef* SectionWidgets(const WidgetTable& table, int section);
// The section's definitions without the end marker.
std::span<const WidgetDef> SectionWidgetSpan(int section);
std::span<const WidgetDef> SectionWidgetSpan(const WidgetTable& table, int section);
// The definition of a control (by its id in the section), or null when the
// section is not defined or the id is not a control of it. The definition
// may be WT_EMPTY when the script gave that control no widget.
const WidgetDef* FindControlWidget(int section, int control);
const WidgetDef* FindControlWidget(const WidgetTable& table, int section, int control);
