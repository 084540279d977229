// The file browser: places on the left, the folder's files on the right,
// the chosen name below.

#include "assets/layouts/messaging_layout_kit.h"
#include "assets/window_layouts.h"

LayoutSection FileBrowserLayout() {
  LayoutSection s = Framed("FILEBROWSER", "STR_W_FTRANS", 520, 420);
  auto& l = s.lines;
  l.push_back(Label(14, 50, 110, 70, "Look in:"));
  l.push_back(Box("EDIT", "FOLDER", 120, 48, -88, 72, "outline autohscroll parentcr"));
  l.push_back(SmallButton("FOLDERUP", -84, 48, 34, 24, "Up"));
  l.push_back(SmallButton("NEWFOLDER", -46, 48, 32, 24, "New"));

  // The places a system may lack come last, so hiding them leaves no gap.
  const char* places[][2] = {{"MYCOMPUTER", "Computer"}, {"DESKTOP", "Desktop"},       {"MYDOCUMENTS", "Documents"},
                             {"KOFILES", "Received"},     {"MESSAGESFOLDER", "Messages"}, {"NETWORK", "Network"}};
  int y = 84;
  for (const auto& place : places) {
    l.push_back(SmallButton(place[0], 14, y, 96, 28, place[1]));
    y += 34;
  }

  l.push_back(SmallButton("FILENAMEH", 120, 80, 178, 22, "Name"));
  l.push_back(SmallButton("SIZEH", 300, 80, 70, 22, "Size"));
  l.push_back(SmallButton("DATETIMEH", 372, 80, 116, 22, "Modified"));
  l.push_back(Box("LISTBOX", "FILESLIST", 120, 104, -32, -92, "outline ownerdraw extendedsel"));
  l.push_back(Box("VSCROLLER", "FILESSCROLLER", -28, 104, -14, -92));

  l.push_back(Label(120, -84, 196, -62, "File name:"));
  l.push_back(Box("EDIT", "FILENAME", 198, -86, -14, -62, "outline autohscroll"));

  l.push_back(TextButton("OK", true, -190, "Open"));
  l.push_back(TextButton("SAVE", true, -190, "Save", "hidden"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
