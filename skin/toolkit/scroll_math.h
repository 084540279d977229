#pragma once
// Arithmetic of the scroller, the drop-down popup and the couplings of a
// scroller with a list or a text field. Positions run from 0 (top) to 10000
// (bottom). Every division is guarded: a track, item or line count of zero
// gives position 0 rather than a fault.

#include <string>
#include <vector>

inline constexpr int kScrollMax = 10000;
inline constexpr int kPopupMaxHeight = 170;
inline constexpr int kWheelStep = 120;

// Scroll codes a scroller sends its parent.
enum ScrollCode : int { kScrollLineUp = 0, kScrollLineDown = 1, kScrollThumbPosition = 4, kScrollThumbTrack = 5 };

int ClampScrollPosition(long long position);

// How far the thumb can move: track height minus thumb height, never negative.
int ScrollerTravel(int trackHeight, int thumbHeight);
// The thumb's offset from its design place for a position.
int ThumbOffset(int position, int travel);
// The position for a mouse y while the thumb is dragged.
int DragPosition(int mouseY, int trackTop, int travel);

// Whole items that fit a height.
int VisibleItems(int clientHeight, int itemHeight);

struct PopupGeometry {
  int listHeight = 0;  // the popup is this plus 2
  bool scroller = false;
};
PopupGeometry PopupListGeometry(int itemHeight, int itemCount);

// List coupling.
int ListScrollerPosition(int top, int count, int visible);
int ListTopForPosition(int position, int count, int visible);
// Line steps for a wheel turn: positive up, negative down; only whole
// multiples of a wheel step count.
int WheelLines(int delta);

// Text field coupling.
int TextScrollerPosition(int firstLine, int lines, int visible);
int TextLinesForPosition(int position, int lines, int visible);

// Letter search in a popup whose items read "prefix<TAB>text": the next item
// after `selected` (wrapping to the top) whose text starts with the letter;
// -1 when the selected item has no tab or nothing matches.
int FindItemByInitial(const std::vector<std::string>& items, int selected, char letter);
