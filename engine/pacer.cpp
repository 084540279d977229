#include "engine/pacer.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "platform/tick_clock.h"

TransmitPacer::TransmitPacer(const TickClock& clock, RateMeter& sentMeter) : clock_(clock), sentMeter_(sentMeter) {
  for (int i = 0; i < kQueueCapacity; ++i) free_[i] = static_cast<uint16_t>(kQueueCapacity - 1 - i);
  freeCount_ = kQueueCapacity;
}

TransmitPacer::~TransmitPacer() { Stop(); }

int TransmitPacer::PriorityOf(uint8_t firstByte) {
  if (firstByte == 0x7f) return 3;  // file and video-message data
  if (firstByte == 0x7e) return 2;  // video
  if (firstByte < 0x7e) return 1;   // audio
  return 0;                         // signalling
}

void TransmitPacer::Start(int socket, SendFunction send) {
  if (thread_.joinable()) Stop();
  socket_ = socket;
  send_ = std::move(send);
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void TransmitPacer::Stop() {
  stop_ = true;
  wake_.Set();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  while (count_ > 0) free_[freeCount_++] = order_[--count_];
  queueDelay_ = 0;
}

void TransmitPacer::SetRate(uint32_t kbps) {
  rate_ = std::max<uint32_t>(kbps, 8);
  wake_.Set();
}

int TransmitPacer::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

int TransmitPacer::Queue(const uint8_t* data, int length, const sockaddr_in& to) {
  if (length <= 0 || length > kMaxDatagram) return 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == kQueueCapacity) return 0;
    const uint16_t index = free_[--freeCount_];
    Entry& entry = entries_[index];
    std::memcpy(entry.data.data(), data, static_cast<size_t>(length));
    entry.length = length;
    entry.priority = PriorityOf(data[0]);
    entry.to = to;

    // After every entry of the same or a more urgent priority.
    int at = count_;
    while (at > 0 && entries_[order_[at - 1]].priority > entry.priority) --at;
    std::memmove(&order_[at + 1], &order_[at], static_cast<size_t>(count_ - at) * sizeof order_[0]);
    order_[at] = index;
    ++count_;
    RecomputeQueueDelay(clock_.Now());
  }
  wake_.Set();
  return 1;
}

void TransmitPacer::RecomputeQueueDelay(uint32_t now) {
  const uint32_t rate = rate_.load();
  int64_t delay = 0;
  for (int i = 0; i < count_; ++i) {
    const Entry& entry = entries_[order_[i]];
    if (entry.priority <= 2) delay += static_cast<int64_t>(entry.length + kHeaderBytes) * 8 / rate;
  }
  if (pacing_) delay += TickDiff(nextSend_, now);
  queueDelay_ = static_cast<uint32_t>(std::max<int64_t>(delay, 0));
}

void TransmitPacer::AdvanceNextSend(int length) {
  const uint32_t rate = rate_.load();
  const uint32_t bits = static_cast<uint32_t>(length) * 8 + kHeaderBytes * 8 + spacingRemainder_;
  nextSend_ += bits / rate;
  spacingRemainder_ = bits % rate;
}

bool TransmitPacer::WaitWritable() {
  pollfd p{socket_, POLLOUT, 0};
  while (!stop_) {
    const int ready = poll(&p, 1, 100);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

int TransmitPacer::SendDue() {
  std::unique_lock<std::mutex> lock(mutex_);
  uint32_t now = clock_.Now();
  if (pacing_ && TickReached(now, nextSend_)) pacing_ = false;
  if (!pacing_) {
    nextSend_ = now;
    spacingRemainder_ = 0;
  }

  while (count_ > 0 && !stop_) {
    const Entry& head = entries_[order_[0]];
    const int64_t committed = static_cast<int64_t>(TickDiff(nextSend_, now)) * rate_.load() / 8;
    if (committed + head.length + kHeaderBytes >= kMaxCommittedBytes) break;

    Entry sending = head;  // copied so the queue lock is not held across the send
    const uint16_t index = order_[0];
    std::memmove(&order_[0], &order_[1], static_cast<size_t>(count_ - 1) * sizeof order_[0]);
    --count_;
    free_[freeCount_++] = index;
    pacing_ = true;
    AdvanceNextSend(sending.length);
    RecomputeQueueDelay(now);

    lock.unlock();
    if (WaitWritable()) send_(sending.data.data(), sending.length, sending.to);
    sentMeter_.AddDatagram(static_cast<uint32_t>(sending.length), clock_.Now());
    lock.lock();
    now = clock_.Now();
  }

  if (count_ == 0) return 1000;
  return std::max(TickDiff(nextSend_, now) - 10, 10);
}

void TransmitPacer::Run() {
  while (!stop_) {
    const int waitMs = SendDue();
    passes_.fetch_add(1);
    if (stop_) break;
    wake_.Wait(waitMs);
  }
}
