// The main window with calls on hold and keypad keys: digits typed during a
// call reach the peer as keypad keys, and the hold key puts every call on
// hold and takes them back. Real engines against the reference service.

#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "app/windows/desktop_test_util.h"
#include "app/windows/main_window.h"
#include "cli/console_client.h"
#include "engine/call_control.h"
#include "engine/call_hold.h"
#include "engine/events.h"
#include "engine/reliable_send.h"
#include "engine/phone.h"
#include "skin/widget_names.h"

namespace {

int HoldAtBob(Bob& bob) {
  const std::vector<CallSlot> calls = bob.client->phone().Calls();
  return calls.size() == 1 ? calls[0].holdState : -1;
}

std::string KeysAtBob(Bob& bob) {
  std::string keys;
  for (const std::string& line : bob.client->Lines()) {
    if (line.rfind("EV_KEYPADKEY ", 0) == 0) keys += line.substr(line.size() - 1);
  }
  return keys;
}

TEST(DesktopLinesTest, DigitsDuringACallAreKeysAndTheHoldKeyHoldsAndResumes) {
  Service service;
  Bob bob(service.Entry(), 2);
  Alice alice(service.Entry());
  alice.StartOnline();
  EXPECT_FALSE(alice.main().window().Widgets()[MAIN_HOLDALL].visible);
  for (int key : {MAIN_2, MAIN_7, MAIN_1, MAIN_5, MAIN_5, MAIN_5, MAIN_0, MAIN_0, MAIN_0, MAIN_2}) alice.Press(key);
  EXPECT_EQ(KeysAtBob(bob), "") << "no call yet: the digits only fill the field";
  alice.Press(MAIN_SEND);
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }));

  for (int key : {MAIN_1, MAIN_ASTERISK, MAIN_0, MAIN_HASH}) alice.Press(key);
  EXPECT_TRUE(WaitUntil([&] { return KeysAtBob(bob) == "1*0#"; })) << KeysAtBob(bob);

  ASSERT_TRUE(WaitUntil([&] { return alice.main().window().Widgets()[MAIN_HOLDALL].visible; }));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  alice.Press(MAIN_HOLDALL);
  EXPECT_TRUE(WaitUntil([&] { return HoldAtBob(bob) == kHeldByPeer; }));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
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
  EXPECT_TRUE(WaitUntil([&] { return HoldAtBob(bob) == kHeldByPeer; }));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  alice.Press(MAIN_HOLDALL);
  EXPECT_TRUE(WaitUntil([&] { return HoldAtBob(carol) == kHeldByPeer; }));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  EXPECT_EQ(alice.phone().hold().GetHoldState(alice.phone().Calls()[0].callId), kHeldHere);
  EXPECT_EQ(alice.phone().hold().GetHoldState(alice.phone().Calls()[1].callId), kHeldHere);

  alice.phone().calls().HangUp(nullptr, 0, BEARER_ALL);
  EXPECT_TRUE(bob.Saw("EV_CALLENDED"));
  EXPECT_TRUE(carol.Saw("EV_CALLENDED"));
}

}  // namespace
