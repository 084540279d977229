// Transfer: two calls of this client are joined to each other and this
// client leaves them. The run itself is the conference run in transfer mode
// (engine/conference.cpp); here the calls are chosen, a transfer to a party
// still being called is noted for later, and the gateway question answered.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/call_control.h"
#include "engine/conference.h"
#include "engine/phone.h"
#include "platform/thread_start.h"

namespace {

bool CarriesVoice(const CallSlot& slot) { return slot.Carries(BEARER_VOICE); }

// An outgoing voice set-up that has not come through yet: the call a
// transfer may wait for.
bool OutgoingVoiceSetup(const SetupInfo& setup) {
  const bool outgoing =
      setup.state == SETUP_CALLING || setup.state == SETUP_ALERTING || setup.state == SETUP_ACCEPTED;
  return outgoing && setup.bearer == BEARER_VOICE;
}

// Telephone numbers are reached through the gateway, and billed.
bool ThroughGateway(const std::string& number) { return !number.empty() && number[0] == '+'; }

}  // namespace

bool Conference::ChooseTransferCallsLocked(uint32_t a, uint32_t b, std::vector<int>* chosen) const {
  std::vector<int> voice, active;
  for (int i = 0; i < phone_.slotCount(); ++i) {
    const CallSlot& slot = phone_.slot(i);
    if (!CarriesVoice(slot)) continue;
    voice.push_back(i);
    if (slot.holdState == 0) active.push_back(i);
  }
  if (voice.size() < 2) return false;
  if (b == 0 && (a == 0 || voice.size() == 2)) {
    if (voice.size() == 2) {
      *chosen = voice;
    } else if (active.size() == 2) {
      *chosen = active;
    } else {
      return false;
    }
    return true;
  }
  const int first = phone_.FindSlotByCallId(a);
  if (first < 0 || !CarriesVoice(phone_.slot(first))) return false;
  if (b == 0) {
    if (active.size() != 1 || active[0] == first) return false;
    *chosen = {active[0], first};
    return true;
  }
  const int second = phone_.FindSlotByCallId(b);
  if (second < 0 || second == first || !CarriesVoice(phone_.slot(second))) return false;
  *chosen = {first, second};
  return true;
}

uint32_t Conference::MergeCandidateLocked(uint32_t a) const {
  if (a != 0) {
    const int index = phone_.FindSlotByCallId(a);
    return index >= 0 && CarriesVoice(phone_.slot(index)) ? a : 0;
  }
  uint32_t only = 0;
  int voice = 0;
  for (int i = 0; i < phone_.slotCount(); ++i) {
    if (!CarriesVoice(phone_.slot(i))) continue;
    ++voice;
    only = phone_.slot(i).callId;
  }
  return voice == 1 ? only : 0;
}

int Conference::TransferCall(uint32_t a, uint32_t b) {
  if (a == 0) std::swap(a, b);
  // Two calls named by the caller are joined as named; otherwise a party
  // still being called is the one the call is handed to.
  if (b == 0 && OutgoingVoiceSetup(phone_.calls().setup())) {
    uint32_t merge;
    {
      std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
      merge = MergeCandidateLocked(a);
    }
    if (merge == 0) return -1;
    // A set-up that came through meanwhile is a call like the others.
    if (phone_.calls().NoteMergeCall(merge)) return 0;
  }
  return StartTransfer(a, b);
}

int Conference::StartTransfer(uint32_t a, uint32_t b) {
  if (a == 0) std::swap(a, b);
  if (running_.exchange(true)) return -1;
  {
    std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) phone_.slot(i).confState = CONF_NONE;
    std::vector<int> chosen;
    if (!ChooseTransferCallsLocked(a, b, &chosen)) {
      running_ = false;
      return -1;
    }
    for (int index : chosen) phone_.slot(index).confState = CONF_INVITED;
  }
  if (runThread_.joinable()) runThread_.join();  // the last run has ended
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) {
    running_ = false;
    return -1;
  }
  transferMode_ = true;
  runThread_ = StartThread([this] { RunThread(true); });
  return 0;
}

bool Conference::TransferNeedsGateway(const std::string& number, uint32_t callId) const {
  const SetupInfo setup = phone_.calls().setup();
  std::vector<std::string> joined;
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  if (!number.empty()) {
    // The one line handed to a number about to be called.
    const uint32_t line = MergeCandidateLocked(0);
    if (line == 0) return false;
    joined = {number, phone_.slot(phone_.FindSlotByCallId(line)).number};
  } else if (OutgoingVoiceSetup(setup)) {
    const uint32_t merge = MergeCandidateLocked(callId);
    if (merge == 0) return false;
    joined = {setup.number, phone_.slot(phone_.FindSlotByCallId(merge)).number};
  } else {
    std::vector<int> chosen;
    if (!ChooseTransferCallsLocked(callId, 0, &chosen)) return false;
    for (int index : chosen) joined.push_back(phone_.slot(index).number);
  }
  return std::any_of(joined.begin(), joined.end(), ThroughGateway);
}
