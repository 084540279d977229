// The voice player/recorder: one sound file, its length and how far it has
// played, recorded anew or played; OK takes the file for the page that
// opened the window.

#include "assets/layouts/messaging_layout_kit.h"
#include "assets/window_layouts.h"

LayoutSection VoiceRecPlayLayout() {
  LayoutSection s = Framed("VOICERECPLAY", "STR_W_VPLAYREC", 420, 236);
  auto& l = s.lines;
  l.push_back(Label(18, 50, -18, 68, "Sound file"));
  l.push_back(Box("EDIT", "FILENAME", 18, 70, -112, 96, "outline autohscroll"));
  l.push_back(SmallButton("BROWSE", -104, 70, 86, 26, "Browse..."));

  // The position bar with the file's length at its end.
  l.push_back({"FILLRECT", "", "", 18, 118, -84, 126, "", "(226,230,237)"});
  l.push_back({"HBAR", "PLAYPOS", "progress_fill", 18, 118, -84, 126, "", ""});
  l.push_back(Label(-76, 104, -18, 118, "Length"));
  l.push_back(TextPlace("LENGTH", -76, 118, -18, 138, "font=\"DejaVu Sans\",b12"));

  // Record and Stop share a place, as do Play and Pause: only the one that
  // applies is shown.
  l.push_back(SmallButton("RECORD", 18, 144, 90, 28, "Record"));
  l.push_back(SmallButton("STOP", 18, 144, 90, 28, "Stop", "hidden"));
  l.push_back(SmallButton("PLAY", 114, 144, 90, 28, "Play"));
  l.push_back(SmallButton("PAUSE", 114, 144, 90, 28, "Pause", "hidden"));

  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
