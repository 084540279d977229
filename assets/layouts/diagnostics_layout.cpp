// The two diagnostic windows: the debug window (connected parties, total
// rates, the camera's figures, the server) and the network quality monitor
// of one call (its party, codec and receive statistics, and Reset).

#include <string>

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

namespace {

// The diagnostic windows have fixed English titles of their own, not texts
// of the string table.
LayoutSection FramedWithTitle(const char* name, const char* title, int width, int height) {
  LayoutSection s = Framed(name, "", width, height);
  for (LayoutLine& line : s.lines) {
    if (line.keyword == "TEXT" && line.attrs.rfind("string=", 0) == 0) {
      line.attrs = std::string("text=\"") + title + "\"" + line.attrs.substr(line.attrs.find(' '));
    }
  }
  return s;
}

LayoutLine Label(const char* text, int l, int t, int r, int b) {
  const std::string attrs = std::string("text=\"") + text + "\" font=\"" + kFace + "\",11 transparent color=(96,106,122)";
  return {"TEXT", "", "", l, t, r, b, "", attrs};
}

LayoutLine Value(const char* control, int l, int t, int r, int b) {
  const std::string attrs = std::string("font=\"") + kFace + "\",12 transparent color=(31,38,51)";
  return {"TEXT", control, "", l, t, r, b, "", attrs};
}

}  // namespace

LayoutSection DebugLayout() {
  LayoutSection s = FramedWithTitle("DEBUG", "Debug window", 440, 330);
  auto& l = s.lines;
  l.push_back(Label("Connected parties", 20, 52, -20, 68));
  l.push_back(Box("OUTLINE", "", 19, 71, -19, 181, "(196,203,214)"));
  l.push_back(Box("LISTBOX", "PARTIES", 20, 72, -20, 180));
  l.push_back(Label("Tx bandwidth", 20, 196, 130, 214));
  l.push_back(Value("TXRATE", 134, 196, 200, 214));
  l.push_back(Label("kbps", 204, 196, 250, 214));
  l.push_back(Label("Rx bandwidth", 20, 220, 130, 238));
  l.push_back(Value("RXRATE", 134, 220, 200, 238));
  l.push_back(Label("kbps", 204, 220, 250, 238));
  l.push_back(Label("Video configuration", 20, 244, 170, 262));
  l.push_back(Value("VIDEO", 174, 244, -20, 262));
  l.push_back(Value("SERVER", 20, 280, -20, 298));
  return s;
}

LayoutSection QualityLayout() {
  LayoutSection s = FramedWithTitle("QUALITY", "Network quality monitor", 400, 560);
  auto& l = s.lines;
  l.push_back(Value("PARTY", 20, 52, -20, 70));
  l.push_back(Label("Audio codec", 20, 78, 120, 96));
  l.push_back(Value("CODEC", 124, 78, -20, 96));
  l.push_back(Box("OUTLINE", "", 19, 105, -19, -61, "(196,203,214)"));
  l.push_back(Box("LISTBOX", "STATS", 20, 106, -20, -62));
  l.push_back(TextButton("RESET", false, -190, "Reset"));
  l.push_back(TextButton("CLOSE", true, -100, "Close"));
  return s;
}
