/*
 * Exercises short-message handling end to end: TextClient runs a real phone with its log and event
 * queue, and ScriptPeer plays a scripted remote side that reads what the phone sends and answers
 * with hand-built messages. SmsSetupMessage and Receipt build the raw incoming set-up and set-up
 * reply a peer sends, and StoredMessage and StoredCount read the LOG_SMS lines back from a
 * client's log. The tests check delivery and refusal outcomes, message ids across repeats and
 * redirects, the ten-second duplicate window, missed-call notice texts, notices after unanswered
 * calls, and withheld receipts while six voice slots are up.
 */
#include "engine/short_messages.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/text_services_test_util.h"

namespace {

using text_test::Received;
using text_test::ScriptPeer;
using text_test::TextClient;

// Serves both as the missed-call time put into set-ups and as the manual log clock's start, so the
// notice texts below render one fixed local time.
constexpr uint32_t kLogStart = 1800000000;  // 15 January 2027, 08:00:00 UTC

// Fields of an incoming short-message set-up; SmsSetupMessage leaves out the element of each field
// that is zero or empty.
struct SmsSetup {
  uint32_t id = 0;  // 0: no IE_MSGID
  std::string text;
  // 0 leaves out IE_CODEPAGE.
  uint16_t codePage = 0;
  // 0 leaves out the missed-calls element, so missedBearer and missedTime matter only when this is
  // non-zero.
  uint8_t missedCount = 0;
  uint8_t missedBearer = 0;
  uint32_t missedTime = kLogStart;
  // The receiver echoes this in its receipt; the duplicate test checks it as 4242.
  uint32_t session = 4242;
};

// Optional elements go in before the session, and the called, calling and name texts are fixed, so
// every set-up built here comes from "1000009" named "carol", which the notice test checks as the
// sender.
SignalMessage SmsSetupMessage(const SmsSetup& s) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
  if (s.id != 0) m.AddU32(IE_MSGID, s.id);
  m.AddByte(IE_BEARER, BEARER_SMS);
  if (s.codePage != 0) m.AddU16(IE_CODEPAGE, s.codePage);
  if (s.missedCount != 0) m.AddMissedCalls(s.missedTime, s.missedCount, s.missedBearer);
  if (!s.text.empty()) m.AddText(IE_MESSAGE, s.text.c_str());
  m.AddU32(IE_SESSION, s.session);
  m.AddText(IE_CALLED, "1000002");
  m.AddText(IE_CALLING, "1000009");
  m.AddText(IE_NAME, "carol");
  return m;
}

// In these tests class 1 with cause 0 makes the sender raise EV_SMSSENT, class 0 with
// CAUSE_REFUSED raises EV_SMSREFUSED, and class 0 with CAUSE_REDIRECT plus an IE_PUBLICEP moves
// the set-up to that endpoint.
SignalMessage Receipt(uint8_t resultClass, uint8_t cause) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_SETUPREPLY);
  m.AddByte(IE_BEARER, BEARER_SMS);
  m.AddByte2(IE_RESULT, resultClass, cause);
  m.AddText(IE_CALLING, "1000002");
  m.AddText(IE_NAME, "bob");
  return m;
}

// The stored message of the only short-message line of the log.
ShortMessage StoredMessage(TextClient& client, uint32_t* flags) {
  ShortMessage message;
  // Counting the matches makes the test fail when there is no LOG_SMS line or more than one; with
  // none, a default message is returned and *flags is left untouched.
  int found = 0;
  for (const LogLine& line : client.Lines()) {
    if (LogEntryType(line.flags) != LOG_SMS) continue;
    ++found;
    *flags = line.flags;
    EXPECT_EQ(client.log.FindShortMessage(line, &message), 0);
  }
  EXPECT_EQ(found, 1);
  return message;
}

int StoredCount(TextClient& client) {
  int n = 0;
  // The comparison adds 0 or 1 for each line.
  for (const LogLine& line : client.Lines()) n += LogEntryType(line.flags) == LOG_SMS;
  return n;
}

TEST(ShortMessagesTest, DeliveredMessageIsStoredOnBothSides) {
  TextClient alice("1000001"), bob("1000002");
  alice.Open();
  bob.Open();
  // The text and code page 1251 are sent inline with the SMS bearer; 0 means the call was started.
  ASSERT_EQ(alice.phone.calls().StartCall(bob.Address(), "", BEARER_SMS, "Hello there", 1251, 0), 0);
  ASSERT_TRUE(bob.events.WaitFor(EV_SMSRECEIVED));
  const ReceivedShortMessage last = bob.sms.lastReceived();
  EXPECT_EQ(last.number, "1000001");
  EXPECT_EQ(last.name, "user1000001");
  EXPECT_EQ(last.text, "Hello there");
  EXPECT_EQ(last.codePage, 1251);

  auto sent = alice.events.WaitFor(EV_SMSSENT);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->value, 0);  // delivered, not kept by the server
  ASSERT_TRUE(alice.WaitState(SETUP_IDLE));
  EXPECT_EQ(alice.events.Count(EV_SMSNOTSENT), 0);
  // No call slot is left once the message has been answered.
  EXPECT_EQ(alice.phone.slotCount(), 0);

  uint32_t flags = 0;
  ShortMessage out = StoredMessage(alice, &flags);
  // The sender's line carries kStoredDelivered together with the LOG_SMS type bits and nothing
  // else.
  EXPECT_EQ(flags, ShortMessages::kStoredDelivered | LogTypeFlags(LOG_SMS));
  EXPECT_EQ(out.text, "Hello there");
  EXPECT_EQ(out.codePage, 1251);
  EXPECT_EQ(out.number, "1000002");

  ShortMessage in = StoredMessage(bob, &flags);
  // The receiver stores the same text under kStoredReceived, with the sender's number and name.
  EXPECT_EQ(flags, ShortMessages::kStoredReceived | LogTypeFlags(LOG_SMS));
  EXPECT_EQ(in.text, "Hello there");
  EXPECT_EQ(in.codePage, 1251);
  EXPECT_EQ(in.number, "1000001");
  EXPECT_EQ(in.kName, "user1000001");
}

TEST(ShortMessagesTest, MessageThatFindsNoPeerIsStoredAsNotSent) {
  TextClient alice("1000001");
  alice.Open();
  // The test expects no peer to answer this direct address, so the send ends in EV_SMSNOTSENT and
  // the text is still kept, flagged kStoredNotSent.
  ASSERT_EQ(alice.phone.calls().StartCall("ipaddr:0.0.0.0:5", "", BEARER_SMS, "lost", 1250, 0), 0);
  ASSERT_TRUE(alice.events.WaitFor(EV_SMSNOTSENT));
  ASSERT_TRUE(alice.WaitState(SETUP_IDLE));
  uint32_t flags = 0;
  ShortMessage out = StoredMessage(alice, &flags);
  EXPECT_EQ(flags, ShortMessages::kStoredNotSent | LogTypeFlags(LOG_SMS));
  EXPECT_EQ(out.text, "lost");
  EXPECT_EQ(out.codePage, 1250);
}

// Waits for call control to keep a short message's own text when the
// refusal carries none (it puts the refusal's IE_TEXT32 in its place now).
TEST(ShortMessagesTest, RefusedMessageIsStoredAsNotSent) {
  TextClient alice("1000001");
  alice.phone.settings.clir = 1;  // a short message names its sender all the same
  alice.Open();
  // A scripted peer on a loopback port lets the test read alice's set-up and answer it by hand.
  ScriptPeer peer;
  ASSERT_EQ(alice.phone.calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(peer.port()), "", BEARER_SMS,
                                          "Are you there?", 1252, 0),
            0);
  auto setup = peer.Next(MSG_SETUP);
  ASSERT_TRUE(setup);
  const ParsedMessage& p = setup->parsed;
  EXPECT_EQ(p.bearer, BEARER_SMS);
  // A set-up started through StartCall carries a message id.
  EXPECT_TRUE(p.idPresent);
  EXPECT_EQ(p.codePage, 1252);
  EXPECT_EQ(p.missedCount, 0);
  EXPECT_STREQ(p.texts[TEXT_MESSAGE], "Are you there?");
  // Calling number and name are present although clir is set on this client.
  EXPECT_STREQ(p.texts[TEXT_CALLING], "1000001");
  EXPECT_STREQ(p.texts[TEXT_NAME], "user1000001");

  // Result class 0 with CAUSE_REFUSED is a refusal, not a delivery.
  peer.Send(alice.phone.port(), Receipt(0, CAUSE_REFUSED));
  ASSERT_TRUE(alice.events.WaitFor(EV_SMSREFUSED));
  ASSERT_TRUE(alice.WaitState(SETUP_IDLE));
  EXPECT_EQ(alice.events.Count(EV_SMSSENT), 0);
  uint32_t flags = 0;
  ShortMessage out = StoredMessage(alice, &flags);
  EXPECT_EQ(flags, ShortMessages::kStoredNotSent | LogTypeFlags(LOG_SMS));
  EXPECT_EQ(out.text, "Are you there?");
}

TEST(ShortMessagesTest, OneSetUpKeepsItsMessageIdThroughRepeatsAndRedirects) {
  TextClient alice("1000001");
  alice.Open();
  ScriptPeer first, second;
  ASSERT_EQ(alice.phone.calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(first.port()), "", BEARER_SMS, "one",
                                          1252, 0),
            0);
  auto a = first.Next(MSG_SETUP);
  auto b = first.Next(MSG_SETUP);  // the repeat one second later
  ASSERT_TRUE(a && b);
  const uint32_t id = a->parsed.id;
  EXPECT_EQ(b->parsed.id, id);

  SignalMessage redirect = Receipt(0, CAUSE_REDIRECT);
  // The redirect names the second peer through IE_PUBLICEP, with address and port in network byte
  // order.
  redirect.AddEndpoint(IE_PUBLICEP, htonl(INADDR_LOOPBACK), htons(second.port()));
  first.Send(alice.phone.port(), redirect);
  auto moved = second.Next(MSG_SETUP);
  ASSERT_TRUE(moved);
  // The set-up sent to the redirect target reuses the id of the first attempt.
  EXPECT_EQ(moved->parsed.id, id);
  second.Send(alice.phone.port(), Receipt(1, 0));
  ASSERT_TRUE(alice.events.WaitFor(EV_SMSSENT));
  ASSERT_TRUE(alice.WaitState(SETUP_IDLE));

  ASSERT_EQ(alice.phone.calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(second.port()), "", BEARER_SMS, "two",
                                          1252, 0),
            0);
  auto next = second.Next(MSG_SETUP);
  ASSERT_TRUE(next);
  // The next new message takes the following id, so ids count up per message, not per set-up sent.
  EXPECT_EQ(next->parsed.id, id + 1);
  // The second peer never answers "two", so the set-up is cancelled to end the test cleanly.
  alice.phone.calls().CancelSetup();
}

TEST(ShortMessagesTest, RepeatWithinTenSecondsIsStoredOnceAndAlwaysAnswered) {
  // A manual clock lets Advance place each step exactly inside or outside the ten-second window.
  ManualTickClock clock;
  TextClient bob("1000002", clock);
  bob.Open();
  ScriptPeer peer, other;
  struct Step {
    ScriptPeer* from;
    uint32_t id;
    uint32_t advanceMs;  // before sending
    bool stored;
  };
  // Worked times for id 77 from peer: stored at 0 ms, a repeat at 9999 ms, then new again at 10000
  // ms from the first, so a repeat does not restart the window.
  const Step steps[] = {
      {&peer, 77, 0, true},
      {&peer, 77, 9999, false},  // a repeat
      {&peer, 77, 1, true},      // 10 s after the first: new (repeats do not prolong the window)
      {&peer, 78, 0, true},
      {&other, 78, 0, true},  // the same id from another sender
      {&other, 0, 0, true},   // without an id nothing is a repeat
      {&other, 0, 0, true},
  };
  int stored = 0;
  for (const Step& step : steps) {
    clock.Advance(step.advanceMs);
    step.from->Send(bob.phone.port(), SmsSetupMessage({step.id, "hi", 1252}));
    auto receipt = step.from->Next(MSG_SETUPREPLY);
    ASSERT_TRUE(receipt) << step.id;
    const ParsedMessage& r = receipt->parsed;
    // Each set-up, stored or repeated, is answered with class 1 and echoes the id, session and the
    // receiver's own number.
    EXPECT_EQ(r.result[RESULT_CLASS], 1);
    EXPECT_EQ(r.bearer, BEARER_SMS);
    // idPresent is 1 only when the set-up carried an id.
    EXPECT_EQ(r.idPresent, step.id != 0 ? 1 : 0);
    EXPECT_EQ(r.id, step.id);
    EXPECT_EQ(r.session, 4242u);
    EXPECT_STREQ(r.texts[TEXT_CALLING], "1000002");
    stored += step.stored ? 1 : 0;
    // Gives bob time to raise EV_SMSRECEIVED before the count is checked.
    SleepMs(30);
    EXPECT_EQ(bob.events.Count(EV_SMSRECEIVED), stored) << step.id;
  }
  EXPECT_EQ(StoredCount(bob), stored);
}

TEST(ShortMessagesTest, NoticeTextsAreFilledInOrder) {
  ManualLogClock clock(kLogStart);
  MissedCallTexts english;
  MissedCallTexts custom;
  // The expected text below shows the rules: "%%" becomes "%", the first %s gets the time, the
  // second the bearer name, a third %s with no argument left becomes empty, and %n stays as
  // written.
  custom.oneMissedCall = "100%% %s / %s / %s %n";
  // %d takes the count, while %x is not a known placeholder and stays as written.
  custom.moreMissedCalls = "%d x %x";
  // A clock whose ToLocal fails makes the whole notice empty, as the case below expects.
  struct FailingClock final : LogClock {
    uint32_t Now() const override { return 0; }
    bool ToLocal(uint32_t, CivilTime*) const override { return false; }
  } failing;
  struct Case {
    const MissedCallTexts* texts;
    int count;
    int bearer;
    const LogClock* clock;
    std::string expected;
  };
  // BEARER_CONFERENCE and an undefined bearer value both fall back to "Unknown".
  const Case cases[] = {
      {&english, 1, BEARER_VOICE, &clock, "I have called you on 01/15/27 08:00:00 (Voice)."},
      {&english, 3, BEARER_VOICE, &clock, "I have called you 3 times. Last call was on 01/15/27 08:00:00 (Voice)."},
      {&english, 1, BEARER_VIDEO, &clock, "I have called you on 01/15/27 08:00:00 (Video)."},
      {&english, 1, BEARER_CHAT, &clock, "I have called you on 01/15/27 08:00:00 (Chat)."},
      {&english, 1, BEARER_FILE, &clock, "I have called you on 01/15/27 08:00:00 (File)."},
      {&english, 1, BEARER_VIDEOMSG, &clock, "I have called you on 01/15/27 08:00:00 (Video message)."},
      {&english, 1, BEARER_CONFERENCE, &clock, "I have called you on 01/15/27 08:00:00 (Unknown)."},
      {&english, 1, 200, &clock, "I have called you on 01/15/27 08:00:00 (Unknown)."},
      {&english, 2, BEARER_VOICE, &failing, ""},
      // Placeholders beyond the arguments and unknown ones are not printf's.
      {&custom, 1, BEARER_SMS, &clock, "100% 01/15/27 08:00:00 / SMS /  %n"},
      {&custom, 5, BEARER_SMS, &clock, "5 x %x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildMissedCallNotice(*c.texts, c.count, kLogStart, c.bearer, *c.clock), c.expected);
  }
}

TEST(ShortMessagesTest, ReceivedNoticeIsStoredWithTheTableText) {
  TextClient bob("1000002");
  bob.Open();
  ScriptPeer peer;
  struct Case {
    uint32_t id;
    const char* typedText;
    uint16_t typedCodePage;
    uint8_t missedCount;
    uint8_t missedBearer;
    std::string text;
    int codePage;
  };
  // The set-up is filled in the loop: GCC 12 at -O3 takes the strings of a
  // set-up nested in a table row for uninitialised.
  const Case cases[] = {
      {1, "", 0, 3, BEARER_VOICE, "I have called you 3 times. Last call was on 01/15/27 08:00:00 (Voice).", 1252},
      {2, "typed instead", 1251, 1, BEARER_VIDEO, "typed instead", 1251},
  };
  // Counts expected EV_SMSRECEIVED events, since WaitFor waits for a total count.
  int n = 0;
  for (const Case& c : cases) {
    SmsSetup setup;
    setup.id = c.id;
    setup.text = c.typedText;
    setup.codePage = c.typedCodePage;
    setup.missedCount = c.missedCount;
    setup.missedBearer = c.missedBearer;
    peer.Send(bob.phone.port(), SmsSetupMessage(setup));
    ASSERT_TRUE(peer.Next(MSG_SETUPREPLY));
    // The first case has no typed text, so the text is built from the English table with count 3
    // and code page 1252; the second has typed text, which wins along with its own code page 1251.
    ASSERT_TRUE(bob.events.WaitFor(EV_SMSRECEIVED, ++n));
    const ReceivedShortMessage last = bob.sms.lastReceived();
    EXPECT_EQ(last.text, c.text);
    EXPECT_EQ(last.codePage, c.codePage);
    EXPECT_EQ(last.number, "1000009");
    EXPECT_EQ(last.name, "carol");
  }
  uint32_t flags = 0;
  const auto lines = bob.Lines();
  // Both messages are stored, one line each.
  ASSERT_EQ(lines.size(), 2u);
  ShortMessage stored;
  ASSERT_EQ(bob.log.FindShortMessage(lines[0], &stored), 0);
  EXPECT_EQ(stored.text, cases[0].text);
  EXPECT_EQ(stored.codePage, 1252);
  flags = lines[0].flags;
  EXPECT_EQ(flags, ShortMessages::kStoredReceived | LogTypeFlags(LOG_SMS));

  // The application's language replaces the English texts.
  MissedCallTexts german;
  // Only the one-call text and the video name are replaced; the code page set here goes with the
  // built notice.
  german.oneMissedCall = "Ich habe dich am %s angerufen (%s).";
  german.video = "Bild";
  german.codePage = 1250;
  bob.sms.SetMissedCallTexts(german);
  // Id 3, no typed text, no code page, one missed video call; missedTime keeps its default of
  // kLogStart.
  peer.Send(bob.phone.port(), SmsSetupMessage({3, "", 0, 1, BEARER_VIDEO}));
  ASSERT_TRUE(peer.Next(MSG_SETUPREPLY));
  ASSERT_TRUE(bob.events.WaitFor(EV_SMSRECEIVED, 3));
  EXPECT_EQ(bob.sms.lastReceived().text, "Ich habe dich am 01/15/27 08:00:00 angerufen (Bild).");
  EXPECT_EQ(bob.sms.lastReceived().codePage, 1250);
}

TEST(ShortMessagesTest, UnansweredCallSendsTheNoticeOnceTheSetUpIsFree) {
  ManualTickClock clock;
  TextClient alice("1000001", clock);
  alice.Open();
  ScriptPeer silent;
  const std::string target = "ipaddr:127.0.0.1:" + std::to_string(silent.port());
  // Starts a voice call, reads five set-up repeats while moving the manual clock one second after
  // each, then waits for the next EV_NOANSWER.
  auto ringUnanswered = [&] {
    ASSERT_EQ(alice.phone.calls().StartCall(target, "", BEARER_VOICE, "", 0, 0), 0);
    for (int i = 0; i < 5; ++i) {
      auto setup = silent.Next(MSG_SETUP);
      ASSERT_TRUE(setup) << i;
      ASSERT_EQ(setup->parsed.bearer, BEARER_VOICE);
      SleepMs(20);
      clock.Advance(1000);
    }
    // Counting from the current total lets the lambda run twice in one test.
    ASSERT_TRUE(alice.events.WaitFor(EV_NOANSWER, alice.events.Count(EV_NOANSWER) + 1, 10000));
  };

  ringUnanswered();
  // The notice set-up goes to the same peer once the voice set-up has ended.
  auto notice = silent.Next(MSG_SETUP);
  ASSERT_TRUE(notice);
  const ParsedMessage& p = notice->parsed;
  EXPECT_EQ(p.bearer, BEARER_SMS);
  EXPECT_TRUE(p.idPresent);
  EXPECT_EQ(p.missedCount, 1);
  EXPECT_EQ(p.missedBearer, BEARER_VOICE);
  // The notice carries the time of the unanswered call, which the test expects to be kLogStart.
  EXPECT_EQ(p.missedTime, kLogStart);
  // The message text is empty; the receiver builds the text from its own table and the missed-call
  // fields.
  EXPECT_STREQ(p.texts[TEXT_MESSAGE], "");
  EXPECT_STREQ(p.texts[TEXT_CALLING], "1000001");
  silent.Send(alice.phone.port(), Receipt(1, 0));
  ASSERT_TRUE(alice.events.WaitFor(EV_SMSSENT));
  ASSERT_TRUE(alice.WaitState(SETUP_IDLE));
  // The delivered notice no longer waits to be sent.
  EXPECT_EQ(alice.sms.waitingNotices(), 0);
  // The delivered notice is not kept: only the voice call is in the log.
  EXPECT_EQ(StoredCount(alice), 0);
  EXPECT_EQ(alice.Lines().size(), 1u);

  // With offlineCallSMS cleared, an unanswered call sends no notice, which the check below waits
  // 300 ms for.
  alice.phone.settings.offlineCallSMS = 0;
  ringUnanswered();
  EXPECT_FALSE(silent.Next(MSG_SETUP, 300));
}

TEST(ShortMessagesTest, NoReceiptWhileSixVoiceCallsAreUp) {
  TextClient bob("1000002");
  bob.Open();
  std::vector<std::unique_ptr<ScriptPeer>> callers;
  {
    // Slots are added under the phone's media lock.
    std::lock_guard<std::recursive_mutex> lock(bob.phone.mediaLock());
    for (int i = 0; i < 6; ++i) {
      callers.push_back(std::make_unique<ScriptPeer>());
      ASSERT_GE(bob.phone.AddSlot(callers.back()->endpoint(), "1", BEARER_VOICE, SLOT_INCOMING, ""), 0);
    }
  }
  ScriptPeer peer;
  peer.Send(bob.phone.port(), SmsSetupMessage({5, "busy?", 1252}));
  ASSERT_TRUE(bob.events.WaitFor(EV_SMSRECEIVED));
  // The message is received and stored, but no receipt comes back within 300 ms while all six
  // slots are up.
  EXPECT_FALSE(peer.Next(MSG_SETUPREPLY, 300));

  const Endpoint gone = callers.back()->endpoint();
  bob.phone.ReleaseLocal(&gone, BEARER_ALL);
  // The same id 5 from the same peer inside the window is a repeat.
  peer.Send(bob.phone.port(), SmsSetupMessage({5, "busy?", 1252}));
  EXPECT_TRUE(peer.Next(MSG_SETUPREPLY));
  EXPECT_EQ(bob.events.Count(EV_SMSRECEIVED), 1);  // the repeat is answered, not stored again
}

}  // namespace
