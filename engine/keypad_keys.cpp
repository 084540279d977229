/*
 * Sends keypad keys into calls and takes them in from peers. SendDtmf queues each key with the ids
 * of the calls that take keys at that moment. The periodic task sends one key at a time through
 * ReliableSend, after checking each call again. HandleDtmf acknowledges incoming keys and reports
 * each id once. The media lock is always taken before mutex_.
 */
#include "engine/keypad_keys.h"

#include <string>

#include "engine/call_control.h"
#include "engine/call_hold.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/reliable_send.h"

bool IsKeypadKey(char key) { return (key >= '0' && key <= '9') || key == '*' || key == '#'; }

namespace {

// A call takes keys only while connected, carrying voice or video, and at hold state 0.
bool TakesKeys(const CallSlot& slot) { return slot.connected && slot.CarriesVoiceOrVideo() && slot.holdState == 0; }

}  // namespace

KeypadKeys::KeypadKeys(tPhone& phone) : phone_(phone) {}

void KeypadKeys::Install() {
  phone_.calls().services.sessionHandlers.push_back(
      [this](Datagram& d, const ParsedMessage& p, uint32_t) { return HandleDtmf(d, p); });
  phone_.AddPeriodicTask(this);
}

std::vector<uint32_t> KeypadKeys::ActiveCallsLocked() const {
  std::vector<uint32_t> callIds;
  for (int i = 0; i < phone_.slotCount(); ++i) {
    if (TakesKeys(phone_.slot(i))) callIds.push_back(phone_.slot(i).callId);
  }
  return callIds;
}

int KeypadKeys::SendDtmf(char key) {
  if (!IsKeypadKey(key)) return -1;
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  Key entry{key, ActiveCallsLocked()};
  if (entry.callIds.empty()) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  // A full queue of 64 refuses the new key; queued keys are kept.
  if (queue_.size() >= static_cast<size_t>(kQueueSize)) return -1;
  queue_.push_back(std::move(entry));
  phone_.WakeTimer();
  return 0;
}

int KeypadKeys::queuedKeys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(queue_.size());
}

int32_t KeypadKeys::MsUntilDue(uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // While keys wait, the task asks to run every kBeatMs; an empty queue asks for no run.
  return queue_.empty() ? kNothingDue : kBeatMs;
}

void KeypadKeys::RunPeriodic(uint32_t) {
  ReliableSend& delivery = phone_.reliableSend();
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  std::lock_guard<std::mutex> lock(mutex_);
  // While a delivery is busy the key stays queued, so each key starts only after the previous one
  // ended, which keeps the typed order.
  if (queue_.empty() || delivery.busy()) return;
  Key next = std::move(queue_.front());
  queue_.pop_front();
  // A call held since the key was typed does not get it.
  std::vector<uint32_t> targets;
  for (uint32_t callId : next.callIds) {
    const int index = phone_.FindSlotByCallId(callId);
    if (index >= 0 && TakesKeys(phone_.slot(index))) targets.push_back(callId);
  }
  if (targets.empty()) return;
  const uint32_t messageId = delivery.NextMessageId();
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_DTMF);
  m.AddByte(IE_DTMF, static_cast<uint8_t>(next.key));
  m.AddU32(IE_MSGID, messageId);
  delivery.Send(messageId, m, targets);
}

bool KeypadKeys::HandleDtmf(const Datagram& datagram, const ParsedMessage& parsed) {
  if (datagram.IsError() || datagram.type() != MSG_DTMF) return false;
  // A MSG_DTMF without an id is consumed but neither acknowledged nor reported.
  if (!parsed.idPresent) return true;
  uint32_t callId = 0;
  bool fresh = false;
  const char key = static_cast<char>(parsed.dtmfKey);
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    const int index = phone_.FindSlot(datagram.from);
    if (index < 0) return false;  // call control tells the sender there is no call
    CallSlot& slot = phone_.slot(index);
    callId = slot.callId;
    // Keys leave one at a time with rising ids: a repeat, or a late copy
    // of an earlier key, has an id no newer than the last one taken.
    const bool newer = !slot.keySeen || static_cast<int32_t>(parsed.id - slot.lastKeyId) > 0;
    if (newer) {
      slot.keySeen = true;
      slot.lastKeyId = parsed.id;
      // A newer id that carries no keypad key still advances lastKeyId but posts nothing.
      fresh = IsKeypadKey(key);
    }
  }
  SignalMessage ack;
  ack.BeginMessage(kUdpMessageCapacity, MSG_ACK);
  ack.AddU32(IE_MSGID, parsed.id);
  // Every copy is acknowledged, repeats included, so the sender's reliable delivery can end.
  phone_.SendMessage(datagram.from, ack);
  if (fresh) phone_.events().Post(EngineEvent{EV_KEYPADKEY, static_cast<intptr_t>(callId), std::string(1, key), false});
  return true;
}
