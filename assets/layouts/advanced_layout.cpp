// The advanced page: the connection (bandwidth, codec, address and port) on
// the left, the sound devices of both modes on the right, the boosts and
// the video drawing mode below.

#include "assets/layouts/page_layout_kit.h"
#include "assets/window_layouts.h"

using namespace pagekit;

LayoutSection AdvancedLayout() {
  LayoutSection s = Framed("ADVANCED", "STR_W_ADV", 640, 440);
  auto& l = s.lines;
  // There are two columns, left 20 to 290 and right 318 to 620, leaving a 20-pixel margin in the
  // 640 window. Labels end 4 pixels before their field.
  constexpr int kLeft = 20, kLeftField = 100, kLeftEnd = 290;
  constexpr int kRight = 318, kRightField = 420, kRightEnd = 620;

  l.push_back(Heading(kLeft, 52, kLeftEnd, "Connection"));
  // Check is given the list and appends to it, while Label, Drop and Edit return a line that is
  // pushed here.
  Check(&l, "DIALUP", kLeft, 72, kLeftEnd, "Dial-up modem");
  Check(&l, "BROADBAND", kLeft, 96, kLeftEnd, "Broadband");
  Check(&l, "LAN", kLeft, 120, kLeftEnd, "Local network");
  l.push_back(Label(kLeft, 150, kLeftField - 4, "Codec"));
  l.push_back(Drop("CODEC", kLeftField, 150, kLeftEnd));
  Check(&l, "AUTOIPADDRESS", kLeft, 180, kLeftEnd, "Find my address by itself");
  l.push_back(Label(kLeft, 206, kLeftField - 4, "Address"));
  l.push_back(Drop("IPADDRESS", kLeftField, 206, kLeftEnd));
  l.push_back(Label(kLeft, 236, kLeftField - 4, "Port"));
  // The port edit is 70 wide, and its check starts 10 pixels after it, at 180.
  l.push_back(Edit("PORT", kLeftField, 236, kLeftField + 70));
  Check(&l, "FORCEPORT", kLeftField + 80, 236, kLeftEnd, "Only this port");

  l.push_back(Heading(kRight, 52, kRightEnd, "Sound devices"));
  // Device rows are 28 apart (72, 100, 128), and the hands-free group repeats the same spacing
  // from 180.
  l.push_back(Label(kRight, 72, kRightField - 4, "Speaker"));
  l.push_back(Drop("PLAYDEV", kRightField, 72, kRightEnd));
  l.push_back(Label(kRight, 100, kRightField - 4, "Microphone"));
  l.push_back(Drop("RECDEV", kRightField, 100, kRightEnd));
  l.push_back(Label(kRight, 128, kRightField - 4, "Input line"));
  l.push_back(Drop("RECLINE", kRightField, 128, kRightEnd));
  l.push_back(Heading(kRight, 160, kRightEnd, "Hands-free"));
  l.push_back(Label(kRight, 180, kRightField - 4, "Speaker"));
  l.push_back(Drop("PLAYDEVHANDSFREE", kRightField, 180, kRightEnd));
  l.push_back(Label(kRight, 208, kRightField - 4, "Microphone"));
  l.push_back(Drop("RECDEVHANDSFREE", kRightField, 208, kRightEnd));
  l.push_back(Label(kRight, 236, kRightField - 4, "Input line"));
  l.push_back(Drop("RECLINEHANDSFREE", kRightField, 236, kRightEnd));

  // The rule at 272 separates the settings above from the boost and video groups, whose headings
  // start at 282 in both columns.
  l.push_back(Rule(272));
  l.push_back(Heading(kLeft, 282, kLeftEnd, "Sound boost"));
  Check(&l, "MICENHANCE", kLeft, 302, kLeftEnd, "Louder microphone");
  Check(&l, "SPKENHANCE", kLeft, 326, kLeftEnd, "Louder speaker");
  l.push_back(Heading(kRight, 282, kRightEnd, "Video drawing"));
  // The three video modes stack 24 apart at 302, 326 and 350, one row more than the boost checks.
  Check(&l, "VIDEOMODE1", kRight, 302, kRightEnd, "Plain");
  Check(&l, "VIDEOMODE2", kRight, 326, kRightEnd, "Overlay");
  Check(&l, "VIDEOMODE3", kRight, 350, kRightEnd, "Accelerated");
  // OK and Cancel sit on the bottom edge, 6 pixels apart.
  l.push_back(TextButton("OK", true, -190, "OK"));
  l.push_back(TextButton("CANCEL", false, -100, "Cancel"));
  return s;
}
