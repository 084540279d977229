#include "engine/pacer.h"

#include <algorithm>
#include <cstring>

#include "platform/thread_start.h"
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
  Start(socket, [send = std::move(send)](const OutgoingDatagram* datagrams, int count) {
    for (int i = 0; i < count; ++i) send(datagrams[i].data, datagrams[i].length, *datagrams[i].to);
  });
}

void TransmitPacer::Start(int socket, BatchSendFunction send) {
  if (thread_.joinable()) Stop();
  socket_ = socket;
  send_ = std::move(send);
  stop_ = false;
  thread_ = StartThread([this] { Run(); });
}

void TransmitPacer::Stop() {
  stop_ = true;
  wake_.Set();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  while (count_ > 0) free_[freeCount_++] = PopHead();
  mediaBits_ = 0;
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

int TransmitPacer::HeadIndex() const {
  for (const PriorityRing& ring : rings_) {
    if (ring.size > 0) return ring.indexes[static_cast<size_t>(ring.head)];
  }
  return -1;
}

uint16_t TransmitPacer::PopHead() {
  for (PriorityRing& ring : rings_) {
    if (ring.size == 0) continue;
    const uint16_t index = ring.indexes[static_cast<size_t>(ring.head)];
    ring.head = (ring.head + 1) % kQueueCapacity;
    --ring.size;
    --count_;
    const Entry& entry = entries_[index];
    if (entry.priority <= 2) mediaBits_ -= static_cast<int64_t>(entry.length + kHeaderBytes) * 8;
    return index;
  }
  return 0;  // callers check count_ first
}

int TransmitPacer::Queue(const uint8_t* data, int length, const sockaddr_in& to) {
  if (length <= 0 || length > kMaxDatagram) return 0;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == kQueueCapacity) return 0;
    const int oldHead = HeadIndex();
    const uint16_t index = free_[--freeCount_];
    Entry& entry = entries_[index];
    std::memcpy(entry.data.data(), data, static_cast<size_t>(length));
    entry.length = length;
    entry.priority = PriorityOf(data[0]);
    entry.to = to;

    // After every entry of the same or a more urgent priority.
    PriorityRing& ring = rings_[static_cast<size_t>(entry.priority)];
    ring.indexes[static_cast<size_t>((ring.head + ring.size) % kQueueCapacity)] = index;
    ++ring.size;
    ++count_;
    if (entry.priority <= 2) mediaBits_ += static_cast<int64_t>(length + kHeaderBytes) * 8;
    RecomputeQueueDelay(clock_.Now());

    // The thread already waits for the budget of the current head; only an
    // idle thread or a more urgent new head changes when it must look again.
    wake = idle_ || oldHead < 0 || entry.priority < entries_[static_cast<size_t>(oldHead)].priority;
    if (wake) idle_ = false;
  }
  if (wake) wake_.Set();
  return 1;
}

void TransmitPacer::RecomputeQueueDelay(uint32_t now) {
  int64_t delay = mediaBits_ / rate_.load();
  if (pacing_) delay += TickDiff(nextSend_, now);
  queueDelay_ = static_cast<uint32_t>(std::max<int64_t>(delay, 0));
}

void TransmitPacer::AdvanceNextSend(int length) {
  const uint32_t rate = rate_.load();
  const uint32_t bits = static_cast<uint32_t>(length) * 8 + kHeaderBytes * 8 + spacingRemainder_;
  nextSend_ += bits / rate;
  spacingRemainder_ = bits % rate;
}

int TransmitPacer::RoomWanted() const {
  const int headIndex = HeadIndex();
  const Entry& head = entries_[static_cast<size_t>(headIndex)];
  if (head.priority < 2) return head.length + kHeaderBytes;
  // The burst never asks for the budget to run empty: the wait is in whole
  // milliseconds, and at high rates a wake-up a little late would leave the
  // line idle. Two milliseconds at the rate stay committed.
  const int64_t slack = static_cast<int64_t>(rate_.load()) * kBurstSlackMs / 8;
  const int64_t limit = kMaxCommittedBytes - slack;
  const PriorityRing& ring = rings_[static_cast<size_t>(head.priority)];
  int room = head.length + kHeaderBytes;
  for (int i = 1; i < std::min(ring.size, kBulkBurst); ++i) {
    const uint16_t index = ring.indexes[static_cast<size_t>((ring.head + i) % kQueueCapacity)];
    const int more = entries_[index].length + kHeaderBytes;
    if (room + more > limit) break;
    room += more;
  }
  return room;
}

int TransmitPacer::WaitForBudget(int room, uint32_t now) const {
  // `room` bytes fit once (nextSend - now) * rate / 8 + room is below the
  // budget, i.e. once nextSend - now is at most `ahead`.
  const int64_t rate = rate_.load();
  const int64_t roomBits = static_cast<int64_t>(kMaxCommittedBytes - std::min(room, kMaxCommittedBytes - 1)) * 8;
  const int64_t ahead = (roomBits - 1) / rate;
  const int64_t wait = TickDiff(nextSend_, now) - ahead;
  return static_cast<int>(std::clamp<int64_t>(wait, 1, 1000));
}

namespace {
constexpr int kIdleWaitMs = 60000;
}  // namespace

int TransmitPacer::TakeDue(uint32_t now, int* waitMs) {
  int taken = 0;
  while (count_ > 0 && taken < kMaxBatch) {
    // The first datagram of a wake-up waits for the room of a whole burst;
    // those behind it go whenever they fit.
    const int room = taken == 0 ? RoomWanted() : entries_[static_cast<size_t>(HeadIndex())].length + kHeaderBytes;
    const int64_t committed = static_cast<int64_t>(TickDiff(nextSend_, now)) * rate_.load() / 8;
    if (committed + room >= kMaxCommittedBytes) {
      if (taken == 0) *waitMs = WaitForBudget(room, now);
      break;
    }
    // The entry leaves the queue but stays out of the free list until it has
    // been sent, so it is sent in place without holding the lock.
    const uint16_t index = PopHead();
    const Entry& entry = entries_[index];
    batchIndexes_[static_cast<size_t>(taken)] = index;
    batch_[static_cast<size_t>(taken)] = {entry.data.data(), entry.length, &entry.to};
    ++taken;
    pacing_ = true;
    AdvanceNextSend(entry.length);
  }
  RecomputeQueueDelay(now);
  return taken;
}

int TransmitPacer::SendDue() {
  std::unique_lock<std::mutex> lock(mutex_);
  uint32_t now = clock_.Now();
  // Pacing ends only once now is past nextSend: at nextSend itself the
  // spacing remainder still counts, and dropping it would let every restart
  // send up to a millisecond's worth above the rate.
  if (pacing_ && TickDiff(now, nextSend_) > 0) pacing_ = false;
  if (!pacing_) {
    nextSend_ = now;
    spacingRemainder_ = 0;
  }

  while (count_ > 0 && !stop_) {
    int waitMs = 0;
    const int taken = TakeDue(now, &waitMs);
    if (taken == 0) return waitMs;

    lock.unlock();
    // The socket blocks, so a full send buffer holds the pacer here.
    send_(batch_.data(), taken);
    for (int i = 0; i < taken; ++i) sentMeter_.AddDatagram(static_cast<uint32_t>(batch_[static_cast<size_t>(i)].length), now);
    lock.lock();
    for (int i = 0; i < taken; ++i) free_[freeCount_++] = batchIndexes_[static_cast<size_t>(i)];
    now = clock_.Now();
  }

  idle_ = true;
  // Nothing queued: a new entry wakes the thread, so an idle engine does not
  // wake it every second; the bound only guards against a lost wake-up.
  return kIdleWaitMs;
}

void TransmitPacer::Run() {
  while (!stop_) {
    const int waitMs = SendDue();
    lastWaitMs_ = waitMs;
    passes_.fetch_add(1);
    if (stop_) break;
    wake_.Wait(waitMs);
  }
}
