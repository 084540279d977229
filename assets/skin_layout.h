#pragma once
// The default skin's layout: every window section with the place of each of
// its controls. skin_layout.cpp holds the tables; the generator paints the
// pictures they name and writes Skin.txt from them.

#include <string>
#include <vector>

// One line of the skin script.
//   keyword  the script keyword ("BTN", "TEXT", "COLOR", ...)
//   control  the control name without the section ("SEND"), or "" for
//            decoration that no code addresses
//   picture  the bitmap or icon name for BKGND, BTN, BMP, FRAME, FRAMEBMP,
//            VBAR, HBAR and ICON; the face name for FONT
//   a b c d  BTN, BMP, FRAMEBMP: x, y and the picture's width and height;
//            rectangle keywords: left, top, right, bottom as the script
//            takes them (right or bottom <= 0 anchor to the far edge);
//            COLOR: red, green, blue; FONT: the size in a
//   style    FONT: "", "b" or "i"
//   attrs    further attributes, written as they stand
struct LayoutLine {
  std::string keyword;
  std::string control;
  std::string picture;
  int a = 0;
  int b = 0;
  int c = 0;
  int d = 0;
  std::string style;
  std::string attrs;
};

struct LayoutSection {
  std::string name;
  std::vector<LayoutLine> lines;
  // Framed windows: size of the SIZE rectangle; the frame's title bar is
  // drawn into the client area. Zero for sections without a window.
  int width = 0;
  int height = 0;
};

// Size of the main window's body and its display glass.
inline constexpr int kMainWidth = 280;
inline constexpr int kMainHeight = 528;
inline constexpr int kClosedWidth = 252;
inline constexpr int kClosedHeight = 84;
struct LayoutBox {
  int left, top, right, bottom;
};
inline constexpr LayoutBox kMainDisplay = {14, 40, 266, 172};
inline constexpr LayoutBox kClosedDisplay = {46, 12, 206, 72};

// Thickness of the painted frame, and height of the title area at the top
// of a framed window's client area (its hairline sits just below).
inline constexpr int kFrameThickness = 4;
inline constexpr int kFrameCorner = 10;
inline constexpr int kTitleHeight = 38;

std::vector<LayoutSection> DefaultSkinLayout();

// The script text of the layout.
std::string WriteSkinScript(const std::vector<LayoutSection>& layout);
