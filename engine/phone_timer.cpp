// The send/timer thread: periodic work about every 10 ms, and the capture-
// clocked media pump while any call needs the microphone.

#include "engine/messages.h"
#include "engine/phone.h"

namespace {
constexpr int kPeriodMs = 10;
}

void tPhone::SendTimerLoop() {
  while (!stopping_) {
    if (mediaPump_ != nullptr && mediaPump_->Needed()) {
      mediaPump_->Pump();
      continue;
    }
    RunPeriodicWork();
    SleepMs(kPeriodMs);
  }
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
