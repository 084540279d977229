/*
 * Sends and receives chat texts on a call's peer endpoint. SendChat puts a text into a queue of at
 * most kQueueSize. RunPeriodic sends only the head, resending it every kResendMs until
 * HandleChatAck matches its id from the same endpoint or kSends tries pass. OnBearersEnded drops
 * texts to a peer whose chat bearer ended. HandleChat stores a fresh text in the call's slot,
 * skips ids the slot saw recently and acknowledges every stored or repeated text. Delivered and
 * received texts also wait per call in delivered_ and received_ until the Take methods pick them
 * up; locks go mediaLock first, then mutex_.
 */
#include "engine/chat.h"

#include <algorithm>
#include <cstring>

#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/rtf_tokens.h"

namespace {

void StoreSlotText(CallSlot& slot, uint8_t option, const uint8_t* data, size_t length) {
  // chatText holds the option byte at [0] and up to kMaxChatBytes bytes after it, so longer data
  // is cut to fit.
  length = std::min<size_t>(length, kMaxChatBytes);
  slot.chatText[0] = option;
  if (length > 0) std::memcpy(slot.chatText + 1, data, length);
  slot.chatLength = static_cast<uint16_t>(length);
}

// A repeat of the last id, or of any id still in the slot's ring, counts as seen.
bool SeenRecently(const CallSlot& slot, uint32_t id) {
  if (id == slot.lastChatId) return true;
  return std::find(std::begin(slot.recentChatIds), std::end(slot.recentChatIds), id) != std::end(slot.recentChatIds);
}

void RememberId(CallSlot& slot, uint32_t id) {
  slot.lastChatId = id;
  // The ring has kRecentChatIds places and the next write overwrites the oldest, so an id older
  // than that many texts, and not the last one, would count as fresh again.
  slot.recentChatIds[slot.nextRecentChatId] = id;
  slot.nextRecentChatId = static_cast<uint8_t>((slot.nextRecentChatId + 1) % kRecentChatIds);
}

}  // namespace

Chat::Chat(tPhone& phone) : phone_(phone) {}

void Chat::Install() {
  // Call control offers session messages here; the returned bool tells it whether chat took the
  // message.
  phone_.calls().services.sessionHandlers.push_back(
      [this](Datagram& d, const ParsedMessage& p, int slot) { return HandleMessage(d, p, slot); });
  phone_.AddPeriodicTask(this);
  phone_.AddSlotObserver(this);
}

int Chat::SendChat(uint32_t callId, std::string_view text) {
  uint8_t option;
  Endpoint to;
  {
    // Only the option and peer are read under mediaLock; compression runs after the lock is
    // released.
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    const int index = phone_.FindSlotByCallId(callId);
    if (index < 0) return -1;
    option = phone_.slot(index).chatOption;
    to = phone_.slot(index).peer;
  }
  Entry entry;
  entry.option = option;
  entry.to = to;
  if (option == 1) {
    // Rich text is compressed with a limit of kMaxChatBytes; a negative result refuses the text
    // before it takes a queue place.
    if (CompressRtf(text, &entry.data, kMaxChatBytes) < 0) return -1;
  } else {
    if (text.size() > static_cast<size_t>(kMaxChatBytes)) return -1;
    entry.data.assign(text);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.size() >= static_cast<size_t>(kQueueSize)) return -1;
  // Ids are given under mutex_ and only after every check, so queued ids rise in queue order and a
  // refused text uses none.
  entry.id = nextId_++;
  // An empty queue has no send time running, so the new text is due at once; otherwise it waits
  // behind the head, whose resend time stands.
  if (queue_.empty()) nextSendAt_ = phone_.Now();
  queue_.push_back(std::move(entry));
  phone_.WakeTimer();
  return 0;
}

int Chat::GetChatText(uint32_t callId, std::string* text, uint8_t* option) const {
  uint8_t buffer[kChatTextSize];
  uint16_t length;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    const int index = phone_.FindSlotByCallId(callId);
    if (index < 0) return -1;
    const CallSlot& slot = phone_.slot(index);
    // Clamped again so that copying length + 1 bytes (the option byte and the text) stays inside
    // buffer.
    length = std::min<uint16_t>(slot.chatLength, kMaxChatBytes);
    std::memcpy(buffer, slot.chatText, static_cast<size_t>(length) + 1);
  }
  *option = buffer[0];
  if (buffer[0] == 1) {
    *text = ExpandRtf(buffer + 1, length);
  } else {
    text->assign(reinterpret_cast<const char*>(buffer + 1), length);
  }
  return 0;
}

int Chat::TakeDeliveredText(uint32_t callId, std::string* text, uint8_t* option) {
  return TakeText(delivered_, callId, text, option);
}

int Chat::TakeReceivedText(uint32_t callId, std::string* text, uint8_t* option) {
  return TakeText(received_, callId, text, option);
}

int Chat::TakeText(Waiting& waiting, uint32_t callId, std::string* text, uint8_t* option) {
  Entry entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = waiting.find(callId);
    if (it == waiting.end() || it->second.empty()) return -1;
    entry = std::move(it->second.front());
    it->second.pop_front();
    // An emptied call is erased, so Keep's count of calls covers only calls that still have texts
    // waiting.
    if (it->second.empty()) waiting.erase(it);
  }
  *option = entry.option;
  const auto* bytes = reinterpret_cast<const uint8_t*>(entry.data.data());
  // Texts are kept as they came; option 1 is expanded only here.
  if (entry.option == 1) {
    *text = ExpandRtf(bytes, entry.data.size());
  } else {
    text->assign(entry.data);
  }
  return 0;
}

// Called with mutex_ held. Call ids only grow, so the first calls of the
// map are the oldest: those go when too many calls have texts nobody took.
void Chat::Keep(Waiting& waiting, uint32_t callId, Entry entry) {
  // Example: with 16 calls waiting, a text for a 17th call first removes the lowest call id and
  // all its texts; within one call, a 33rd text drops the oldest.
  if (waiting.count(callId) == 0 && waiting.size() >= kMaxWaitingCalls) waiting.erase(waiting.begin());
  std::deque<Entry>& texts = waiting[callId];
  if (texts.size() >= kMaxWaiting) texts.pop_front();
  texts.push_back(std::move(entry));
}

int Chat::queuedTexts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(queue_.size());
}

bool Chat::HandleMessage(Datagram& datagram, const ParsedMessage& parsed, int) {
  // Error datagrams are left to call control; the slot argument is unused.
  if (datagram.IsError()) return false;
  switch (datagram.type()) {
    case MSG_CHAT:
      return HandleChat(datagram, parsed);
    case MSG_CHATACK:
      return HandleChatAck(datagram, parsed);
    default:
      return false;
  }
}

bool Chat::HandleChat(const Datagram& datagram, const ParsedMessage& parsed) {
  // A text too long to keep is ignored without acknowledgement, so the
  // sender does not report it as delivered; so is one that lacks its id or
  // its data.
  if (parsed.chatDataCut || !parsed.idPresent || parsed.chatData == nullptr) return true;
  bool fresh = false;
  uint32_t callId = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    // The call is found by the sender's endpoint, not by an id in the message.
    const int index = phone_.FindSlot(datagram.from);
    // Nobody would see the text: no acknowledgement; call control tells
    // the sender that there is no call.
    if (index < 0) return false;
    CallSlot& slot = phone_.slot(index);
    // A repeat is acknowledged again below but neither stored nor posted, so a resend after a lost
    // acknowledgement stops the sender without showing the text twice.
    if (!SeenRecently(slot, parsed.id)) {
      RememberId(slot, parsed.id);
      StoreSlotText(slot, parsed.option, parsed.chatData, static_cast<size_t>(parsed.chatDataLength));
      fresh = true;
      callId = slot.callId;
      Entry received;
      received.option = parsed.option;
      // received_ keeps the bytes as they arrived, not cut to kMaxChatBytes and still compressed
      // for option 1; TakeReceivedText expands them.
      received.data.assign(reinterpret_cast<const char*>(parsed.chatData), static_cast<size_t>(parsed.chatDataLength));
      // mutex_ is nested inside mediaLock, the order the header requires.
      std::lock_guard<std::mutex> queueLock(mutex_);
      Keep(received_, callId, std::move(received));
    }
  }
  SignalMessage ack;
  ack.BeginMessage(kUdpMessageCapacity, MSG_CHATACK);
  ack.AddU32(IE_MSGID, parsed.id);
  // Sent after both locks are released.
  phone_.SendMessage(datagram.from, ack);
  if (fresh) phone_.events().Post(EV_CHATTEXT, static_cast<intptr_t>(callId));
  return true;
}

bool Chat::HandleChatAck(const Datagram& datagram, const ParsedMessage& parsed) {
  Entry delivered;
  bool matched = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the queue head can match: the acknowledgement must carry its id and come from its
    // endpoint, and lastAckedId_ turns away an id already taken.
    if (parsed.idPresent && parsed.id != lastAckedId_ && !queue_.empty() && queue_.front().id == parsed.id &&
        SameEndpoint(queue_.front().to, datagram.from)) {
      lastAckedId_ = parsed.id;
      delivered = std::move(queue_.front());
      queue_.pop_front();
      matched = true;
    }
  }
  // mutex_ was released before mediaLock is taken here, which keeps the lock order.
  uint32_t callId = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    const int index = phone_.FindSlot(datagram.from);
    // An acknowledgement that matches no waiting text (a repeat, or a stray
    // one) reports nothing: the slot's text stays what it was.
    if (!matched) return index >= 0;
    // Matched, but the call is gone: the text is already off the queue, yet nothing is stored or
    // posted.
    if (index < 0) return true;
    CallSlot& slot = phone_.slot(index);
    // The slot's last text becomes the delivered one, so GetChatText then returns it.
    StoreSlotText(slot, delivered.option, reinterpret_cast<const uint8_t*>(delivered.data.data()),
                  delivered.data.size());
    callId = slot.callId;
    std::lock_guard<std::mutex> queueLock(mutex_);
    Keep(delivered_, callId, std::move(delivered));
  }
  phone_.events().Post(EV_CHATDELIVERED, static_cast<intptr_t>(callId));
  return true;
}

int32_t Chat::MsUntilDue(uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return kNothingDue;
  // An overdue head gives 0, never a negative wait.
  return std::max<int32_t>(TickDiff(nextSendAt_, now), 0);
}

void Chat::RunPeriodic(uint32_t now) {
  Entry head;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty() || !TickReached(now, nextSendAt_)) return;
    // A text whose last try went unanswered for a whole interval is given up.
    if (queue_.front().sends >= kSends) queue_.pop_front();
    if (queue_.empty()) return;
    ++queue_.front().sends;
    // Copied so that SendEntry runs without mutex_ held.
    head = queue_.front();
    // The resend time is set before sending; an acknowledgement that pops the head leaves this
    // time running for the next text.
    nextSendAt_ = now + kResendMs;
  }
  SendEntry(head);
}

void Chat::OnBearersEnded(CallSlot& slot, uint32_t endedMask) {
  if (!(endedMask & BearerBit(BEARER_CHAT))) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Every queued text to that endpoint goes, the head included; the next text then inherits
  // nextSendAt_.
  std::erase_if(queue_, [&](const Entry& e) { return SameEndpoint(e.to, slot.peer); });
  // Texts waiting for the window stay: its events for them may still be on
  // the way. Keep() bounds what is left behind.
}

void Chat::SendEntry(const Entry& entry) {
  SignalMessage message;
  message.BeginMessage(kUdpMessageCapacity, MSG_CHAT);
  // The id lets the receiver drop repeats and lets HandleChatAck match the acknowledgement to the
  // head.
  message.AddU32(IE_MSGID, entry.id);
  message.AddChatData(entry.option, reinterpret_cast<const uint8_t*>(entry.data.data()),
                      static_cast<uint32_t>(entry.data.size()));
  phone_.SendMessage(entry.to, message);
}
