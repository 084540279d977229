#pragma once
// Several lines: holding calls, switching between them, and the selection
// of calls for the video conference. The holder tells the peer with
// MSG_HOLD (delivered reliably, engine/reliable_send.h); both sides stop the
// call's audio while either holds it, and a party held by all its peers
// hears the hold sound.
//
// Hold bits live in the call slots and change under mediaLock only; a
// delivery's completion (the second half of a swap) runs on the send/timer
// thread and looks the call up again by its id.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/engine_hooks.h"

class tPhone;
class SoundFilePlayer;
struct CallSlot;
struct ParsedMessage;

// CallSlot::holdState bits.
constexpr uint8_t kHeldHere = 1;  // this client holds the call
constexpr uint8_t kHeldByPeer = 2;
// CallSlot::confSelect bits.
constexpr uint8_t kSelectedHere = 1;  // this client selected the call for its video conference
constexpr uint8_t kSelectedByPeer = 2;
// MSG_HOLD flags (IE_HOLDFLAGS) and SetHold flags.
constexpr int kHoldFlag = 1;
constexpr int kSelectFlag = 2;

// The call id that means every call to SetHold.
constexpr uint32_t kAllCalls = 0;

class CallHold final : public PeriodicTask, public SlotObserver {
 public:
  explicit CallHold(tPhone& phone);
  ~CallHold() override;
  CallHold(const CallHold&) = delete;
  CallHold& operator=(const CallHold&) = delete;

  // Registers the MSG_HOLD handler, the periodic check and the slot
  // observer; before OpenSocket.
  void Install();

  // flags: bit 0 hold, bit 1 select for the video conference. 0, or -1 when
  // there is no such call (no call at all for kAllCalls), a hold message is
  // still being delivered, or a selection is asked while a peer has this
  // client in its conference.
  int SetHold(uint32_t callId, int flags);
  // The n-th voice or video call (from 0): held calls are resumed, others
  // held, the selection kept. -1 when there is no such call.
  int ToggleHold(int n);
  int ToggleConfSelect(int n);
  // Holds every call, then resumes the one after the first active call.
  // -1 when every call is held, -2 without calls or while a hold message is
  // being delivered.
  int SwapCalls();
  // Ends a hold of all calls: every call goes back to the hold and selection
  // it had before SetHold(kAllCalls, 1).
  int RestoreHold();
  // When no call is active and one is held: resumes the first; 1 when it did.
  int ResumeIfAllHeld();
  // The call's holdState or confSelect byte, or -1.
  int GetHoldState(uint32_t callId) const;
  int GetConfSelect(uint32_t callId) const;

  // The sound a caller hears while every peer holds the call: a WAV image,
  // played in a loop on the prompt output. An empty image plays nothing.
  void SetHoldSound(std::vector<uint8_t> image);
  void SetHoldSoundOff(bool off) { holdSoundOff_ = off; }
  bool holdSoundPlaying() const;

  bool HandleHold(const Datagram& datagram, const ParsedMessage& parsed);
  // After a call ends: when every remaining call is held here, the first is
  // resumed (run on the send/timer thread, outside the slot observer).
  void RunPeriodic(uint32_t now) override;
  // Only the end of a call gives the timer work: the hold sound and the
  // calls left all held.
  int32_t MsUntilDue(uint32_t) override { return callEnded_.load() ? 0 : kNothingDue; }
  void OnBearersEnded(CallSlot& slot, uint32_t endedMask) override;

 private:
  // Applies SetHold's flags to one slot; mediaLock held.
  void ApplyFlagsLocked(CallSlot& slot, int flags);
  bool PeerSelectedUsLocked() const;
  void UpdateHoldSound(bool start);
  std::vector<uint8_t> HoldMessage(uint32_t messageId, int flags) const;

  tPhone& phone_;
  std::atomic<bool> callEnded_{false};
  std::atomic<bool> holdSoundOff_{false};
  mutable std::mutex soundMutex_;  // the image and the player; taken after mediaLock
  std::vector<uint8_t> holdSound_;
  std::unique_ptr<SoundFilePlayer> player_;
};
