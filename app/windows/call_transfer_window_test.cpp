// Call transfer from the desktop program with three real engines on the
// reference service: alice talks to bob, chooses carol in the transfer
// window, and bob and carol end up talking to each other without her.

#include "app/windows/call_transfer_window.h"

#include <QLineEdit>
#include <QTest>

#include "app/windows/desktop_test_util.h"
#include "engine/call_control.h"
#include "engine/call_slot.h"
#include "engine/conference.h"
#include "engine/phone.h"
#include "engine/reliable_send.h"

namespace {

// The party's calls with the other party's number, connected.
bool TalksTo(Bob& party, const char* number) {
  // The check goes through the party's engine calls, counting only connected ones whose number
  // matches.
  for (const CallSlot& slot : party.client->phone().Calls()) {
    if (slot.connected && std::string(slot.number) == number) return true;
  }
  return false;
}

TEST(CallTransferTest, TheWindowTransfersTheLineToTheNumberChosen) {
  Service service;
  // Carol needs an account on the service so that she can log on and be called as the third party.
  service.store.Add("carol", "secret3", "2715550003", "Carol");
  Bob bob(service.Entry(), 2);
  Bob carol(service.Entry(), 2, nullptr, "carol secret3");
  Alice alice(service.Entry());
  alice.StartOnline();
  // Pressed before any call exists; the handler returns early when there are no voice lines.
  alice.Press(MAIN_TRANSFER);  // without a call nothing opens
  ASSERT_TRUE(alice.CallFromTheField(bob, "2715550002"));
  // The transfer puts the line on hold and fails at once while a reliable send is still busy, so
  // the test waits for it to finish.
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));

  std::unique_ptr<CallTransferWindow>* open = nullptr;
  // Installed again with `open`, so the test can reach the window the handler creates; with no
  // contacts the window has no address book.
  InstallCallTransfer(alice.main(), alice.phone(), nullptr, &open);
  alice.Press(MAIN_TRANSFER);
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(*open);
  CallTransferWindow& window = **open;
  ASSERT_TRUE(window.window().isVisible());
  auto* field = qobject_cast<QLineEdit*>(window.window().Child(CALLTRANSFER_NUMBER));
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "2715550003");
  // Typing goes through FormatNumberField, which rewrites the field into the number's written
  // form.
  EXPECT_EQ(field->text().toStdString(), "271-555-0003") << "the number takes its written form";
  MatchesReference(window.window(), "calltransfer_number");
  Alice::Click(window.window(), CALLTRANSFER_TRANSFER);
  EXPECT_TRUE(WaitUntil([&] { return window.progress() != TransferProgress::kChoosing; }));

  EXPECT_TRUE(carol.Saw("EV_CALLSTARTED"));
  // Up to 30 seconds, longer than kJoiningMs, because the call to carol, the hold and the join all
  // take place on the service.
  EXPECT_TRUE(WaitUntil([&] { return window.progress() == TransferProgress::kTransferred; }, 30000))
      << static_cast<int>(window.progress());
  // When the transfer succeeds, alice holds no calls at all: both her lines were released by the
  // join.
  EXPECT_EQ(alice.phone().slotCount(), 0);
  EXPECT_TRUE(WaitUntil([&] { return TalksTo(bob, "2715550003") && TalksTo(carol, "2715550002"); }));
  EXPECT_FALSE(window.window().isVisible()) << "the window goes once the transfer is done";
  // When bob hangs up, carol's call ends too, showing that the two are joined directly.
  bob.client->phone().calls().HangUp(nullptr, 0, BEARER_ALL);
  EXPECT_TRUE(WaitUntil([&] { return carol.client->phone().slotCount() == 0; }));
}

TEST(CallTransferTest, ANumberNobodyAnswersGivesTheLineBack) {
  Service service;
  Bob bob(service.Entry(), 2);
  Alice alice(service.Entry());
  alice.StartOnline();
  ASSERT_TRUE(alice.CallFromTheField(bob, "2715550002"));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  std::unique_ptr<CallTransferWindow>* open = nullptr;
  InstallCallTransfer(alice.main(), alice.phone(), nullptr, &open);
  alice.Press(MAIN_TRANSFER);
  ASSERT_TRUE(open != nullptr && *open);
  CallTransferWindow& window = **open;
  auto* field = qobject_cast<QLineEdit*>(window.window().Child(CALLTRANSFER_NUMBER));
  ASSERT_NE(field, nullptr);
  // This number belongs to nobody on the service, so the call to the third party never comes
  // through.
  QTest::keyClicks(field, "2715550099");  // nobody has this number
  window.Transfer();
  // A failed transfer sends the window back to kChoosing, and with no third call it takes the held
  // line back.
  EXPECT_TRUE(WaitUntil([&] { return window.progress() == TransferProgress::kChoosing; }, 30000));
  EXPECT_EQ(alice.phone().slotCount(), 1);
  // Bob is taken back.
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<CallSlot> calls = bob.client->phone().Calls();
    // holdState 0 on bob's single call means the hold was lifted again.
    return calls.size() == 1 && calls[0].holdState == 0;
  }));
  EXPECT_TRUE(field->isEnabled()) << "another number may be tried";
}

}  // namespace
