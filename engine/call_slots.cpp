// The call slot table: one slot per peer endpoint, created when a set-up
// completes and removed when its last bearer ends.

#include <cstring>
#include <vector>

#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"

namespace {

// Copies at most size - 1 bytes and always terminates, so a longer number or name is cut. A null
// source becomes an empty text, and size must be at least 1.
void CopyText(char* to, size_t size, const char* from) {
  if (from == nullptr) from = "";
  std::strncpy(to, from, size - 1);
  to[size - 1] = '\0';
}

}  // namespace

// Linear search over the packed slots, returning -1 when no peer matches. The mutex is recursive,
// so callers that already hold mediaLock_ can call this.
int tPhone::FindSlot(const Endpoint& peer) const {
  std::lock_guard<std::recursive_mutex> lock(mediaLock_);
  for (int i = 0; i < slotCount_; ++i) {
    if (SameEndpoint(slots_[i].peer, peer)) return i;
  }
  return -1;
}

// Holding the lock across FindSlot keeps the index valid until the id is read. The result is 0
// when no slot has this peer.
uint32_t tPhone::CallIdOf(const Endpoint& peer) const {
  std::lock_guard<std::recursive_mutex> lock(mediaLock_);
  const int index = FindSlot(peer);
  return index < 0 ? 0 : slots_[index].callId;
}

// Returns a copy of the packed slots, so later changes to the table do not reach the caller's
// vector.
std::vector<CallSlot> tPhone::Calls() const {
  std::lock_guard<std::recursive_mutex> lock(mediaLock_);
  return std::vector<CallSlot>(slots_, slots_ + slotCount_);
}

// A peer with no slot is answered with a bare one-byte MSG_RELEASE, and -1 is still returned to
// the caller.
int tPhone::FindSlotOrRelease(const Endpoint& peer) {
  const int index = FindSlot(peer);
  if (index < 0) {
    static constexpr uint8_t kBareRelease = MSG_RELEASE;
    SendTo(peer, &kBareRelease, 1);
  }
  return index;
}

int tPhone::FindSlotByCallId(uint32_t callId) const {
  std::lock_guard<std::recursive_mutex> lock(mediaLock_);
  for (int i = 0; i < slotCount_; ++i) {
    if (slots_[i].callId == callId) return i;
  }
  return -1;
}

// Adds a bearer bit to the peer's slot. When the peer has no slot, a new one is appended with a
// fresh call id. Voice and then video from one peer give a single slot with bearers 0b11, keeping
// its first id, direction, number and name. Returns -1 for a bearer outside 0..6 or a full table.
int tPhone::AddSlot(const Endpoint& peer, const char* number, int bearer, int direction, const char* name) {
  if (bearer < 0 || bearer >= kBearerCount) return -1;
  std::lock_guard<std::recursive_mutex> lock(mediaLock_);
  int index = FindSlot(peer);
  if (index < 0) {
    if (slotCount_ == kMaxSlots) return -1;
    index = slotCount_++;
    // Resets the reused entry so no field from an earlier call survives.
    slots_[index] = CallSlot{};
    slots_[index].peer = peer;
    slots_[index].callId = nextCallId_++;
    slots_[index].direction = static_cast<uint8_t>(direction);
    CopyText(slots_[index].number, sizeof slots_[index].number, number);
    CopyText(slots_[index].name, sizeof slots_[index].name, name);
  }
  CallSlot& slot = slots_[index];
  slot.bearers |= BearerBit(bearer);
  slot.connected = true;
  ArmMediaDeadline(slot);
  WakeTimer();  // keep-alives and media start now
  return index;
}

void tPhone::ArmMediaDeadline(CallSlot& slot) {
  // The sum wraps modulo 2^32, so the deadline can land on 0.
  uint32_t deadline = clock_.Now() + kMediaTimeoutMs;
  if (deadline == 0) deadline = 1;  // 0 means "not armed"
  slot.mediaDeadline = deadline;
}

void tPhone::CopyForWindow(const CallSlot& slot) {
  std::memcpy(windowPeer_.number, slot.number, sizeof windowPeer_.number);
  std::memcpy(windowPeer_.name, slot.name, sizeof windowPeer_.name);
  windowPeer_.endpoint = slot.peer;
}

WindowPeer tPhone::windowPeer() const {
  std::lock_guard<std::recursive_mutex> lock(mediaLock_);
  return windowPeer_;
}

// Shifts every later slot down one to keep the table packed, so the indexes after index change,
// then clears the freed last entry.
void tPhone::RemoveSlot(int index) {
  for (int i = index; i + 1 < slotCount_; ++i) slots_[i] = slots_[i + 1];
  --slotCount_;
  slots_[slotCount_] = CallSlot{};
}

// Ends one bearer, or all of them with BEARER_ALL, on the peer's slot, or on every slot when peer
// is null. An out-of-range bearer ends nothing but still posts EV_CALLSCHANGED. Events are
// gathered under the lock and posted after it is released.
void tPhone::ReleaseLocal(const Endpoint* peer, int bearer) {
  std::vector<EngineEvent> events;
  bool touched = false;
  {
    std::lock_guard<std::recursive_mutex> lock(mediaLock_);
    // i advances only when the slot stays, because RemoveSlot moves the next slot into index i.
    for (int i = 0; i < slotCount_;) {
      CallSlot& slot = slots_[i];
      if (peer != nullptr && !SameEndpoint(slot.peer, *peer)) {
        ++i;
        continue;
      }
      touched = true;
      const uint32_t before = slot.bearers;
      if (bearer == BEARER_ALL) {
        slot.bearers = 0;
      } else if (bearer >= 0 && bearer < kBearerCount) {
        slot.bearers &= ~BearerBit(bearer);
      }
      const uint32_t ended = before & ~slot.bearers;
      if (ended != 0) {
        for (SlotObserver* observer : slotObservers_) observer->OnBearersEnded(slot, ended);
      }
      if (!slot.CarriesVoiceOrVideo()) slot.audioActive = false;
      const intptr_t callId = static_cast<intptr_t>(slot.callId);
      if (ended & BearerBit(BEARER_CHAT)) events.push_back({EV_CHATENDED, callId, {}, false});
      if (ended & BearerBit(BEARER_VIDEO)) events.push_back({EV_VIDEOENDED, callId, {}, false});
      if (ended & BearerBit(BEARER_FILE)) events.push_back({EV_FILEENDED, callId, {}, false});
      if (slot.bearers == 0) {
        RemoveSlot(i);
      } else {
        ++i;
      }
    }
  }
  for (const EngineEvent& event : events) sink_.Post(event);
  if (touched) sink_.Post(EV_CALLSCHANGED, 0);
}

// The lock is dropped before sending, so ReleaseLocal finds the slot again by peer. A voice
// release on a video call is sent as a video release, while voice alone ends locally.
int tPhone::ReleaseCall(uint32_t callId, uint8_t cause, int bearer) {
  Endpoint peer;
  int sentBearer = bearer;
  {
    std::lock_guard<std::recursive_mutex> lock(mediaLock_);
    const int index = FindSlotByCallId(callId);
    if (index < 0) return -1;
    peer = slots_[index].peer;
    if (bearer == BEARER_VOICE && slots_[index].Carries(BEARER_VIDEO)) sentBearer = BEARER_VIDEO;
  }
  SignalMessage release;
  release.BeginMessage(kUdpMessageCapacity, MSG_RELEASE);
  release.AddByte(IE_CAUSE, cause);
  if (sentBearer != BEARER_ALL) release.AddByte(IE_BEARER, static_cast<uint8_t>(sentBearer));
  SendMessage(peer, release);
  ReleaseLocal(&peer, bearer);
  return 0;
}
