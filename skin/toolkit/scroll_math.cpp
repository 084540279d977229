/*
 * Holds the integer arithmetic that maps scroll positions in 0..kScrollMax to pixels, list items
 * or text lines, and back. Products are taken in 64 bits before dividing. Positions pass through
 * ClampScrollPosition, so out-of-range input ends at a bound. The mappings come in pairs: thumb
 * offset and drag position, list top and scroller position, text line and scroller position. Each
 * direction truncates.
 */
#include "skin/toolkit/scroll_math.h"

#include <algorithm>

int ClampScrollPosition(long long position) {
  return static_cast<int>(std::clamp<long long>(position, 0, kScrollMax));
}

int ScrollerTravel(int trackHeight, int thumbHeight) { return std::max(0, trackHeight - thumbHeight); }

int ThumbOffset(int position, int travel) {
  if (travel <= 0) return 0;
  // Example: position 5000 on an 80-pixel travel moves the thumb 40 pixels.
  return static_cast<int>(static_cast<long long>(ClampScrollPosition(position)) * travel / kScrollMax);
}

int DragPosition(int mouseY, int trackTop, int travel) {
  if (travel <= 0) return 0;
  // The mouse is clamped to the track, so dragging above it gives 0 and dragging below it gives
  // kScrollMax. A mouse 20 pixels into an 80-pixel travel gives 2500.
  const int d = std::clamp(mouseY - trackTop, 0, travel);
  return static_cast<int>(static_cast<long long>(d) * kScrollMax / travel);
}

int VisibleItems(int clientHeight, int itemHeight) {
  if (itemHeight <= 0 || clientHeight <= 0) return 0;
  return clientHeight / itemHeight;
}

PopupGeometry PopupListGeometry(int itemHeight, int itemCount) {
  PopupGeometry g;
  if (itemHeight <= 0 || itemCount <= 0) return g;
  // The cap is rounded down to whole items. With 16-pixel items it is 160, so 12 items show as 160
  // pixels with a scroller, while 10 items fill 160 without one.
  const int limit = (kPopupMaxHeight / itemHeight) * itemHeight;
  const long long full = static_cast<long long>(itemHeight) * itemCount;
  g.listHeight = static_cast<int>(std::min<long long>(full, limit));
  // A list that fits whole needs no scroller, even when it fills the cap exactly.
  g.scroller = full > limit;
  return g;
}

int ListScrollerPosition(int top, int count, int visible) {
  if (count <= visible || top < 1) return 0;
  // Example: 30 items with 10 visible and top 5 give 5 * 10000 / 20 = 2500.
  return ClampScrollPosition(static_cast<long long>(top) * kScrollMax / (count - visible));
}

int ListTopForPosition(int position, int count, int visible) {
  if (count <= visible) return 0;
  return static_cast<int>(static_cast<long long>(ClampScrollPosition(position)) * (count - visible) / kScrollMax);
}

// Division truncates toward zero: 240 gives 2, 100 gives 0 and -130 gives -1.
int WheelLines(int delta) { return delta / kWheelStep; }

int TextScrollerPosition(int firstLine, int lines, int visible) {
  if (firstLine <= 0 || lines <= visible) return 0;
  return ClampScrollPosition(static_cast<long long>(firstLine) * kScrollMax / (lines - visible));
}

int TextLinesForPosition(int position, int lines, int visible) {
  if (position <= 0 || lines <= visible) return 0;
  return static_cast<int>(static_cast<long long>(lines - visible) * ClampScrollPosition(position) / kScrollMax);
}

int FindItemByInitial(const std::vector<std::string>& items, int selected, char letter) {
  const int count = static_cast<int>(items.size());
  if (selected < 0 || selected >= count) return -1;
  // Only ASCII letters count, and they are folded to upper case. The items are matched
  // case-sensitively, so an item's text must start with the upper-case letter.
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return -1;
  if (items[selected].find('\t') == std::string::npos) return -1;
  const char needle[3] = {'\t', letter, 0};
  // The steps start after the selection and wrap around, so the selected item itself is tried
  // last.
  for (int step = 1; step <= count; ++step) {
    const int i = (selected + step) % count;
    if (items[i].find(needle) != std::string::npos) return i;
  }
  return -1;
}
