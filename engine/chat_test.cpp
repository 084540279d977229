/*
 * Tests the Chat service over the UDP engine, driving a client from the outside. RawChat opens a
 * client with an outgoing chat slot to a scripted peer. Each test injects messages from that peer
 * or from a stranger, then checks what the peer receives and which events the client posts. The
 * cases cover SendChat's limits, the resend schedule, how acknowledgements are matched, duplicate
 * suppression, rich-text compression and cleanup on release. A final end-to-end run passes chat
 * between two clients through a lossy relay.
 */
#include "engine/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text_services_test_util.h"
#include "engine/udp_relay_test_util.h"

namespace {

using text_test::Received;
using text_test::ScriptPeer;
using text_test::TextClient;

// Builds a MSG_CHAT the way a peer would send it: a message id plus the chat payload with its
// option byte, where option 1 is the rich-text form in these tests.
SignalMessage ChatMessage(uint32_t id, uint8_t option, const std::string& data) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_CHAT);
  m.AddU32(IE_MSGID, id);
  m.AddChatData(option, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
  return m;
}

// An acknowledgement carries only the id it answers, so the client must tell senders apart by
// where the datagram came from.
SignalMessage ChatAck(uint32_t id) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_CHATACK);
  m.AddU32(IE_MSGID, id);
  return m;
}

// The length is passed explicitly so that zero bytes inside a payload survive, as they do in the
// compressed rich-text case.
std::string DataOf(const Received& r) {
  return std::string(reinterpret_cast<const char*>(r.parsed.chatData), static_cast<size_t>(r.parsed.chatDataLength));
}

// A client with a chat call to a raw peer.
struct RawChat {
  // Holds mediaLock while adding the slot and setting chatOption, as the engine code does when it
  // touches slots. The slot's callId is kept because every Chat call addresses the chat by call
  // id.
  explicit RawChat(const TickClock& clock = SystemTickClock::Instance(), uint8_t option = 0) : client("1000001", clock) {
    client.Open();
    std::lock_guard<std::recursive_mutex> lock(client.phone.mediaLock());
    const int index = client.phone.AddSlot(peer.endpoint(), "1000002", BEARER_CHAT, SLOT_OUTGOING, "bob");
    EXPECT_GE(index, 0);
    client.phone.slot(index).chatOption = option;
    callId = client.phone.slot(index).callId;
  }
  // Sends from the peer's own endpoint, which is the sender the client's slot was created for.
  void FromPeer(const SignalMessage& m) { peer.Send(client.phone.port(), m); }
  // Looks the slot up again by callId rather than reusing the index from construction.
  void SetOption(uint8_t option) {
    std::lock_guard<std::recursive_mutex> lock(client.phone.mediaLock());
    client.phone.slot(client.phone.FindSlotByCallId(callId)).chatOption = option;
  }

  TextClient client;
  ScriptPeer peer;
  uint32_t callId = 0;
};

TEST(ChatTest, SendChatRefusesUnknownCallsLongTextsAndASixthText) {
  RawChat c;
  Chat& chat = c.client.chat;
  // callId + 100 matches no slot.
  EXPECT_EQ(chat.SendChat(c.callId + 100, "x"), -1);
  // 501 bytes is one over the 500-byte cap for plain text.
  EXPECT_EQ(chat.SendChat(c.callId, std::string(501, 'x')), -1);

  // Rich text counts after compression: 250 tokens take exactly 500 bytes.
  c.SetOption(1);
  std::string tokens;
  for (int i = 0; i < 250; ++i) tokens += "\\par";
  // The extra "x" makes the compressed text 501 bytes, one over the cap.
  EXPECT_EQ(chat.SendChat(c.callId, tokens + "x"), -1);
  EXPECT_EQ(chat.SendChat(c.callId, tokens), 0);
  c.SetOption(0);
  // Plain text of exactly 500 bytes is accepted, so the queue holds two texts after this line.
  EXPECT_EQ(chat.SendChat(c.callId, std::string(500, 'x')), 0);
  // Three more texts make five waiting texts, and a sixth is refused.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chat.SendChat(c.callId, "line"), 0);
  EXPECT_EQ(chat.SendChat(c.callId, "sixth"), -1);
  EXPECT_EQ(chat.queuedTexts(), 5);
}

TEST(ChatTest, UnansweredTextIsSentFiveTimesHalfASecondApartThenDropped) {
  ManualTickClock clock;
  RawChat c(clock);
  ASSERT_EQ(c.client.chat.SendChat(c.callId, "first"), 0);
  ASSERT_EQ(c.client.chat.SendChat(c.callId, "second"), 0);
  // The same text, id 1, goes out kSends times, with the manual clock moved kResendMs after each
  // send. Only after the last interval is it dropped.
  for (int i = 0; i < Chat::kSends; ++i) {
    auto r = c.peer.Next(MSG_CHAT);
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->parsed.id, 1u);
    EXPECT_EQ(r->parsed.option, 0);
    EXPECT_EQ(DataOf(*r), "first");
    if (i == 0) {
      EXPECT_FALSE(c.peer.Next(MSG_CHAT, 100));  // nothing before the interval is over
    }
    clock.Advance(Chat::kResendMs);
  }
  // Once the first text is given up, the second goes out with the next id. The queue falls from 2
  // to 1, and no delivery is reported for the dropped text.
  auto next = c.peer.Next(MSG_CHAT);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->parsed.id, 2u);
  EXPECT_EQ(DataOf(*next), "second");
  EXPECT_EQ(c.client.chat.queuedTexts(), 1);
  EXPECT_EQ(c.client.events.Count(EV_CHATDELIVERED), 0);
}

TEST(ChatTest, OnlyTheAcknowledgementOfTheWaitingTextReportsDelivery) {
  RawChat c;
  ScriptPeer stranger;
  ASSERT_EQ(c.client.chat.SendChat(c.callId, "one"), 0);
  ASSERT_EQ(c.client.chat.SendChat(c.callId, "two"), 0);
  auto first = c.peer.Next(MSG_CHAT);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->parsed.id, 1u);

  c.FromPeer(ChatAck(99));  // acknowledges nothing that waits
  stranger.Send(c.client.phone.port(), ChatAck(1));  // right id, wrong sender
  // An absence can only be checked after a wait, which gives the engine's receive thread time to
  // act on both acknowledgements.
  SleepMs(100);
  EXPECT_EQ(c.client.events.Count(EV_CHATDELIVERED), 0);
  EXPECT_EQ(c.client.chat.queuedTexts(), 2);

  // Only an acknowledgement from the chat peer that carries the waiting id counts. It posts
  // EV_CHATDELIVERED with the call id as its value and sets the slot's text to the delivered one.
  c.FromPeer(ChatAck(1));
  auto delivered = c.client.events.WaitFor(EV_CHATDELIVERED);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->value, static_cast<intptr_t>(c.callId));
  EXPECT_EQ(c.client.ChatText(c.callId), "one");

  // The second text is sent only after the first was acknowledged.
  auto second = c.peer.Next(MSG_CHAT);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->parsed.id, 2u);
  // Repeated and stray acknowledgements change nothing.
  c.FromPeer(ChatAck(1));
  c.FromPeer(ChatAck(99));
  SleepMs(100);
  EXPECT_EQ(c.client.events.Count(EV_CHATDELIVERED), 1);
  EXPECT_EQ(c.client.ChatText(c.callId), "one");

  c.FromPeer(ChatAck(2));
  ASSERT_TRUE(c.client.events.WaitFor(EV_CHATDELIVERED, 2));
  EXPECT_EQ(c.client.ChatText(c.callId), "two");
  EXPECT_EQ(c.client.chat.queuedTexts(), 0);
}

TEST(ChatTest, RepeatedTextIsShownOnceAndEveryCopyAcknowledged) {
  RawChat c;
  c.FromPeer(ChatMessage(7, 0, "hello"));
  c.FromPeer(ChatMessage(7, 0, "hello"));
  // Each copy is acknowledged so the sender stops repeating, but only one EV_CHATTEXT is posted.
  for (int i = 0; i < 2; ++i) {
    auto ack = c.peer.Next(MSG_CHATACK);
    ASSERT_TRUE(ack) << i;
    EXPECT_EQ(ack->parsed.id, 7u);
  }
  auto shown = c.client.events.WaitFor(EV_CHATTEXT);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->value, static_cast<intptr_t>(c.callId));
  EXPECT_EQ(c.client.ChatText(c.callId), "hello");

  // A late copy of the earlier text after a newer one is not shown again.
  c.FromPeer(ChatMessage(8, 0, "again"));
  ASSERT_TRUE(c.peer.Next(MSG_CHATACK));
  // Id 7 is older than the last shown id 8. It is still acknowledged, yet the event count stays at
  // two (hello and again).
  c.FromPeer(ChatMessage(7, 0, "hello"));
  auto ack = c.peer.Next(MSG_CHATACK);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->parsed.id, 7u);
  SleepMs(100);
  EXPECT_EQ(c.client.events.Count(EV_CHATTEXT), 2);
  EXPECT_EQ(c.client.ChatText(c.callId), "again");
}

// The slot keeps only the last text; each text's event has its own copy,
// so a window that runs after two texts arrived shows both, in order.
TEST(ChatTest, EveryReceivedTextWaitsForTheWindowUntilTaken) {
  RawChat c;
  c.FromPeer(ChatMessage(1, 0, "first"));
  ASSERT_TRUE(c.peer.Next(MSG_CHATACK));
  c.FromPeer(ChatMessage(2, 0, "second"));
  ASSERT_TRUE(c.peer.Next(MSG_CHATACK));
  c.FromPeer(ChatMessage(2, 0, "second"));  // a repeat is no new text
  ASSERT_TRUE(c.peer.Next(MSG_CHATACK));
  // Three arrivals yield two events, because the repeat of id 2 is ignored.
  ASSERT_TRUE(c.client.events.WaitFor(EV_CHATTEXT, 2));
  EXPECT_EQ(c.client.ChatText(c.callId), "second");
  std::string text;
  // 9 is a preset, so the test can see that the option is actually written.
  uint8_t option = 9;
  // Texts are taken oldest first. Once none are left, or for an unknown call, the result is -1.
  ASSERT_EQ(c.client.chat.TakeReceivedText(c.callId, &text, &option), 0);
  EXPECT_EQ(text, "first");
  EXPECT_EQ(option, 0);
  ASSERT_EQ(c.client.chat.TakeReceivedText(c.callId, &text, &option), 0);
  EXPECT_EQ(text, "second");
  EXPECT_EQ(c.client.chat.TakeReceivedText(c.callId, &text, &option), -1);
  EXPECT_EQ(c.client.chat.TakeReceivedText(c.callId + 1, &text, &option), -1);
}

TEST(ChatTest, OversizedTextAndTextFromAStrangerAreNotAcknowledged) {
  RawChat c;
  // A 501-byte text gets no acknowledgement and no event.
  c.FromPeer(ChatMessage(1, 0, std::string(501, 'x')));
  EXPECT_FALSE(c.peer.Next(MSG_CHATACK, 300));
  EXPECT_EQ(c.client.events.Count(EV_CHATTEXT), 0);

  c.FromPeer(ChatMessage(2, 0, std::string(500, 'y')));
  ASSERT_TRUE(c.peer.Next(MSG_CHATACK));
  ASSERT_TRUE(c.client.events.WaitFor(EV_CHATTEXT));
  EXPECT_EQ(c.client.ChatText(c.callId), std::string(500, 'y'));

  ScriptPeer stranger;
  // The stranger has no slot at the client, so its chat is answered with a single-byte MSG_RELEASE
  // and nothing else, and no text is shown.
  stranger.Send(c.client.phone.port(), ChatMessage(3, 0, "who am I"));
  auto answer = stranger.Receive(2000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::vector<uint8_t>{MSG_RELEASE});
  EXPECT_FALSE(stranger.Receive(200));
  EXPECT_EQ(c.client.events.Count(EV_CHATTEXT), 1);
}

TEST(ChatTest, RichTextTravelsCompressedAndIsExpandedForTheWindow) {
  RawChat c(SystemTickClock::Instance(), 1);
  ASSERT_EQ(c.client.chat.SendChat(c.callId, "{\\rtf1\\ansi hi"), 0);
  auto sent = c.peer.Next(MSG_CHAT);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->parsed.option, 1);
  // The compressed payload is compared byte for byte at its full length because it contains zero
  // bytes.
  EXPECT_EQ(DataOf(*sent), std::string("\0\0\0\2 hi", 7));

  c.FromPeer(ChatMessage(5, 1, std::string("\0\x1f\0\x3cok\0", 7)));
  ASSERT_TRUE(c.client.events.WaitFor(EV_CHATTEXT));
  std::string text;
  uint8_t option = 9;
  // GetChatText returns the slot's last text in its expanded form, together with the option it
  // arrived with. An unknown call gives -1.
  ASSERT_EQ(c.client.chat.GetChatText(c.callId, &text, &option), 0);
  EXPECT_EQ(option, 1);
  EXPECT_EQ(text, "\\parok");
  EXPECT_EQ(c.client.chat.GetChatText(c.callId + 1, &text, &option), -1);
}

TEST(ChatTest, EndOfTheChatDropsItsWaitingTexts) {
  RawChat c;
  ASSERT_EQ(c.client.chat.SendChat(c.callId, "one"), 0);
  ASSERT_EQ(c.client.chat.SendChat(c.callId, "two"), 0);
  ASSERT_TRUE(c.peer.Next(MSG_CHAT));
  const Endpoint peer = c.peer.endpoint();
  // Releasing the chat bearer ends the slot. The in-flight text and the queued text are both
  // dropped, and the call id is no longer accepted.
  c.client.phone.ReleaseLocal(&peer, BEARER_CHAT);
  EXPECT_EQ(c.client.chat.queuedTexts(), 0);
  EXPECT_EQ(c.client.chat.SendChat(c.callId, "three"), -1);
}

TEST(ChatTest, ChatUnderLossAndDuplicationShowsEveryLineOnce) {
  TextClient alice("1000001"), bob("1000002");
  bob.phone.settings.autoanswer = 2;
  bob.phone.settings.cfnaWait = 0;
  bob.phone.settings.autoacceptAll = 1;
  std::mutex linesMutex;
  std::vector<std::string> lines;
  // Runs on an engine thread. Taking the text at each event makes the order of lines follow the
  // order of EV_CHATTEXT, and linesMutex guards the vector the test thread reads at the end.
  bob.events.onEvent = [&](const EngineEvent& e) {
    if (e.code != EV_CHATTEXT) return;
    std::string text;
    uint8_t option;
    bob.chat.TakeReceivedText(static_cast<uint32_t>(e.value), &text, &option);
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.push_back(text);
  };
  alice.Open();
  bob.Open();
  // Alice calls the relay's port, so her traffic to Bob passes through the relay's faults.
  LossyRelay relay(bob.phone.port(), 11);
  ASSERT_EQ(alice.phone.calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(relay.port()), "", BEARER_CHAT, "", 0,
                                          0),
            0);
  auto started = alice.events.WaitFor(EV_CHATSTARTED);
  ASSERT_TRUE(started);
  const uint32_t callId = static_cast<uint32_t>(started->value);
  ASSERT_TRUE(bob.WaitState(SETUP_IDLE));
  ASSERT_EQ(bob.phone.slotCount(), 1);

  // Faults are switched on only after the call is set up, so setup itself runs undisturbed.
  relay.SetFaults({0.1, 0.3, 0.3, 40});
  std::vector<std::string> sent;
  for (int i = 1; i <= Chat::kQueueSize; ++i) {
    // Each line is distinct, so a duplicate or a reordering shows up when lines are compared with
    // sent.
    sent.push_back("line " + std::to_string(i) + " \\b bold\\b0");
    ASSERT_EQ(alice.chat.SendChat(callId, sent.back()), 0);
  }
  ASSERT_TRUE(bob.events.WaitFor(EV_CHATTEXT, Chat::kQueueSize, 20000));
  // Polls for up to 2000 × 10 ms = 20 s until every one of Alice's texts has been acknowledged or
  // given up.
  for (int i = 0; i < 2000 && alice.chat.queuedTexts() > 0; ++i) SleepMs(10);
  EXPECT_EQ(alice.chat.queuedTexts(), 0);
  SleepMs(600);  // late duplicates arrive and must change nothing
  std::lock_guard<std::mutex> lock(linesMutex);
  // Equality proves that every line was shown exactly once and in the order it was sent.
  EXPECT_EQ(lines, sent);
  // Lost acknowledgements can lower this count, but there is never more than one report per text.
  EXPECT_LE(alice.events.Count(EV_CHATDELIVERED), Chat::kQueueSize);
}

}  // namespace
