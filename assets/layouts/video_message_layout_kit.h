#pragma once
// The parts the video message window and the video message player share:
// the picture with its brightness and contrast sliders, the progress bar
// with the time and size, and the play controls.

#include "assets/layouts/messaging_layout_kit.h"

// The picture area: 264 x 216 (QCIF at one and a half) on a dark ground.
inline constexpr int kVideoLeft = 14;
inline constexpr int kVideoRight = kVideoLeft + 264;

inline void AddPictureAndSliders(LayoutSection* s, int top) {
  auto& l = s->lines;
  l.push_back({"FILLRECT", "", "", kVideoLeft - 1, top - 1, kVideoRight + 1, top + 217, "", "(200,205,214)"});
  l.push_back({"FILLRECT", "", "", kVideoLeft, top, kVideoRight, top + 216, "", "(22,26,34)"});
  l.push_back(Box("RECT", "VIDEORECT", kVideoLeft, top, kVideoRight, top + 216));
  l.push_back(Box("RECT", "HOLDIMAGE", kVideoLeft, top, kVideoRight, top + 216));
  l.push_back(Label(kVideoRight + 12, top, kVideoRight + 82, top + 16, "Brightness"));
  l.push_back(Box("VSCROLLER2", "BRIGHTNESS", kVideoRight + 30, top + 20, kVideoRight + 44, top + 176));
  l.push_back(Label(kVideoRight + 86, top, kVideoRight + 150, top + 16, "Contrast"));
  l.push_back(Box("VSCROLLER2", "CONTRAST", kVideoRight + 104, top + 20, kVideoRight + 118, top + 176));
}

// The progress bar under the picture, the recorded time and the file size.
inline void AddProgressLine(LayoutSection* s, int top) {
  auto& l = s->lines;
  l.push_back({"FILLRECT", "", "", kVideoLeft, top + 6, kVideoRight, top + 14, "", "(226,230,237)"});
  l.push_back({"HBAR", "PROGRESS", "progress_fill", kVideoLeft, top + 6, kVideoRight, top + 14, "", ""});
  l.push_back(TextPlace("TIMELENGTH", kVideoRight + 12, top, kVideoRight + 70, top + 20, "font=\"DejaVu Sans\",b12"));
  l.push_back(TextPlace("FILESIZE", kVideoRight + 74, top, -14, top + 20));
}

// Play and stop share a place, as do pause and resume: only the one that
// applies is shown.
inline void AddPlayButtons(LayoutSection* s, int x, int top) {
  auto& l = s->lines;
  l.push_back(SmallButton("PLAYMSG", x, top, 80, 26, "Play"));
  l.push_back(SmallButton("STOPMSG", x, top, 80, 26, "Stop", "hidden"));
  l.push_back(SmallButton("HOLD", x + 84, top, 80, 26, "Pause", "hidden"));
  l.push_back(SmallButton("RESUME", x + 84, top, 80, 26, "Resume", "hidden"));
}
