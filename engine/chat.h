#pragma once
// Chat: once a chat session (bearer 2) is set up, every text travels as
// MSG_CHAT and the peer acknowledges it with MSG_CHATACK. Texts wait in a
// small queue and leave one at a time, repeated until the peer acknowledges
// them or the tries run out; the receiver shows each text once however often
// it arrives.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/endpoint.h"
#include "engine/engine_hooks.h"

class tPhone;
struct ParsedMessage;

class Chat final : public PeriodicTask, public SlotObserver {
 public:
  static constexpr int kQueueSize = 5;
  static constexpr int kSends = 5;
  static constexpr uint32_t kResendMs = 500;

  explicit Chat(tPhone& phone);
  Chat(const Chat&) = delete;
  Chat& operator=(const Chat&) = delete;

  // Registers the message handler, the periodic sender and the slot
  // observer; call before OpenSocket.
  void Install();

  // Queues a text for the call; in a rich-text session (the call's option
  // 1) it is compressed first. Returns 0, or -1 when 5 texts wait already,
  // no call has the id, or the text to send is longer than 500 bytes.
  int SendChat(uint32_t callId, std::string_view text);
  // The call's last text, received or delivered, and its option byte; the
  // text is expanded when the option byte is 1. Returns 0, or -1 when no
  // call has the id.
  int GetChatText(uint32_t callId, std::string* text, uint8_t* option) const;
  // The oldest own text delivered on the call and not yet taken, expanded
  // like GetChatText. Each EV_CHATDELIVERED has one: the slot keeps only the
  // last text, which a second delivery overwrites before a busy window reads
  // the first. 0, or -1 when none is waiting.
  int TakeDeliveredText(uint32_t callId, std::string* text, uint8_t* option);
  // The oldest text received on the call and not yet taken, likewise: one
  // for each EV_CHATTEXT, so two texts that arrive before the window runs
  // are both shown.
  int TakeReceivedText(uint32_t callId, std::string* text, uint8_t* option);
  int queuedTexts() const;

  // MSG_CHAT and MSG_CHATACK; false for anything else, and for a text from
  // an endpoint without a call (call control answers that one).
  bool HandleMessage(Datagram& datagram, const ParsedMessage& parsed, int slot);
  void RunPeriodic(uint32_t now) override;
  int32_t MsUntilDue(uint32_t now) override;
  // Texts to a peer whose chat ended are dropped.
  void OnBearersEnded(CallSlot& slot, uint32_t endedMask) override;

 private:
  struct Entry {
    uint32_t id = 0;
    uint8_t option = 0;
    std::string data;
    Endpoint to{};
    int sends = 0;
  };

  using Waiting = std::map<uint32_t, std::deque<Entry>>;

  bool HandleChat(const Datagram& datagram, const ParsedMessage& parsed);
  bool HandleChatAck(const Datagram& datagram, const ParsedMessage& parsed);
  void SendEntry(const Entry& entry);

  tPhone& phone_;
  mutable std::mutex mutex_;  // the queue; taken after mediaLock, never before
  std::deque<Entry> queue_;
  // Texts the window has not taken yet, by call id (bounded).
  int TakeText(Waiting& waiting, uint32_t callId, std::string* text, uint8_t* option);
  void Keep(Waiting& waiting, uint32_t callId, Entry entry);
  Waiting delivered_;
  Waiting received_;
  static constexpr size_t kMaxWaiting = 32;       // texts per call
  static constexpr size_t kMaxWaitingCalls = 16;  // calls
  uint32_t nextId_ = 1;
  uint32_t lastAckedId_ = 0;
  uint32_t nextSendAt_ = 0;
};
