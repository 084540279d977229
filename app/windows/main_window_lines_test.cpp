// The main window with calls on hold and keypad keys: digits typed during a
// call reach the peer as keypad keys, and the hold key puts every call on
// hold and takes them back. Real engines against the reference service.

#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "app/windows/desktop_test_util.h"
#include "app/windows/main_window.h"
#include "app/windows/main_window_lines.h"
#include "cli/console_client.h"
#include "engine/call_control.h"
#include "engine/call_hold.h"
#include "engine/events.h"
#include "engine/reliable_send.h"
#include "engine/phone.h"
#include "skin/widget_names.h"

namespace {

// Gives the hold state of the party's only call, or -1 when it has none or several, so a wait for
// kHeldByPeer cannot pass before the call exists.
int HoldAtBob(Bob& bob) {
  const std::vector<CallSlot> calls = bob.client->phone().Calls();
  return calls.size() == 1 ? calls[0].holdState : -1;
}

// Named for any party: the tests pass both bob and carol through it.
int HoldAt(Bob& party) { return HoldAtBob(party); }

// A point on a row of the parties list: on its hold light, or on its text.
QPoint PartyRowPoint(Alice& alice, int row, bool onLight) {
  const QRect parties = alice.main().window().WidgetRect(MAIN_PARTIES);
  // Middle of the row, e.g. row 1 lands at top + 15 + 7 = top + 22.
  const int y = parties.top() + row * CallLines::kRowHeight + CallLines::kRowHeight / 2;
  // On the light: left + 2 + 5, the light's middle; otherwise the area's centre, clear of the
  // light.
  return QPoint(onLight ? parties.left() + 2 + CallLines::kLightSize / 2 : parties.center().x(), y);
}

void ClickParty(Alice& alice, int row, bool onLight) {
  QTest::mouseClick(&alice.main().window(), Qt::LeftButton, Qt::NoModifier, PartyRowPoint(alice, row, onLight));
  // Lets the window handle the click (selection or hold request) before the test looks at the
  // result.
  QCoreApplication::processEvents();
}

bool Delivered(Alice& alice) {
  // Waits until nothing is pending in the reliable sender, so the next hold or key is not queued
  // behind the last one.
  return WaitUntil([&] { return !alice.phone().reliableSend().busy(); });
}

std::string KeysAtBob(Bob& bob) {
  std::string keys;
  for (const std::string& line : bob.client->Lines()) {
    // A prefix test; keeps each event's last character, so keys arrive in order as a string such
    // as "1*0#".
    if (line.rfind("EV_KEYPADKEY ", 0) == 0) keys += line.substr(line.size() - 1);
  }
  return keys;
}

TEST(DesktopLinesTest, DigitsDuringACallAreKeysAndTheHoldKeyHoldsAndResumes) {
  Service service;
  Bob bob(service.Entry(), 2);
  Alice alice(service.Entry());
  alice.StartOnline();
  // Hold All is hidden while there is no call.
  EXPECT_FALSE(alice.main().window().Widgets()[MAIN_HOLDALL].visible);
  for (int key : {MAIN_2, MAIN_7, MAIN_1, MAIN_5, MAIN_5, MAIN_5, MAIN_0, MAIN_0, MAIN_0, MAIN_2}) alice.Press(key);
  // Digits typed before a call only fill the number field.
  EXPECT_EQ(KeysAtBob(bob), "") << "no call yet: the digits only fill the field";
  alice.Press(MAIN_SEND);
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }));

  // During a call the same keys go to the peer as keypad keys.
  for (int key : {MAIN_1, MAIN_ASTERISK, MAIN_0, MAIN_HASH}) alice.Press(key);
  EXPECT_TRUE(WaitUntil([&] { return KeysAtBob(bob) == "1*0#"; })) << KeysAtBob(bob);

  ASSERT_TRUE(WaitUntil([&] { return alice.main().window().Widgets()[MAIN_HOLDALL].visible; }));
  // The keys must be delivered before the hold, or the hold request would wait behind them.
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  alice.Press(MAIN_HOLDALL);
  EXPECT_TRUE(WaitUntil([&] { return HoldAtBob(bob) == kHeldByPeer; }));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  // A second press of Hold All takes the call back, and the peer sees itself resumed.
  alice.Press(MAIN_HOLDALL);
  EXPECT_TRUE(bob.Saw("EV_RESUMED"));
  EXPECT_EQ(HoldAtBob(bob), 0);

  alice.Press(MAIN_END);
  ASSERT_TRUE(bob.Saw("EV_CALLENDED"));
}

TEST(DesktopLinesTest, TwoHeldLines) {
  Service service;
  service.store.Add("carol", "secret3", "2715550003", "Carol");
  Bob bob(service.Entry(), 2);
  Bob carol(service.Entry(), 2, nullptr, "carol secret3");
  Alice alice(service.Entry());
  alice.StartOnline();
  ASSERT_TRUE(alice.CallFromTheField(bob, "2715550002"));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  // Dialling during a call holds it first.
  alice.main().FillNumber("2715550003");
  alice.Press(MAIN_SEND);
  ASSERT_TRUE(carol.Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 2; }));
  // The second dial has put bob's call on hold before carol's call starts.
  EXPECT_TRUE(WaitUntil([&] { return HoldAtBob(bob) == kHeldByPeer; }));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  // With bob already held, Hold All holds carol too; both calls then read kHeldHere at alice.
  alice.Press(MAIN_HOLDALL);
  EXPECT_TRUE(WaitUntil([&] { return HoldAtBob(carol) == kHeldByPeer; }));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  EXPECT_EQ(alice.phone().hold().GetHoldState(alice.phone().Calls()[0].callId), kHeldHere);
  EXPECT_EQ(alice.phone().hold().GetHoldState(alice.phone().Calls()[1].callId), kHeldHere);

  // A null call and zero with BEARER_ALL releases every line at once.
  alice.phone().calls().HangUp(nullptr, 0, BEARER_ALL);
  EXPECT_TRUE(bob.Saw("EV_CALLENDED"));
  EXPECT_TRUE(carol.Saw("EV_CALLENDED"));
}

TEST(DesktopLinesTest, PartiesListShowsTheLinesAndItsControlsHoldSwapAndEnd) {
  Service service;
  service.store.Add("carol", "secret3", "2715550003", "Carol");
  Bob bob(service.Entry(), 2);
  Bob carol(service.Entry(), 2, nullptr, "carol secret3");
  Alice alice(service.Entry());
  alice.StartOnline();
  ASSERT_TRUE(alice.CallFromTheField(bob, "2715550002"));
  // A single talking call keeps the list hidden.
  EXPECT_FALSE(alice.main().lines().Shown()) << "one talking call keeps the plain display";
  ASSERT_TRUE(Delivered(alice));
  alice.main().FillNumber("2715550003");
  alice.Press(MAIN_SEND);
  ASSERT_TRUE(carol.Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.main().lines().lines().size() == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return HoldAt(bob) == kHeldByPeer; }));
  ASSERT_TRUE(Delivered(alice));
  // The copy below is taken only after row 0 shows bob held, so the expected texts and lights are
  // settled.
  ASSERT_TRUE(WaitUntil([&] { return alice.main().lines().lines()[0].held; }));
  const std::vector<PartyLine> lines = alice.main().lines().lines();
  EXPECT_TRUE(alice.main().lines().Shown());
  EXPECT_EQ(lines[0].who, "Bob");
  EXPECT_EQ(lines[0].state, "on hold");
  EXPECT_EQ(lines[0].light, MAIN_YELLOWSTATUS);
  EXPECT_EQ(lines[1].who, "Carol");
  EXPECT_EQ(lines[1].state, "talking");
  EXPECT_EQ(lines[1].light, MAIN_GREENSTATUS);

  // Swap: choose bob's line and press Send with an empty field; carol
  // waits on hold and bob talks again.
  ClickParty(alice, 0, false);
  // A click on the text selects the row without touching its hold.
  EXPECT_EQ(alice.main().lines().selected(), 0);
  alice.Press(MAIN_SEND);
  // Send with an empty field and a selected held line swaps: carol is held and bob talks.
  EXPECT_TRUE(WaitUntil([&] { return HoldAt(carol) == kHeldByPeer && HoldAt(bob) == 0; }));
  ASSERT_TRUE(Delivered(alice));
  EXPECT_TRUE(bob.Saw("EV_RESUMED"));
  EXPECT_EQ(alice.phone().hold().GetHoldState(alice.phone().Calls()[0].callId), 0);
  EXPECT_EQ(alice.phone().hold().GetHoldState(alice.phone().Calls()[1].callId), kHeldHere);

  // A line's light holds it and takes it back.
  ClickParty(alice, 0, true);
  EXPECT_TRUE(WaitUntil([&] { return HoldAt(bob) == kHeldByPeer; }));
  ASSERT_TRUE(Delivered(alice));
  EXPECT_EQ(alice.main().lines().selected(), 0) << "a light leaves the selection alone";
  ASSERT_TRUE(WaitUntil([&] { return alice.main().lines().lines()[0].held && alice.main().lines().lines()[1].held; }));
  // The window repaints before its picture is compared with the reference.
  alice.main().window().update();
  MatchesReference(alice.main().window(), "main_hold_two_lines");

  // Carol's light takes her line back off hold.
  ClickParty(alice, 1, true);
  EXPECT_TRUE(WaitUntil([&] { return HoldAt(carol) == 0; }));
  ASSERT_TRUE(Delivered(alice));

  // End with a chosen party ends that line only.
  ClickParty(alice, 1, false);
  EXPECT_EQ(alice.main().lines().selected(), 1);
  // End with a selected line releases only that line.
  alice.Press(MAIN_END);
  EXPECT_TRUE(carol.Saw("EV_CALLENDED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }));
  // The selection goes with the ended line instead of moving to the row that takes its place.
  EXPECT_EQ(alice.main().lines().selected(), -1);
  // The last line left all held is taken back by the engine itself.
  EXPECT_TRUE(WaitUntil([&] { return HoldAt(bob) == 0; }));
  // With one line left and nothing selected, End releases bob's call.
  alice.Press(MAIN_END);
  EXPECT_TRUE(bob.Saw("EV_CALLENDED"));
}

}  // namespace
