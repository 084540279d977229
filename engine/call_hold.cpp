/*
 * Holds calls and selects them for a conference, on this side and the peer's. Local requests
 * change the hold and select bits of slots under mediaLock and deliver MSG_HOLD through
 * ReliableSend; a request is refused or waits while an earlier delivery is still busy. HandleHold
 * applies the peer's MSG_HOLD bits and acknowledges it. When a call's last voice or video bearer
 * ends, the periodic pass resumes the first call if every remaining call is held here. The hold
 * sound plays while no call is active and at least one is held only by the peer.
 */
#include "engine/call_hold.h"

#include "audio/sound_file_player.h"
#include "engine/audio_bridge.h"
#include "engine/call_control.h"
#include "engine/conference.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/reliable_send.h"

namespace {

// Only slots carrying voice or video count as calls for numbering and hold checks. SwapCalls and
// RestoreHold still send to every slot.
bool IsCall(const CallSlot& slot) { return slot.CarriesVoiceOrVideo(); }

// Audio stops while either side holds the call.
void SetHoldBits(CallSlot& slot, uint8_t holdState) {
  // Audio is muted whenever any hold bit is set, whichever side set it.
  slot.holdState = holdState;
  slot.audioMutedByHold = holdState != 0;
}

}  // namespace

CallHold::CallHold(tPhone& phone) : phone_(phone) {}

CallHold::~CallHold() = default;

void CallHold::Install() {
  phone_.calls().services.sessionHandlers.push_back(
      [this](Datagram& d, const ParsedMessage& p, uint32_t) { return HandleHold(d, p); });
  phone_.AddPeriodicTask(this);
  phone_.AddSlotObserver(this);
}

// Raw bytes of one hold message, so RestoreHold can give each slot its own flags under a shared
// message id.
std::vector<uint8_t> CallHold::HoldMessage(uint32_t messageId, int flags) const {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_HOLD);
  m.AddU32(IE_MSGID, messageId);
  m.AddByte(IE_HOLDFLAGS, static_cast<uint8_t>(flags));
  return {m.Data(), m.Data() + m.MessageLength()};
}

// Only the local bits change. Example: holdState kHeldByPeer|kHeldHere with flags 0 keeps
// kHeldByPeer.
void CallHold::ApplyFlagsLocked(CallSlot& slot, int flags) {
  const uint8_t held = (flags & kHoldFlag) ? kHeldHere : 0;
  SetHoldBits(slot, static_cast<uint8_t>((slot.holdState & ~kHeldHere) | held));
  const uint8_t selected = (flags & kSelectFlag) ? kSelectedHere : 0;
  slot.confSelect = static_cast<uint8_t>((slot.confSelect & ~kSelectedHere) | selected);
  // A call taken back starts its quality figures afresh: the gap was ours.
  if (!(flags & kHoldFlag)) phone_.audio().ResetStats(slot.callId);
}

bool CallHold::PeerSelectedUsLocked() const {
  for (int i = 0; i < phone_.slotCount(); ++i) {
    const CallSlot& slot = phone_.slot(i);
    if (IsCall(slot) && (slot.confSelect & kSelectedByPeer)) return true;
  }
  return false;
}

// Returns -1 while a delivery is busy, when there are no slots, for an unknown callId, or when
// selecting while a peer has selected us.
int CallHold::SetHold(uint32_t callId, int flags) {
  flags &= kHoldFlag | kSelectFlag;
  ReliableSend& delivery = phone_.reliableSend();
  std::vector<uint32_t> leaving;  // calls a hold or deselection takes out of the conference
  {
    // Holding mediaLock keeps any other delivery from starting between the
    // busy test and ours.
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    if (delivery.busy()) return -1;
    const int count = phone_.slotCount();
    const int only = callId == kAllCalls ? -1 : phone_.FindSlotByCallId(callId);
    if (count == 0 || (callId != kAllCalls && only < 0)) return -1;
    if ((flags & kSelectFlag) && PeerSelectedUsLocked()) return -1;

    std::vector<uint32_t> targets;
    for (int i = 0; i < count; ++i) {
      if (only >= 0 && i != only) continue;
      CallSlot& slot = phone_.slot(i);
      // A hold or deselection without the select flag takes any call in a conference out. The
      // removal runs after the lock is released.
      if (!(flags & kSelectFlag) && slot.confState != 0) leaving.push_back(slot.callId);
      // Only a hold of all calls saves each slot's local hold and select bits, for RestoreHold.
      if (callId == kAllCalls && flags == kHoldFlag) {
        slot.savedHold = static_cast<uint8_t>((slot.holdState & kHeldHere) | ((slot.confSelect & kSelectedHere) << 1));
      }
      ApplyFlagsLocked(slot, flags);
      targets.push_back(slot.callId);
    }
    // Taking calls back may leave a call held only by the peer, so the sound may start. A hold
    // here can only stop it.
    UpdateHoldSound(!(flags & kHoldFlag));
    const uint32_t messageId = delivery.NextMessageId();
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_HOLD);
    m.AddU32(IE_MSGID, messageId);
    m.AddByte(IE_HOLDFLAGS, static_cast<uint8_t>(flags));
    delivery.Send(messageId, m, targets);
  }
  for (uint32_t id : leaving) phone_.conference().RemoveFromConference(id);
  if (flags & kSelectFlag) phone_.conference().StartVideoConference();
  phone_.events().Post(EV_CALLSCHANGED, 0);
  // A hold of all calls posts no EV_HOLDCHANGED; every other request does.
  if (callId != kAllCalls || flags != kHoldFlag) phone_.events().Post(EV_HOLDCHANGED, 0);
  return 0;
}

// n counts call slots only, from zero. Example: slots [chat, voice A, voice B] with n 1 picks B.
// The select bit is kept and the hold bit is flipped.
int CallHold::ToggleHold(int n) {
  uint32_t callId = 0;
  int flags = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    int seen = 0;
    for (int i = 0; i < phone_.slotCount() && callId == 0; ++i) {
      const CallSlot& slot = phone_.slot(i);
      if (!IsCall(slot) || seen++ != n) continue;
      callId = slot.callId;
      const int selected = (slot.confSelect & kSelectedHere) ? kSelectFlag : 0;
      flags = (slot.holdState & kHeldHere) ? selected : selected | kHoldFlag;
    }
  }
  if (callId == 0) return -1;
  return SetHold(callId, flags);
}

// Selecting while a peer has selected us is refused, yet it returns 0 and posts EV_CALLSCHANGED.
int CallHold::ToggleConfSelect(int n) {
  uint32_t callId = 0;
  int flags = 0;
  bool refused = false;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    int seen = 0;
    for (int i = 0; i < phone_.slotCount() && callId == 0; ++i) {
      const CallSlot& slot = phone_.slot(i);
      if (!IsCall(slot) || seen++ != n) continue;
      callId = slot.callId;
      const int held = (slot.holdState & kHeldHere) ? kHoldFlag : 0;
      const bool selected = (slot.confSelect & kSelectedHere) != 0;
      flags = selected ? held : held | kSelectFlag;
      refused = !selected && PeerSelectedUsLocked();
    }
  }
  if (callId == 0) return -1;
  if (refused) {
    phone_.events().Post(EV_CALLSCHANGED, 0);
    return 0;
  }
  return SetHold(callId, flags);
}

// Returns -2 when busy or without calls, and -1 when every call is held here. The first call not
// held here is followed by the next in the list, with wrap-around: for [A, B, C], A active gives B
// and C active gives A.
int CallHold::SwapCalls() {
  ReliableSend& delivery = phone_.reliableSend();
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    if (delivery.busy()) return -2;
    std::vector<uint32_t> calls, targets;
    int active = -1;
    for (int i = 0; i < phone_.slotCount(); ++i) {
      CallSlot& slot = phone_.slot(i);
      targets.push_back(slot.callId);
      if (!IsCall(slot)) continue;
      if (active < 0 && !(slot.holdState & kHeldHere)) active = static_cast<int>(calls.size());
      calls.push_back(slot.callId);
    }
    if (calls.empty()) return -2;
    if (active < 0) return -1;
    const uint32_t next = calls[static_cast<size_t>(active + 1) % calls.size()];
    // Every slot is held, including those that carry no call.
    for (int i = 0; i < phone_.slotCount(); ++i) ApplyFlagsLocked(phone_.slot(i), kHoldFlag);
    UpdateHoldSound(false);
    const uint32_t messageId = delivery.NextMessageId();
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_HOLD);
    m.AddU32(IE_MSGID, messageId);
    m.AddByte(IE_HOLDFLAGS, kHoldFlag);
    // The next call is taken back only once every peer knows it is held, so
    // no two calls ever hear each other.
    delivery.Send(messageId, m, targets, [this, next] { SetHold(next, 0); });
  }
  phone_.events().Post(EV_CALLSCHANGED, 0);
  return 0;
}

// Returns -1 when the phone is stopping.
int CallHold::RestoreHold() {
  ReliableSend& delivery = phone_.reliableSend();
  for (;;) {
    delivery.WaitIdle();
    if (phone_.stopping()) return -1;
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    // Another delivery may start between WaitIdle and the lock, so busy is tested again under the
    // lock.
    if (delivery.busy()) continue;
    const uint32_t messageId = delivery.NextMessageId();
    std::vector<ReliableSend::Target> targets;
    for (int i = 0; i < phone_.slotCount(); ++i) {
      CallSlot& slot = phone_.slot(i);
      const int flags = slot.savedHold & (kHoldFlag | kSelectFlag);
      ApplyFlagsLocked(slot, flags);
      targets.push_back({slot.callId, HoldMessage(messageId, flags)});
    }
    UpdateHoldSound(false);
    delivery.SendEach(messageId, std::move(targets));
    break;
  }
  phone_.events().Post(EV_CALLSCHANGED, 0);
  return 0;
}

// Returns 1 when it resumed the first call. Nothing is done when any call is fully active, or when
// no call is held here.
int CallHold::ResumeIfAllHeld() {
  uint32_t first = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    bool active = false, held = false;
    for (int i = 0; i < phone_.slotCount(); ++i) {
      const CallSlot& slot = phone_.slot(i);
      if (!IsCall(slot)) continue;
      if (first == 0) first = slot.callId;
      active = active || slot.holdState == 0;
      held = held || (slot.holdState & kHeldHere);
    }
    if (active || !held) return 0;
  }
  // Waits outside mediaLock for the running delivery to end before sending.
  phone_.reliableSend().WaitIdle();
  return SetHold(first, 0) == 0 ? 1 : 0;
}

int CallHold::GetHoldState(uint32_t callId) const {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  const int index = phone_.FindSlotByCallId(callId);
  return index < 0 ? -1 : phone_.slot(index).holdState;
}

int CallHold::GetConfSelect(uint32_t callId) const {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  const int index = phone_.FindSlotByCallId(callId);
  return index < 0 ? -1 : phone_.slot(index).confSelect;
}

// --- the peer's hold -------------------------------------------------------------

bool CallHold::HandleHold(const Datagram& datagram, const ParsedMessage& parsed) {
  // Every MSG_HOLD counts as handled, but only one from a call's peer changes a slot and is
  // acknowledged.
  if (datagram.IsError() || datagram.type() != MSG_HOLD) return false;
  bool changed = false, resumed = false;
  uint32_t callId = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    const int index = phone_.FindSlot(datagram.from);
    if (index < 0) return true;  // not a call of ours: ignored
    CallSlot& slot = phone_.slot(index);
    callId = slot.callId;
    const uint8_t selected = (parsed.flags34 & kSelectFlag) ? kSelectedByPeer : 0;
    if ((slot.confSelect & kSelectedByPeer) != selected) {
      slot.confSelect = static_cast<uint8_t>((slot.confSelect & ~kSelectedByPeer) | selected);
      changed = true;
    }
    const bool holds = (parsed.flags34 & kHoldFlag) != 0;
    // Each transition is acted on once. A repeated message with the same flags changes nothing but
    // is still acknowledged.
    if (holds && !(slot.holdState & kHeldByPeer)) {
      SetHoldBits(slot, static_cast<uint8_t>(slot.holdState | kHeldByPeer));
      UpdateHoldSound(true);
      changed = true;
    } else if (!holds && (slot.holdState & kHeldByPeer)) {
      SetHoldBits(slot, static_cast<uint8_t>(slot.holdState & ~kHeldByPeer));
      UpdateHoldSound(false);
      // A call the peer takes back starts its quality figures afresh.
      phone_.audio().ResetStats(callId);
      changed = resumed = true;
    }
  }
  SignalMessage ack;
  ack.BeginMessage(kUdpMessageCapacity, MSG_ACK);
  ack.AddU32(IE_MSGID, parsed.id);
  phone_.SendMessage(datagram.from, ack);
  if (resumed) phone_.events().Post(EV_RESUMED, static_cast<intptr_t>(callId));
  if (changed) phone_.events().Post(EV_CALLSCHANGED, 0);
  return true;
}

// --- after a call ends -------------------------------------------------------------

void CallHold::OnBearersEnded(CallSlot& slot, uint32_t endedMask) {
  // Only sets a flag and wakes the timer; the resume check runs in RunPeriodic.
  if ((endedMask & kVoiceOrVideo) && !slot.CarriesVoiceOrVideo()) {
    callEnded_ = true;
    phone_.WakeTimer();
  }
}

void CallHold::RunPeriodic(uint32_t) {
  // Clearing the flag in the same step means one ended call triggers one pass.
  if (!callEnded_.exchange(false)) return;
  uint32_t first = 0;
  bool allHeld = true;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) {
      const CallSlot& slot = phone_.slot(i);
      if (!IsCall(slot)) continue;
      if (first == 0) first = slot.callId;
      allHeld = allHeld && (slot.holdState & kHeldHere);
    }
    UpdateHoldSound(false);
  }
  // A delivery still running is a swap or a hold of all calls that will
  // settle the calls itself.
  if (first != 0 && allHeld && !phone_.reliableSend().busy()) SetHold(first, 0);
}

// --- hold sound ----------------------------------------------------------------------

void CallHold::SetHoldSound(std::vector<uint8_t> image) {
  // The player reads straight from holdSound_'s buffer, so it is stopped before that buffer is
  // replaced.
  std::lock_guard<std::mutex> lock(soundMutex_);
  if (player_) player_->Stop();
  holdSound_ = std::move(image);
}

bool CallHold::holdSoundPlaying() const {
  std::lock_guard<std::mutex> lock(soundMutex_);
  return player_ && player_->playing();
}

void CallHold::UpdateHoldSound(bool start) {
  int active = 0, heldByPeer = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) {
      const CallSlot& slot = phone_.slot(i);
      if (!IsCall(slot)) continue;
      active += slot.holdState == 0 ? 1 : 0;
      heldByPeer += slot.holdState == kHeldByPeer ? 1 : 0;
    }
  }
  std::lock_guard<std::mutex> lock(soundMutex_);
  if (!start) {
    // Stops when any call is active or none is held only by the peer. Example: one call held by
    // both sides counts in neither, so the sound stops.
    if ((active > 0 || heldByPeer == 0) && player_) player_->Stop();
    return;
  }
  if (active > 0 || heldByPeer == 0 || holdSoundOff_ || holdSound_.empty()) return;
  // The player is created on first use, on the prompt output.
  if (!player_) player_ = std::make_unique<SoundFilePlayer>(phone_.promptOutput());
  // Plays the image in a loop; a player already playing is left alone.
  if (!player_->playing()) player_->PlayMemory(holdSound_.data(), holdSound_.size(), true);
}
