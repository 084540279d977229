// The send/timer thread: periodic work when it is due, and the capture-
// clocked media pump while any call needs the microphone. An idle engine
// sleeps until the earliest deadline its tasks report (registration, the
// reply to it, a chat resend ...), so it costs next to nothing while it
// waits in the tray; anything that brings a deadline closer wakes it.

#include <algorithm>
#include <chrono>

#include "engine/messages.h"
#include "engine/phone.h"

namespace {
// Even with nothing due the loop looks at the clock now and then, so a
// missed wake-up can never stall the engine for long.
constexpr int32_t kLongestSleepMs = 60000;
}  // namespace

void tPhone::SendTimerLoop() {
  while (!stopping_) {
    if (mediaPump_ != nullptr && mediaPump_->Needed()) {
      mediaPump_->Pump();
      continue;
    }
    RunPeriodicWork();
    SleepUntilWoken(MsUntilPeriodicWork());
  }
}

int32_t tPhone::MsUntilPeriodicWork() {
  // A clock moved by hand (tests) cannot be slept towards: look every beat.
  if (&clock_ != &SystemTickClock::Instance()) return PeriodicTask::kBeatMs;
  {
    // Calls keep the beat: keep-alives, media that may start at any moment.
    std::lock_guard<std::recursive_mutex> lock(mediaLock_);
    if (slotCount_ > 0) return PeriodicTask::kBeatMs;
  }
  const uint32_t now = clock_.Now();
  int32_t wait = kLongestSleepMs;
  for (PeriodicTask* task : periodicTasks_) wait = std::min(wait, task->MsUntilDue(now));
  return std::max<int32_t>(wait, 1);
}

void tPhone::SleepUntilWoken(int32_t ms) {
  std::unique_lock<std::mutex> lock(timerMutex_);
  timerWake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return timerWoken_ || stopping_.load(); });
  timerWoken_ = false;
}

void tPhone::WakeTimer() {
  {
    std::lock_guard<std::mutex> lock(timerMutex_);
    timerWoken_ = true;
  }
  timerWake_.notify_one();
}

void tPhone::RunPeriodicWork() {
  const uint32_t now = clock_.Now();
  for (PeriodicTask* task : periodicTasks_) task->RunPeriodic(now);
  SendKeepAlives(now);
  periodicRuns_.fetch_add(1);
}

void tPhone::SendKeepAlives(uint32_t now) {
  static constexpr uint8_t kKeepAlive = MSG_KEEPALIVE;
  std::lock_guard<std::recursive_mutex> lock(mediaLock_);
  if (slotCount_ == 0) return;
  if (keepAliveSent_ && TickDiff(now, lastKeepAlive_) <= static_cast<int32_t>(kKeepAliveMs)) return;
  for (int i = 0; i < slotCount_; ++i) SendTo(slots_[i].peer, &kKeepAlive, 1);
  lastKeepAlive_ = now;
  keepAliveSent_ = true;
}
