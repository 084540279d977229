#include "engine/reliable_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/messages.h"
#include "platform/thread_start.h"

namespace {

constexpr uint32_t kTopBit = 0x80000000u;
// Samples beyond this are garbage (a stale or forged echo), not a path.
constexpr uint32_t kImplausibleRttMs = 60000;
// Writers look at the clock at least this often while they wait.
constexpr int kWriterWaitMs = 100;
// The shortest wait before a probe, whatever the round trip.
constexpr uint32_t kMinProbeMs = 10;

void Put32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

uint32_t Get32(const uint8_t* at) {
  return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
         (static_cast<uint32_t>(at[2]) << 8) | at[3];
}

// A 32-bit stream offset from the wire, placed on the 64-bit stream axis
// next to `near` (offsets wrap after 4 GB).
int64_t Unwrap(uint32_t wire, uint64_t near) {
  return static_cast<int64_t>(near) + static_cast<int32_t>(wire - static_cast<uint32_t>(near));
}

void PutFrameHeader(uint8_t* at, uint8_t direction) {
  at[0] = MSG_FILEDATA;
  at[1] = direction;
  at[2] = 0;
  at[3] = 0;
}

}  // namespace

ReliableStream::ReliableStream(const TickClock& clock, int segment, SendFunction send, DataFunction data,
                               Options options)
    : clock_(clock),
      segment_(static_cast<uint32_t>(std::clamp(segment, 1, kMaxSegment))),
      send_(std::move(send)),
      data_(std::move(data)),
      options_(options),
      cwnd_(2 * segment_),
      roundTrip_(std::clamp<uint32_t>(options.initialRttMs, 1, kMaxRttMs), options.minRetransmitMs,
                 kMaxRetransmitMs),
      ackFloor_(Stamp()) {
  outOfOrder_.reserve(64);
}

bool ReliableStream::StampBefore(uint32_t a, uint32_t b) { return ((a - b) & ~kTopBit) >= 0x40000000u; }

void ReliableStream::SetStampFloor(uint32_t floor) {
  std::lock_guard<std::mutex> lock(mutex_);
  hasStampFloor_ = true;
  stampFloor_ = floor & ~kTopBit;
}

bool ReliableStream::LastDataStamp(uint32_t* stamp) const {
  std::lock_guard<std::mutex> lock(mutex_);
  *stamp = lastDataStamp_;
  return hasDataStamp_;
}

ReliableStream::~ReliableStream() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void ReliableStream::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  StopLocked();
}

void ReliableStream::StopLocked() {
  stopped_ = true;
  changed_.notify_all();
  timerChanged_.notify_all();
}

ReliableStream::Figures ReliableStream::figures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Figures f;
  f.segment = segment_;
  f.cwnd = cwnd_;
  f.rwnd = rwnd_;
  f.ssthresh = ssthresh_;
  f.dupAcks = dupAcks_;
  f.rtt = roundTrip_.SmoothedMs();
  f.retransmitMs = roundTrip_.TimeoutMs();
  f.inFlight = sent_.BytesInFlight();
  f.inFlightCap = InFlightCapLocked();
  f.base = base_;
  f.next = next_;
  f.buffered = Buffered();
  f.expected = expected_;
  f.outOfOrderBytes = outOfOrderBytes_;
  f.outOfOrderPieces = static_cast<int>(outOfOrder_.size());
  f.packetsSent = packetsSent_;
  f.retransmissions = retransmissions_;
  f.timeouts = timeouts_;
  f.probes = probes_;
  f.stopped = stopped_;
  return f;
}

// --- sending side ------------------------------------------------------------

// Waits until `done` holds. The give-up time restarts whenever the peer
// acknowledges something, so a slow but moving transfer never fails.
int ReliableStream::WaitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
  uint32_t deadline = clock_.Now() + kWriteGiveUpMs;
  uint64_t seenBase = base_;
  for (;;) {
    if (stopped_) return kWriteStopped;
    if (done()) return 0;
    if (base_ != seenBase) {
      seenBase = base_;
      deadline = clock_.Now() + kWriteGiveUpMs;
    }
    if (TickReached(clock_.Now(), deadline)) return kWriteTimedOut;
    changed_.wait_for(lock, std::chrono::milliseconds(kWriterWaitMs));
  }
}

int ReliableStream::Write(const uint8_t* data, int n) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (n <= 0) {
    return WaitFor(lock, [this] { return end_ == base_; });
  }
  int written = 0;
  while (written < n) {
    const uint32_t piece = std::min<uint32_t>(static_cast<uint32_t>(n - written), kBufferBytes);
    const int waited = WaitFor(lock, [&] { return Buffered() + piece <= kBufferBytes; });
    if (waited != 0) return waited;
    const bool wasEmpty = end_ == base_;
    if (wasEmpty) StartThreadLocked();
    buffer_.Put(end_, data + written, piece);
    end_ += piece;
    if (wasEmpty) {  // a fresh start after an idle moment
      cwnd_ = 2 * segment_;
      dupAcks_ = 0;
    }
    SendAllowedLocked();
    written += static_cast<int>(piece);
  }
  return n;
}

void ReliableStream::StartThreadLocked() {
  if (threadStarted_ || !options_.retransmitThread) return;
  threadStarted_ = true;
  thread_ = StartThread([this] { TimerLoop(); });
}

// Sleeps until the retransmission time, or until something is in flight
// when nothing was: no periodic wake-ups.
void ReliableStream::TimerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopped_) {
    if (!timerArmed_) {
      timerChanged_.wait(lock);
      continue;
    }
    const uint32_t now = clock_.Now();
    if (!probeSent_ && TickReached(now, probeAt_)) SendProbeLocked();
    const uint32_t due = probeSent_ ? retransmitAt_ : probeAt_;
    const int32_t left = TickDiff(due, now);
    if (left > 0) {
      timerChanged_.wait_for(lock, std::chrono::milliseconds(left));
      continue;
    }
    FireTimerLocked();
  }
}

void ReliableStream::CheckRetransmit() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!timerArmed_) return;
  const uint32_t now = clock_.Now();
  if (TickReached(now, retransmitAt_)) {
    FireTimerLocked();
  } else if (!probeSent_ && TickReached(now, probeAt_)) {
    SendProbeLocked();
  }
}

// Acknowledgements still arriving mean the path is moving (on a slow link
// the sender's own queue stretches the round trip far beyond its average):
// the probe waits for two round trips of silence.
void ReliableStream::RestartProbeLocked() {
  const uint32_t wait = std::max(2 * roundTrip_.SmoothedMs(), kMinProbeMs);
  probeAt_ = clock_.Now() + std::min(wait, roundTrip_.TimeoutMs());
  if (probeSent_) timerChanged_.notify_all();  // the timer thread waits for the retransmission time
  probeSent_ = false;
}

// Nothing was acknowledged for two round trips: the oldest segment still
// on the way goes again, once, without touching the window. A lost resend
// or a lost last segment has nothing behind it to show the loss, and would
// otherwise cost a whole retransmission time.
void ReliableStream::SendProbeLocked() {
  probeSent_ = true;
  if (stopped_ || sent_.empty()) return;
  const int oldest = sent_.OldestUnheld();
  if (oldest < 0) return;
  ++probes_;
  ResendLocked(oldest);
}

// (Re)starts the timer for what is in flight now, or stops it when nothing is.
void ReliableStream::ArmTimerLocked() {
  if (sent_.empty() || stopped_) {
    timerArmed_ = false;
    return;
  }
  const uint32_t now = clock_.Now();
  const uint32_t timeout = roundTrip_.TimeoutMs();
  const uint32_t at = now + timeout;
  const bool sooner = !timerArmed_ || TickDiff(at, retransmitAt_) < 0 || probeSent_;
  retransmitAt_ = at;
  timerArmed_ = true;
  RestartProbeLocked();
  if (sooner) timerChanged_.notify_all();
}

// Nothing was acknowledged for a whole retransmission time: whatever the
// receiver does not report holding goes again, starting from one segment.
void ReliableStream::FireTimerLocked() {
  timerArmed_ = false;
  if (stopped_ || sent_.empty()) return;
  ++timeouts_;
  ssthresh_ = std::max(2 * segment_, WindowLocked() / 2);
  cwnd_ = segment_;
  cutUntil_ = next_;
  fastRecovery_ = false;  // slow start from here
  sent_.MarkAllLost();
  roundTrip_.BackOff();
  SendAllowedLocked();
  ArmTimerLocked();
}

// Once per window of data: losses among the bytes sent before the last cut
// are part of the same event. Returns whether it cut.
bool ReliableStream::CutWindowLocked() {
  if (base_ < cutUntil_) return false;
  ssthresh_ = std::max(2 * segment_, WindowLocked() * 7 / 10);
  cwnd_ = ssthresh_;
  cutUntil_ = next_;
  fastRecovery_ = true;
  return true;
}

void ReliableStream::SendDatagramLocked(uint64_t from, uint32_t length) {
  uint8_t datagram[kFrameHeader + kDataHeader + kMaxSegment];
  PutFrameHeader(datagram, DIRECTION_DATA);
  Put32(datagram + kFrameHeader, Stamp());
  Put32(datagram + kFrameHeader + 4, static_cast<uint32_t>(from));
  buffer_.Get(from, datagram + kFrameHeader + kDataHeader, length);
  ++packetsSent_;
  if (send_) send_(datagram, static_cast<int>(kFrameHeader + kDataHeader + length));
}

void ReliableStream::ResendLocked(int index) {
  SentSegments::Segment& s = sent_.at(index);
  s.lost = false;
  s.serial = packetsSent_ + 1;
  ++retransmissions_;
  SendDatagramLocked(s.start, s.length);
}

// New bytes from next_, when the receiver's window from base_ has room.
bool ReliableStream::SendNewLocked(uint32_t window) {
  if (next_ >= end_ || sent_.full()) return false;
  const uint64_t limit = std::min<uint64_t>(end_, base_ + window);
  if (next_ >= limit) return false;
  const auto length = static_cast<uint32_t>(std::min<uint64_t>(segment_, end_ - next_));
  sent_.Add(next_, length, packetsSent_ + 1);
  SendDatagramLocked(next_, length);
  next_ += length;
  return true;
}

// What may be in flight now; a loss halves this, not a congestion window
// the rate cap kept from ever being used.
uint32_t ReliableStream::WindowLocked() const {
  const uint32_t window = std::min(WholeSegments(cwnd_), rwnd_);
  const uint32_t cap = InFlightCapLocked();
  return cap > 0 ? std::min(window, std::max(WholeSegments(cap), segment_)) : window;
}

uint32_t ReliableStream::InFlightCapLocked() const {
  const uint32_t kbps = options_.pathKbps ? options_.pathKbps() : 0;
  if (kbps == 0) return 0;
  const uint64_t drainMs = uint64_t{roundTrip_.MinimumMs()} + options_.targetQueueMs;
  const uint64_t bytes = uint64_t{kbps} * drainMs / 8;
  const uint64_t floor = uint64_t{kMinCapSegments} * segment_;
  return static_cast<uint32_t>(std::min<uint64_t>(std::max(bytes, floor), kMaxCwnd));
}

// Sends while what the path carries stays within the congestion window, the
// receiver's and what the path's rate drains soon: resends first, then new
// bytes.
void ReliableStream::SendAllowedLocked() {
  if (stopped_) return;
  const bool wasArmed = timerArmed_;
  const uint32_t window = WindowLocked();
  for (;;) {
    const uint32_t inFlight = sent_.BytesInFlight();
    if (inFlight > 0 && inFlight + segment_ > window) break;
    const int lost = sent_.FirstLost();
    if (lost >= 0) {
      ResendLocked(lost);
    } else if (!SendNewLocked(rwnd_)) {
      break;
    }
  }
  if (!wasArmed) ArmTimerLocked();
}

// The echo carries 31 bits of the sender's tick, so the difference is taken
// modulo 2^31: the sample stays right when the tick's top bit flips.
void ReliableStream::TakeRttSample(uint32_t echoed) {
  const uint32_t sample = (Stamp() - (echoed & ~kTopBit)) & ~kTopBit;
  if (sample > kImplausibleRttMs) return;
  roundTrip_.Sample(std::min(sample, kMaxRttMs));
}

// The receiver has everything before `ack`.
void ReliableStream::TakeAdvanceLocked(uint64_t ack, uint32_t echoed) {
  const uint64_t acked = ack - base_;
  TakeRttSample(echoed);
  sent_.AcknowledgeTo(ack);
  base_ = ack;
  next_ = std::max(next_, base_);
  dupAcks_ = 0;
  if (fastRecovery_ && base_ >= cutUntil_) fastRecovery_ = false;
  if (!fastRecovery_) {
    if (cwnd_ <= ssthresh_) {
      cwnd_ += static_cast<uint32_t>(std::min<uint64_t>(acked, segment_));
    } else {
      cwnd_ += std::max<uint32_t>(1, segment_ * segment_ / cwnd_);
    }
    cwnd_ = std::clamp(cwnd_, segment_, WholeSegments(kMaxCwnd));
  }
  changed_.notify_all();
  ArmTimerLocked();
}

// The (offset, length) pairs after the acknowledgement's header.
void ReliableStream::ReadHeldPiecesLocked(const uint8_t* pairs, int length) {
  for (int i = 0; i < kMaxSackPairs && length >= 8; ++i, pairs += 8, length -= 8) {
    const int64_t start = Unwrap(Get32(pairs), base_);
    const uint32_t size = Get32(pairs + 4);
    if (start <= static_cast<int64_t>(base_) || size == 0) continue;
    sent_.MarkHeld(static_cast<uint64_t>(start), static_cast<uint64_t>(start) + size);
  }
}

void ReliableStream::OnAck(const uint8_t* packet, int length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return;
  if (length < kAckHeader) {  // the peer ended the stream
    StopLocked();
    return;
  }
  const uint32_t echoed = Get32(packet) & ~kTopBit;
  if (StampBefore(echoed, ackFloor_)) return;  // answers an earlier stream
  const int64_t ack = Unwrap(Get32(packet + 4), base_);
  if (ack < static_cast<int64_t>(base_)) return;  // older than what is known
  // Bytes never sent cannot be acknowledged: a garbled or foreign packet,
  // ignored rather than allowed to end the transfer.
  if (static_cast<uint64_t>(ack) > next_) return;
  rwnd_ = Get32(packet + 8);
  if (timerArmed_) RestartProbeLocked();
  bool lost = false;
  if (static_cast<uint64_t>(ack) > base_) {
    TakeAdvanceLocked(static_cast<uint64_t>(ack), echoed);
  } else if (ack == lastAck_ && !sent_.empty()) {
    ++dupAcks_;
    if (dupAcks_ == kLossThreshold) lost = sent_.MarkOldestLost();
  }
  lastAck_ = ack;
  ReadHeldPiecesLocked(packet + kAckHeader, length - kAckHeader);
  if (sent_.MarkLostBehindHeld(kLossThreshold) > 0) lost = true;
  // The first loss of a window goes again at once, however full the path:
  // waiting for room would wait on the very segment that is missing.
  if (lost && CutWindowLocked()) {
    const int first = sent_.FirstLost();
    if (first >= 0) ResendLocked(first);
  }
  SendAllowedLocked();
}

// --- receiving side ----------------------------------------------------------

bool ReliableStream::OnData(const uint8_t* packet, int length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return false;
  if (length < kDataHeader) {
    StopLocked();
    if (data_) data_(nullptr, 0);
    return false;
  }
  const uint32_t stamp = Get32(packet) & ~kTopBit;
  if (hasStampFloor_ && !StampBefore(stampFloor_, stamp)) return true;  // a late copy from an earlier stream
  if (!hasDataStamp_ || StampBefore(lastDataStamp_, stamp)) lastDataStamp_ = stamp;
  hasDataStamp_ = true;
  const int64_t start = Unwrap(Get32(packet + 4), expected_);
  const uint8_t* payload = packet + kDataHeader;
  const auto size = static_cast<uint32_t>(length - kDataHeader);
  const int64_t end = start + size;
  const auto expected = static_cast<int64_t>(expected_);
  bool keepGoing = true;
  if (size > 0 && start <= expected && end > expected) {
    // In order, or a resend cut differently that reaches past what we have.
    const auto skip = static_cast<uint32_t>(expected - start);
    keepGoing = Deliver(payload + skip, size - skip) && DeliverBuffered();
  } else if (size > 0 && start > expected && end - expected <= static_cast<int64_t>(kOutOfOrderBytes)) {
    StoreOutOfOrder(static_cast<uint64_t>(start), payload, size);
  }
  if (!keepGoing) {
    StopLocked();
    return false;
  }
  SendAck(stamp);
  return true;
}

bool ReliableStream::Deliver(const uint8_t* data, uint32_t length) {
  expected_ += length;
  return !data_ || data_(data, static_cast<int>(length));
}

// Hands on stored bytes [from, to), in at most two runs of the ring.
bool ReliableStream::DeliverStored(uint64_t from, uint64_t to) {
  while (from < to) {
    uint32_t run = 0;
    const uint8_t* bytes = outOfOrderRing_.Run(from, static_cast<uint32_t>(to - from), &run);
    if (!Deliver(bytes, run)) return false;
    from += run;
  }
  return true;
}

bool ReliableStream::DeliverBuffered() {
  while (!outOfOrder_.empty() && outOfOrder_.front().start <= expected_) {
    const Piece piece = outOfOrder_.front();
    outOfOrder_.erase(outOfOrder_.begin());
    outOfOrderBytes_ -= static_cast<uint32_t>(piece.end - piece.start);
    if (piece.end <= expected_) continue;
    if (!DeliverStored(expected_, piece.end)) return false;
  }
  return true;
}

// Adds a segment to the out-of-order area, merged with every piece it
// overlaps or touches, so the pieces stay sorted and apart. Only the new
// bytes are copied; the pieces are bare ranges over the ring.
void ReliableStream::StoreOutOfOrder(uint64_t start, const uint8_t* data, uint32_t length) {
  const uint64_t end = start + length;
  outOfOrderRing_.Put(start, data, length);
  auto first = std::find_if(outOfOrder_.begin(), outOfOrder_.end(), [&](const Piece& p) { return p.end >= start; });
  auto last = first;
  while (last != outOfOrder_.end() && last->start <= end) ++last;

  Piece merged{start, end};
  for (auto it = first; it != last; ++it) {
    merged.start = std::min(merged.start, it->start);
    merged.end = std::max(merged.end, it->end);
    outOfOrderBytes_ -= static_cast<uint32_t>(it->end - it->start);
  }
  outOfOrderBytes_ += static_cast<uint32_t>(merged.end - merged.start);
  if (first == last) {
    outOfOrder_.insert(first, merged);
    return;
  }
  *first = merged;
  outOfOrder_.erase(first + 1, last);
}

void ReliableStream::SendAck(uint32_t echoed) {
  uint8_t datagram[kFrameHeader + kAckHeader + kMaxSackPairs * 8];
  PutFrameHeader(datagram, DIRECTION_ACK);
  uint8_t* at = datagram + kFrameHeader;
  Put32(at, echoed | kTopBit);
  Put32(at + 4, static_cast<uint32_t>(expected_));
  Put32(at + 8, kAdvertisedWindow);
  at += kAckHeader;
  const size_t pairs = std::min<size_t>(outOfOrder_.size(), kMaxSackPairs);
  for (size_t i = 0; i < pairs; ++i, at += 8) {
    Put32(at, static_cast<uint32_t>(outOfOrder_[i].start));
    Put32(at + 4, static_cast<uint32_t>(outOfOrder_[i].end - outOfOrder_[i].start));
  }
  if (send_) send_(datagram, static_cast<int>(at - datagram));
}
