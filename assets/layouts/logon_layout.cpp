// The password prompt of a protected account.

#include "assets/layout_kit.h"
#include "assets/window_layouts.h"

LayoutSection LogonLayout() {
  LayoutSection s = Framed("LOGON", "STR_W_LOGON", 360, 200);
  auto& l = s.lines;
  // The 40-pixel badge holds the left side; the label and field start to its right at 76 and 78.
  l.push_back(Pic("BMP", "", "lock_badge", 22, 56, 40, 40));
  l.push_back(Box("TEXT", "", 76, 54, -22, 72, "text=\"Password\" font=\"DejaVu Sans\",b12 transparent"));
  // The password attribute marks this field for hidden typing.
  l.push_back(Box("EDIT", "PASSWORD", 78, 80, -24, 104, "password outline autohscroll"));
  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
