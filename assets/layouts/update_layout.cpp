// The upgrade question: which version, where it comes from, and whether to
// be reminded again. A forced upgrade shows why it is needed instead of the
// reminder box.

#include <string>

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 250;
constexpr int kLeft = 24;
constexpr int kValueLeft = 150;

std::string TextAttrs(const char* text, int size, const char* style = "", const char* color = "(31,38,51)") {
  return std::string("text=\"") + text + "\" font=\"" + kFace + "\"," + style + std::to_string(size) +
         " transparent color=" + color;
}

}  // namespace

LayoutSection UpdateLayout() {
  LayoutSection s = Framed("UPDATE", "STR_W_UPGRADE", kWidth, kHeight);
  auto& l = s.lines;
  l.push_back(Box("TEXT", "", kLeft, 52, -24, 74, TextAttrs("A newer version of Korvo is available.", 13, "b").c_str()));
  l.push_back(Box("TEXT", "", kLeft, 88, kValueLeft - 8, 106, TextAttrs("New version", 11, "b", "(96,106,122)").c_str()));
  l.push_back(Box("TEXT", "VERSION", kValueLeft, 86, -24, 106, TextAttrs("", 12).c_str()));
  l.push_back(Box("TEXT", "", kLeft, 120, kValueLeft - 8, 138, TextAttrs("Download page", 11, "b", "(96,106,122)").c_str()));
  // The address itself is the link: a flat button showing it.
  l.push_back(Pic("BTN", "DLURL", "choice_flat_link", kValueLeft - 2, 116, kWidth - 24 - kValueLeft, 24,
                  (std::string("font=\"") + kFace + "\",12 color=(47,124,246)").c_str()));
  // Optional offers: the reminder box. Forced ones: why there is no choice.
  l.push_back(Pic("BTN", "DONTREMINDME", "choice_check", kLeft, 160, 18, 18, "checkbox hidden"));
  l.push_back(Box("TEXT", "DONTREMINDMELABEL", kLeft + 24, 161, -24, 177,
                  (TextAttrs("Do not remind me of this version again", 12) + " hidden").c_str()));
  l.push_back(Box("TEXT", "MUSTUPDATETEXT", kLeft, 154, -24, 190,
                  (TextAttrs("This version can no longer log on. Upgrade now, or Korvo closes.", 12, "", "(196,52,52)") +
                   " multiline")
                      .c_str()));
  l.push_back(TextButton("ACCEPT", true, -190, "Upgrade"));
  l.push_back(TextButton("REFUSE", false, -100, "Later"));
  return s;
}
