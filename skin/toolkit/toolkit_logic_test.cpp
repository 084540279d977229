// Layout, input, link-line, scroller and painting arithmetic, tested
// without windows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8_cut.h"
#include "skin/toolkit/dialog_registry.h"
#include "skin/toolkit/message_text.h"
#include "skin/toolkit/paint_math.h"
#include "skin/toolkit/scroll_math.h"
#include "skin/toolkit/widget_input.h"
#include "skin/toolkit/widget_layout.h"

namespace {

// Records what the input rules ask the window to do.
class FakeHost : public WidgetInputHost {
 public:
  // Each call is appended in order, so tests compare whole sequences of posted command values
  // rather than just the last one.
  void PostCommand(int id) override { commands.push_back(id); }
  void RedrawWidget(int index) override { redrawn.push_back(index); }
  void SetMouseCapture(bool on) override { captured = on; }
  void DragWindow(int x, int y) override { drags.push_back({x, y}); }
  bool IsChildWindow() const override { return child; }
  void StartTooltipTimer() override { timer = true; }
  void StopTooltipTimer() override { timer = false; }
  // Tooltip removal and mouse-leave requests are no-ops because no test here checks them.
  void RemoveTooltip() override {}
  void ShowTooltipText(const std::string& text) override { shownTooltips.push_back(text); }
  bool HasKeyboardFocusWithin() const override { return focused; }
  void RequestTooltip(int x, int y) override { tooltipRequests.push_back({x, y}); }
  void RequestMouseLeave() override {}

  std::vector<int> commands;
  std::vector<int> redrawn;
  std::vector<std::pair<int, int>> drags;
  std::vector<std::string> shownTooltips;
  std::vector<std::pair<int, int>> tooltipRequests;
  // The defaults describe a focused top-level window, so an empty-area press may start a window
  // drag and a tooltip timer may show text.
  bool captured = false;
  bool child = false;
  bool timer = false;
  bool focused = true;
};

// Sets both the design rect and the laid-out rect to the same box, so hit tests can use design
// coordinates without running LayoutRect first.
SkinWidget Button(int l, int t, int r, int b, std::uint32_t flags = 0) {
  SkinWidget w;
  w.type = WT_BTN;
  w.rect = {l, t, r, b};
  w.actual = w.rect;
  w.flags = flags;
  return w;
}

TEST(WidgetLayout, AnchorsToRightAndBottomEdges) {
  // A 300-pixel window with a 3-pixel frame and a 20-pixel caption.
  const FrameOffsets frame{-3, -23, 3, 3};
  // The client area is the window minus the frame: 300 - 3 - 3 = 294 wide, and 174 high once the
  // 23-pixel top and 3-pixel bottom are removed.
  const int clientW = 294;
  const int clientH = 174;
  // A negative design coordinate counts back from the far client edge plus the far frame offset:
  // left becomes 294 + 3 - 40 = 257, which is 260 once frame.left is undone.
  const SkinRect close = LayoutRect({-40, 5, -20, 25}, clientW, clientH, frame, false);
  // 40 pixels from the window's right edge, in window coordinates.
  EXPECT_EQ(close.left - frame.left, 300 - 40);
  EXPECT_EQ(close.right - frame.left, 300 - 20);
  EXPECT_EQ(close.top, 5 - 23);
  // A button placed in the caption band with a normal face is expected to count as a caption
  // button.
  SkinWidget w = Button(-40, 5, -20, 25);
  w.actual = close;
  w.faces[FACE_NORMAL] = std::make_shared<BmpImage>(BmpImage{20, 20, std::vector<std::uint8_t>(1200)});
  EXPECT_TRUE(IsCaptionButton(w));

  struct Case {
    SkinRect design;
    SkinRect expected;
  } cases[] = {
      {{10, 20, 110, 40}, {7, -3, 107, 17}},          // plain: shifted by the frame
      {{10, 20, 0, 0}, {7, -3, 297, 177}},            // stretched to the far edges
      {{10, -30, 50, -10}, {7, 147, 47, 167}},        // anchored to the bottom
  };
  // The expected rects trace the rule: plain coordinates shift by (-3, -23), a right or bottom of
  // 0 stretches to 294 + 3 = 297 and 174 + 3 = 177, and a top of -30 gives 174 + 3 - 30 = 147.
  for (const Case& c : cases) {
    EXPECT_EQ(LayoutRect(c.design, clientW, clientH, frame, false), c.expected);
  }
}

TEST(WidgetLayout, MirrorsRightToLeftWidgets) {
  const FrameOffsets none;
  // With default frame offsets, mirroring maps left to width - right and right to width - left:
  // 200 - 50 = 150 and 200 - 10 = 190, with the vertical edges unchanged.
  const SkinRect mirrored = LayoutRect({10, 0, 50, 20}, 200, 100, none, true);
  EXPECT_EQ(mirrored, (SkinRect{150, 0, 190, 20}));
  // Mirroring twice gives the original place back.
  const SkinRect twice = LayoutRect({150, 0, 190, 20}, 200, 100, none, true);
  EXPECT_EQ(twice, (SkinRect{10, 0, 50, 20}));
}

TEST(WidgetLayout, HitTestIncludesEdgesAndButtonFacesFollowState) {
  const SkinRect r{10, 10, 20, 20};
  // Containment includes the right and bottom edges, so (20, 20) hits while x = 21 misses.
  EXPECT_TRUE(RectContains(r, 10, 10));
  EXPECT_TRUE(RectContains(r, 20, 20));
  EXPECT_FALSE(RectContains(r, 21, 15));
  SkinWidget w = Button(0, 0, 10, 10);
  // Face priority, as the checks show: disabled over checked, checked over pressed, pressed over
  // lit, lit over normal.
  EXPECT_EQ(ButtonFace(w, false, false), FACE_NORMAL);
  EXPECT_EQ(ButtonFace(w, true, false), FACE_LIT);
  EXPECT_EQ(ButtonFace(w, true, true), FACE_PRESSED);
  w.flags |= WF_CHECKED;
  EXPECT_EQ(ButtonFace(w, true, true), FACE_CHECKED);
  w.flags |= WF_DISABLED;
  EXPECT_EQ(ButtonFace(w, true, true), FACE_DISABLED);
}

// The press captures the mouse and pins hover to the pressed widget, so the release posts widget
// 0's value even though the pointer ended over widget 1.
TEST(WidgetInput, PressMoveOffReleaseStillFires) {
  SkinWidgets widgets = {Button(0, 0, 20, 20), Button(30, 0, 50, 20)};
  WidgetInputState state;
  FakeHost host;
  WidgetMouseMove(widgets, state, host, 5, 5, false);
  EXPECT_EQ(state.hover, 0);
  WidgetMousePress(widgets, state, host, 5, 5);
  EXPECT_TRUE(state.pressed);
  EXPECT_TRUE(host.captured);
  EXPECT_TRUE(host.commands.empty());
  // Moving over the other button while pressed changes nothing.
  WidgetMouseMove(widgets, state, host, 40, 5, false);
  EXPECT_EQ(state.hover, 0);
  // Release clears the press, drops capture and resets hover to -1 until the next move.
  WidgetMouseRelease(widgets, state, host, MouseButton::kLeft);
  EXPECT_EQ(host.commands, std::vector<int>{0});
  EXPECT_EQ(state.hover, -1);
  EXPECT_FALSE(state.pressed);
  EXPECT_FALSE(host.captured);
}

// With WF_EARLYNOTIFY the value is posted at press, and the later release posts nothing more.
TEST(WidgetInput, EarlyNotifyFiresAtPressOnly) {
  SkinWidgets widgets = {Button(0, 0, 20, 20, WF_EARLYNOTIFY)};
  WidgetInputState state;
  FakeHost host;
  WidgetMousePress(widgets, state, host, 5, 5);
  EXPECT_EQ(host.commands, std::vector<int>{0});
  WidgetMouseRelease(widgets, state, host, MouseButton::kLeft);
  EXPECT_EQ(host.commands, std::vector<int>{0});
}

// A right release posts the widget's rclickId: 7 for widget 1, and 0 for widget 0, which has none
// set.
TEST(WidgetInput, RightClickSendsTheRightClickId) {
  SkinWidgets widgets = {Button(0, 0, 20, 20), Button(30, 0, 50, 20)};
  widgets[1].rclickId = 7;
  WidgetInputState state;
  FakeHost host;
  WidgetMousePress(widgets, state, host, 35, 5);
  WidgetMouseRelease(widgets, state, host, MouseButton::kRight);
  WidgetMousePress(widgets, state, host, 5, 5);
  WidgetMouseRelease(widgets, state, host, MouseButton::kRight);  // no rclick: 0
  EXPECT_EQ(host.commands, (std::vector<int>{7, 0}));
}

// A press on empty area starts a drag; DragWindow receives the press point (100, 50) once, not the
// later move point, and only when the window is not a child.
TEST(WidgetInput, EmptyAreaDragsTopLevelWindowsOnly) {
  SkinWidgets widgets = {Button(0, 0, 20, 20)};
  for (bool child : {false, true}) {
    WidgetInputState state;
    FakeHost host;
    host.child = child;
    WidgetMousePress(widgets, state, host, 100, 50);
    WidgetMouseMove(widgets, state, host, 120, 60, false);
    WidgetMouseRelease(widgets, state, host, MouseButton::kLeft);
    if (child) {
      EXPECT_TRUE(host.drags.empty());
    } else {
      ASSERT_EQ(host.drags.size(), 1u);
      EXPECT_EQ(host.drags[0], std::make_pair(100, 50));
    }
    EXPECT_FALSE(state.dragging);
    EXPECT_TRUE(host.commands.empty());
  }
}

// The host is a child window so that presses ignored by the buttons cannot turn into window drags.
TEST(WidgetInput, DisabledAndHiddenButtonsIgnorePressUnlessActiveWhileHidden) {
  SkinWidgets widgets = {Button(0, 0, 20, 20, WF_DISABLED), Button(30, 0, 50, 20)};
  widgets[1].visible = false;
  WidgetInputState state;
  FakeHost host;
  host.child = true;
  WidgetMousePress(widgets, state, host, 5, 5);
  WidgetMousePress(widgets, state, host, 35, 5);
  EXPECT_EQ(state.hover, -1);
  // The flag lets the hidden widget 1 fire, and the test also expects the disabled widget 0 to
  // fire once it is set, giving posts 1 then 0.
  widgets[0].flags |= WF_ACTIVEWHILEHIDDEN;
  widgets[1].flags |= WF_ACTIVEWHILEHIDDEN;
  WidgetMousePress(widgets, state, host, 35, 5);
  WidgetMouseRelease(widgets, state, host, MouseButton::kLeft);
  WidgetMousePress(widgets, state, host, 5, 5);
  WidgetMouseRelease(widgets, state, host, MouseButton::kLeft);
  EXPECT_EQ(host.commands, (std::vector<int>{1, 0}));
}

// A bitmap widget posts at press with no release needed; the WF_UNNAMED copy at x = 30 to 50 posts
// nothing.
TEST(WidgetInput, NamedBitmapFiresAtPress) {
  SkinWidget bmp;
  bmp.type = WT_BMP;
  bmp.actual = {0, 0, 20, 20};
  SkinWidget unnamed = bmp;
  unnamed.flags = WF_UNNAMED;
  unnamed.actual = {30, 0, 50, 20};
  SkinWidgets widgets = {bmp, unnamed};
  WidgetInputState state;
  FakeHost host;
  host.child = true;
  WidgetMousePress(widgets, state, host, 5, 5);
  WidgetMousePress(widgets, state, host, 35, 5);
  EXPECT_EQ(host.commands, std::vector<int>{0});
}

// Starting unchecked, each press-and-release flips WF_CHECKED: checked, unchecked, checked.
TEST(WidgetInput, CheckboxTogglesOnEveryRelease) {
  SkinWidgets widgets = {Button(0, 0, 20, 20, WF_CHECKBOX)};
  WidgetInputState state;
  FakeHost host;
  for (bool expected : {true, false, true}) {
    WidgetMousePress(widgets, state, host, 5, 5);
    WidgetMouseRelease(widgets, state, host, MouseButton::kLeft);
    EXPECT_EQ(widgets[0].Has(WF_CHECKED), expected);
  }
}

// Widgets 2 to 4 are a run of adjacent radio buttons; the plain button at index 1 separates widget
// 0 into its own group, so its check survives.
TEST(WidgetInput, RadioRunKeepsExactlyOneChecked) {
  SkinWidgets widgets = {Button(0, 0, 9, 9, WF_RADIO), Button(0, 0, 9, 9), Button(0, 0, 9, 9, WF_RADIO),
                         Button(0, 0, 9, 9, WF_RADIO), Button(0, 0, 9, 9, WF_RADIO)};
  widgets[0].flags |= WF_CHECKED;  // a separate group: not touched
  FakeHost host;
  // Clicking 3 twice keeps it the only checked one instead of toggling it off.
  for (int clicked : {2, 4, 3, 3}) {
    ASSERT_TRUE(ApplyRadioGroup(widgets, clicked, host));
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(widgets[i].Has(WF_CHECKED), i == clicked) << clicked << " " << i;
    EXPECT_TRUE(widgets[0].Has(WF_CHECKED));
  }
  // A non-radio index and an index past the end both return false.
  EXPECT_FALSE(ApplyRadioGroup(widgets, 1, host));
  EXPECT_FALSE(ApplyRadioGroup(widgets, 9, host));
}

TEST(WidgetInput, TooltipTimerShowsWidgetTipOrAsksTheWindow) {
  SkinWidgets widgets = {Button(0, 0, 20, 20)};
  widgets[0].tooltip = "Send";
  WidgetInputState state;
  FakeHost host;
  // Hovering a widget with tooltip text starts the timer and remembers that widget; the timer then
  // shows its text and stops itself.
  WidgetMouseMove(widgets, state, host, 5, 5, false);
  EXPECT_TRUE(host.timer);
  EXPECT_EQ(state.tooltipWidget, 0);
  WidgetTooltipTimer(widgets, state, host);
  EXPECT_EQ(host.shownTooltips, std::vector<std::string>{"Send"});
  EXPECT_FALSE(host.timer);

  // Over a child control without a tooltip the window is asked.
  WidgetMouseMove(widgets, state, host, 100, 80, true);
  EXPECT_EQ(state.tooltipWidget, kTooltipFromWindow);
  WidgetTooltipTimer(widgets, state, host);
  EXPECT_EQ(host.tooltipRequests, (std::vector<std::pair<int, int>>{{100, 80}}));

  // Over nothing: no timer; without focus no tooltip is shown.
  WidgetMouseMove(widgets, state, host, 200, 200, false);
  EXPECT_FALSE(host.timer);
  EXPECT_EQ(state.tooltipWidget, kTooltipNone);
  // Without keyboard focus inside the window the timer shows nothing, so the count stays at 1.
  host.focused = false;
  WidgetMouseMove(widgets, state, host, 6, 6, false);
  WidgetTooltipTimer(widgets, state, host);
  EXPECT_EQ(host.shownTooltips.size(), 1u);
}

// Leaving the window drops the press, so a later release posts nothing.
TEST(WidgetInput, MouseLeaveClearsHoverAndPress) {
  SkinWidgets widgets = {Button(0, 0, 20, 20)};
  WidgetInputState state;
  FakeHost host;
  WidgetMousePress(widgets, state, host, 5, 5);
  WidgetMouseLeave(widgets, state, host);
  EXPECT_EQ(state.hover, -1);
  EXPECT_FALSE(state.pressed);
  WidgetMouseRelease(widgets, state, host, MouseButton::kLeft);
  EXPECT_TRUE(host.commands.empty());
}

// Only a second line that is a web or mail address is split off as a link; the line break,
// including "\r\n", is dropped from the shown text.
TEST(LinkLine, SplitsWebAndMailLinesOnly) {
  struct Case {
    const char* text;
    const char* shown;
    const char* link;
    const char* opens;
  } cases[] = {
      {"Update ready\r\nhttp://korvo.example/get", "Update ready", "http://korvo.example/get",
       "http://korvo.example/get"},
      {"Write to us\nhelp@korvo.example", "Write to us", "help@korvo.example", "mailto:help@korvo.example"},
      {"Secure\nhttps://korvo.example", "Secure", "https://korvo.example", "https://korvo.example"},
      {"Two lines\nof plain text", "Two lines\nof plain text", "", ""},
      {"One line http://x.example", "One line http://x.example", "", ""},
  };
  for (const Case& c : cases) {
    const MessageText m = SplitLinkLine(c.text);
    EXPECT_EQ(m.text, c.shown) << c.text;
    EXPECT_EQ(m.link, c.link) << c.text;
    // Only non-empty links are checked; a bare mail address gains the "mailto:" prefix before
    // opening.
    if (*c.link != 0) {
      EXPECT_EQ(LinkAddress(m.link), c.opens);
      EXPECT_TRUE(IsOpenableAddress(LinkAddress(m.link)));
    }
  }
}

// Only http, https and mailto addresses pass, with the scheme matched without regard to case; a
// bare scheme, mailto without "@", an embedded newline and the empty string are all refused.
TEST(LinkLine, OnlyWebAndMailAddressesMayBeOpened) {
  struct Case {
    const char* address;
    bool openable;
  } cases[] = {
      {"http://a.example/x", true},       {"HTTPS://a.example", true},     {"mailto:me@a.example", true},
      {"file:///etc/passwd", false},      {"javascript:alert(1)", false},  {"/usr/bin/xterm", false},
      {"http://", false},                 {"mailto:nobody", false},        {"http://a.example/\nfile:x", false},
      {"smb://host/share", false},        {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOpenableAddress(c.address), c.openable) << c.address;
  // An "@" with a ":" is not turned into a mail address.
  EXPECT_EQ(LinkAddress("file:me@host"), "file:me@host");
  EXPECT_FALSE(IsOpenableAddress(LinkAddress("file:me@host")));
}

TEST(LinkLine, LongTextIsCutWithoutSplittingACharacter) {
  // 523 single-byte characters plus a two-byte character crossing the 524-byte limit: the whole
  // character is dropped, leaving 523 bytes rather than a split one.
  std::string text(523, 'a');
  text += "\xC3\xA9";  // a two-byte character across the 524-byte limit
  const MessageText m = SplitLinkLine(text);
  EXPECT_EQ(m.text.size(), 523u);
  // A three-byte character cut at 2 bytes vanishes entirely, while a limit equal to the length
  // keeps everything.
  EXPECT_EQ(CutUtf8("\xE2\x82\xAC", 2), "");
  EXPECT_EQ(CutUtf8("ab\xE2\x82\xAC", 5), "ab\xE2\x82\xAC");
}

TEST(ScrollMath, ThumbFollowsPositionAndDrag) {
  // Travel is track minus thumb: 100 - 20 = 80, and it is never negative.
  const int travel = ScrollerTravel(100, 20);
  EXPECT_EQ(travel, 80);
  // The expected values fit position * travel / 10000 with the position held to 0 to 10000: 5000 *
  // 80 / 10000 = 40.
  EXPECT_EQ(ThumbOffset(5000, travel), 40);
  EXPECT_EQ(ThumbOffset(20000, travel), 80);  // above 10000 counts as 10000
  EXPECT_EQ(ThumbOffset(-5, travel), 0);
  // The inverse fits (60 - 20) * 10000 / 80 = 5000, held to 0 to 10000; zero travel returns 0
  // instead of dividing.
  EXPECT_EQ(DragPosition(60, 20, travel), 5000);
  EXPECT_EQ(DragPosition(0, 20, travel), 0);
  EXPECT_EQ(DragPosition(500, 20, travel), 10000);
  // A thumb as tall as its track has no travel: no division by zero.
  EXPECT_EQ(ScrollerTravel(20, 30), 0);
  EXPECT_EQ(ThumbOffset(5000, 0), 0);
  EXPECT_EQ(DragPosition(50, 0, 0), 0);
}

TEST(ScrollMath, PopupHeightIsCappedAndScrollerShownOnlyWhenNeeded) {
  struct Case {
    int itemHeight, count, height;
    bool scroller;
  } cases[] = {
      {17, 20, 170, true}, {17, 5, 85, false}, {17, 10, 170, false},  // exactly full: all items fit
      {17, 11, 170, true}, {16, 20, 160, true}, {0, 20, 0, false},    {17, 0, 0, false},
      {200, 3, 0, true},  // taller than the cap: no whole item fits
  };
  // The list height is the whole items that fit under a 170-pixel cap: 20 items of 16 give 10 * 16
  // = 160, and 10 items of 17 fill 170 exactly with no scroller.
  for (const Case& c : cases) {
    const PopupGeometry g = PopupListGeometry(c.itemHeight, c.count);
    EXPECT_EQ(g.listHeight, c.height) << c.itemHeight << "x" << c.count;
    EXPECT_EQ(g.scroller, c.scroller) << c.itemHeight << "x" << c.count;
  }
}

// The expected values fit top * 10000 / (count - visible): 5 * 10000 / (20 - 10) = 5000; with no
// overflow the position is 0.
TEST(ScrollMath, ListAndTextCouplings) {
  EXPECT_EQ(ListScrollerPosition(5, 20, 10), 5000);
  EXPECT_EQ(ListScrollerPosition(0, 20, 10), 0);
  EXPECT_EQ(ListScrollerPosition(3, 8, 10), 0);  // everything fits
  // The inverse gives 5000 * 10 / 10000 = 5, and 0 when everything fits.
  EXPECT_EQ(ListTopForPosition(5000, 20, 10), 5);
  EXPECT_EQ(ListTopForPosition(10000, 20, 10), 10);
  EXPECT_EQ(ListTopForPosition(5000, 5, 10), 0);
  EXPECT_EQ(VisibleItems(170, 17), 10);
  EXPECT_EQ(VisibleItems(170, 0), 0);
  // The results fit division by 120 truncated toward zero: -240 gives -2, -60 gives 0, 360 gives
  // 3.
  EXPECT_EQ(WheelLines(-240), -2);
  EXPECT_EQ(WheelLines(-60), 0);
  EXPECT_EQ(WheelLines(360), 3);
  // 30 lines, 10 visible, position 5000: lines 10 to 19 are shown.
  EXPECT_EQ(TextLinesForPosition(5000, 30, 10), 10);
  EXPECT_EQ(TextScrollerPosition(10, 30, 10), 5000);
  // A first line past the last full page (25 > 30 - 10) is held to position 10000.
  EXPECT_EQ(TextScrollerPosition(25, 30, 10), 10000);
  EXPECT_EQ(TextScrollerPosition(3, 5, 10), 0);
  EXPECT_EQ(TextLinesForPosition(5000, 5, 10), 0);
}

// Matching uses the first character after the tab, ignoring case, searching forward from the item
// after the current one and wrapping.
TEST(ScrollMath, LetterSearchFindsNextInitialAndWraps) {
  const std::vector<std::string> countries = {"+1\tCanada", "+46\tSweden", "+41\tSwitzerland", "+34\tSpain",
                                              "+381\tSerbia", "+44\tUnited Kingdom"};
  EXPECT_EQ(FindItemByInitial(countries, 1, 'S'), 2);
  EXPECT_EQ(FindItemByInitial(countries, 2, 's'), 3);
  // From Serbia at index 4 the search passes index 5 and wraps around to Sweden at index 1.
  EXPECT_EQ(FindItemByInitial(countries, 4, 'S'), 1);   // wraps to the first
  EXPECT_EQ(FindItemByInitial(countries, 1, 'Q'), -1);  // nobody starts with Q
  // A negative start, entries without a tab, and a digit that only appears before the tab all give
  // -1.
  EXPECT_EQ(FindItemByInitial(countries, -1, 'S'), -1);
  EXPECT_EQ(FindItemByInitial({"Sweden", "Spain"}, 0, 'S'), -1);  // no tab: nothing
  EXPECT_EQ(FindItemByInitial(countries, 0, '1'), -1);
}

// At half level the lower half of both the bitmap and the target is used: rows 20 to 40 of the
// 40-row bitmap go to rows 140 to 180 of the 80-row target.
TEST(PaintMath, BarAtHalfShowsLowerHalf) {
  BarBlit blit;
  ASSERT_TRUE(VBarBlit(5000, 10, 40, {0, 100, 20, 180}, &blit));
  EXPECT_EQ(blit.source, (SkinRect{0, 20, 10, 40}));
  EXPECT_EQ(blit.target, (SkinRect{0, 140, 20, 180}));
  // The horizontal bar fills from the left: half of the 40-pixel bitmap width goes to half of the
  // 100-pixel target.
  ASSERT_TRUE(HBarBlit(5000, 40, 10, {0, 0, 100, 10}, &blit));
  EXPECT_EQ(blit.source, (SkinRect{0, 0, 20, 10}));
  EXPECT_EQ(blit.target, (SkinRect{0, 0, 50, 10}));
  // Levels outside the scale never reach past the bitmap.
  ASSERT_TRUE(VBarBlit(25000, 10, 40, {0, 0, 20, 80}, &blit));
  EXPECT_EQ(blit.source, (SkinRect{0, 0, 10, 40}));
  EXPECT_FALSE(VBarBlit(-3, 10, 40, {0, 0, 20, 80}, &blit));
  EXPECT_FALSE(VBarBlit(5000, 0, 0, {0, 0, 20, 80}, &blit));
}

// Level 0 draws no band; at 5000 in a 100-pixel bar the band is rows 48 to 53, and at 10000 it
// starts at the top.
TEST(PaintMath, MarkerBandStaysInsideTheBar) {
  SkinRect band;
  EXPECT_FALSE(MarkerBand(0, {0, 0, 10, 100}, &band));
  ASSERT_TRUE(MarkerBand(5000, {0, 0, 10, 100}, &band));
  EXPECT_EQ(band, (SkinRect{0, 48, 10, 53}));
  ASSERT_TRUE(MarkerBand(10000, {0, 0, 10, 100}, &band));
  EXPECT_EQ(band.top, 0);
  // In a bar only 3 pixels high the band is clipped to the whole bar.
  ASSERT_TRUE(MarkerBand(1, {0, 0, 10, 3}, &band));
  EXPECT_EQ(band, (SkinRect{0, 0, 10, 3}));
}

TEST(PaintMath, ClockHandsPointAtTheTime) {
  const SkinRect r{0, 0, 60, 60};  // minute hand 22, hour hand 12
  struct Case {
    int h, m, mx, my, hx, hy;
  } cases[] = {
      {3, 0, 30, 8, 42, 30},     // minute up, hour right
      {6, 30, 30, 52, 27, 42},   // minute down, hour just past six
      {9, 45, 8, 30, 19, 25},    // minute left, hour near ten
  };
  // The centre is at (30, 30) and the expected ends round to the nearest pixel: at 9:45 the hour
  // hand is at 292.5 degrees, giving x = 30 - 11.09 ≈ 19 and y = 30 - 4.59 ≈ 25.
  for (const Case& c : cases) {
    const ClockHands hands = AnalogClockHands(c.h, c.m, r);
    EXPECT_EQ(hands.centerX, 30);
    EXPECT_EQ(hands.minuteX, c.mx) << c.h << ":" << c.m;
    EXPECT_EQ(hands.minuteY, c.my) << c.h << ":" << c.m;
    EXPECT_EQ(hands.hourX, c.hx) << c.h << ":" << c.m;
    EXPECT_EQ(hands.hourY, c.hy) << c.h << ":" << c.m;
  }
}

// Small text keeps the 300-pixel minimum width; the expected height of 110 comes from the
// function's own minima.
TEST(PaintMath, MessageBoxSizeKeepsMinimaAndLimits) {
  MessageBoxSizeInput in;
  in.textRect = {10, 10, -10, -40};
  in.minWidth = 300;
  in.designHeight = 83;
  in.screenWidth = 1024;
  in.screenHeight = 768;
  in.textWidth = 50;
  in.textHeight = 15;
  MessageBoxSize s = MessageBoxLayout(in);
  EXPECT_EQ(s.width, 300);
  EXPECT_EQ(s.height, 110);
  // Oversized text is capped at 800 by 500 for a 1024 by 768 screen, and the outer size adds the
  // text rect margins: 800 + 10 + 10 = 820 and 500 + 10 + 40 = 550.
  in.textWidth = 2000;
  in.textHeight = 2000;
  in.hasLink = true;
  s = MessageBoxLayout(in);
  EXPECT_EQ(s.textWidth, 800);
  EXPECT_EQ(s.textHeight, 500);
  EXPECT_EQ(s.width, 820);
  EXPECT_EQ(s.height, 550);
  // A narrower screen lowers the width cap, to 500 at 600 pixels.
  in.screenWidth = 600;
  EXPECT_EQ(MessageBoxLayout(in).textWidth, 500);
  in.textWidth = 100;
  in.textHeight = 20;
  EXPECT_EQ(MessageBoxLayout(in).textHeight, 60);  // a link line adds 40
}

TEST(PaintMath, TooltipStaysInsideTheWorkArea) {
  // A tooltip that fits keeps its left edge; one that would pass the work area's right edge is
  // moved left by the amount the test spells out.
  EXPECT_EQ(TooltipLeft(100, 50, 1000), 100);
  EXPECT_EQ(TooltipLeft(990, 50, 1000), 1000 - 4 - 43);
}

// Only one open dialog per section number is allowed, and 57 is counted apart from 25 even though
// they are 32 apart.
TEST(DialogRegistry, OneDialogPerSectionWithoutAliasing) {
  EXPECT_TRUE(ClaimDialogSection(25));
  EXPECT_FALSE(ClaimDialogSection(25));
  // Sections 32 apart are different dialogs.
  EXPECT_TRUE(ClaimDialogSection(57));
  // Releasing frees the section for a new claim; the test releases both at the end so neither
  // stays open.
  ReleaseDialogSection(25);
  EXPECT_TRUE(ClaimDialogSection(25));
  ReleaseDialogSection(25);
  ReleaseDialogSection(57);
  EXPECT_FALSE(IsDialogSectionOpen(57));
}

}  // namespace
