/*
 * Runs one reliable delivery at a time. SendEach stores the targets under mutex_ and sends the
 * first round at once, and HandleAck marks a target done when its peer's MSG_ACK carries the
 * current id. RunPeriodic, on the timer thread, resends to open targets every kRoundMs and then
 * ends the delivery. Locks are always taken as mediaLock, then mutex_.
 */
#include "engine/reliable_send.h"

#include <chrono>
#include <utility>

#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "platform/tick_clock.h"

ReliableSend::ReliableSend(tPhone& phone) : phone_(phone) {}

void ReliableSend::Install() {
  phone_.calls().services.sessionHandlers.push_back(
      [this](Datagram& d, const ParsedMessage& p, uint32_t) { return HandleAck(d, p); });
  phone_.AddPeriodicTask(this);
}

int ReliableSend::Send(uint32_t messageId, const SignalMessage& message, const std::vector<uint32_t>& callIds,
                       std::function<void()> done) {
  if (message.MessageLength() > kMaxMessageBytes) return -1;
  std::vector<Target> targets;
  for (uint32_t callId : callIds) {
    targets.push_back({callId, {message.Data(), message.Data() + message.MessageLength()}});
  }
  return SendEach(messageId, std::move(targets), std::move(done));
}

int ReliableSend::SendEach(uint32_t messageId, std::vector<Target> targets, std::function<void()> done) {
  for (const Target& t : targets) {
    if (t.bytes.size() > kMaxMessageBytes) return -1;
  }
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  std::lock_guard<std::mutex> lock(mutex_);
  if (busy_) return -1;
  return StartLocked(messageId, std::move(targets), std::move(done));
}

bool ReliableSend::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return busy_;
}

void ReliableSend::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The stop flag is not signalled through idle_: look again now and then.
  while (busy_ && !phone_.stopping()) idle_.wait_for(lock, std::chrono::milliseconds(kRoundMs));
}

int ReliableSend::StartLocked(uint32_t messageId, std::vector<Target> targets, std::function<void()> done) {
  // Only the first kMaxTargets (100) targets are kept.
  if (targets.size() > static_cast<size_t>(kMaxTargets)) targets.resize(kMaxTargets);
  busy_ = true;
  messageId_ = messageId;
  targets_.clear();
  for (Target& t : targets) targets_.push_back({std::move(t), false});
  done_ = std::move(done);
  // The first round goes out here, so rounds_ starts at 1. With no targets nothing is sent, and
  // the next RunPeriodic finds nothing open and runs the completion.
  rounds_ = 1;
  SendRoundLocked();
  // The send/timer thread finishes the delivery (and runs the completion)
  // at its next turn when nothing is open any more.
  nextRoundAt_ = phone_.Now() + kRoundMs;
  phone_.WakeTimer();
  return 0;
}

int ReliableSend::SendRoundLocked() {
  int open = 0;
  for (Open& o : targets_) {
    if (o.done) continue;
    const int index = phone_.FindSlotByCallId(o.target.callId);
    // A call no longer found in any slot cannot answer, so it counts as done.
    if (index < 0) {
      o.done = true;
      continue;
    }
    phone_.SendTo(phone_.slot(index).peer, o.target.bytes.data(), static_cast<int>(o.target.bytes.size()));
    ++open;
  }
  return open;
}

bool ReliableSend::HandleAck(const Datagram& datagram, const ParsedMessage& parsed) {
  if (datagram.IsError() || datagram.type() != MSG_ACK) return false;
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  const int index = phone_.FindSlot(datagram.from);
  // An acknowledgement from an unknown peer or without an id still returns true.
  if (index < 0 || !parsed.idPresent) return true;
  const uint32_t callId = phone_.slot(index).callId;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!busy_ || parsed.id != messageId_) return true;
  for (Open& o : targets_) {
    // Every target with this call id is cleared, not just the first.
    if (o.target.callId == callId) o.done = true;
  }
  return true;
}

int32_t ReliableSend::MsUntilDue(uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // While busy, the timer turns every kBeatMs so that RunPeriodic can see acknowledgements and
  // gone calls between rounds.
  return busy_ ? kBeatMs : kNothingDue;
}

void ReliableSend::RunPeriodic(uint32_t now) {
  std::function<void()> done;
  {
    std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
    std::unique_lock<std::mutex> lock(mutex_);
    if (!busy_) return;
    bool open = false;
    for (Open& o : targets_) {
      if (!o.done && phone_.FindSlotByCallId(o.target.callId) < 0) o.done = true;
      open = open || !o.done;
    }
    // Trace: round 1 goes at t, and rounds 2 to 10 at t+500 through t+4500. After the tenth, one
    // more wait of kRoundMs ends the delivery near t+5000, even if targets stay open.
    if (open && !TickReached(now, nextRoundAt_)) return;
    if (open && rounds_ < kRounds) {
      ++rounds_;
      SendRoundLocked();
      nextRoundAt_ = now + kRoundMs;
      return;
    }
    busy_ = false;
    targets_.clear();
    // The completion is moved out and run after both locks are released, so it can start another
    // delivery through SendEach without deadlocking on mutex_.
    done = std::move(done_);
    done_ = nullptr;
  }
  idle_.notify_all();
  if (done) {
    done();
    phone_.events().Post(EV_CALLSCHANGED, 0);
  }
}
