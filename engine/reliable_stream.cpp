#include "engine/reliable_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/messages.h"

namespace {

constexpr uint32_t kTopBit = 0x80000000u;
// Samples beyond this are garbage (a stale or forged echo), not a path.
constexpr uint32_t kImplausibleRttMs = 60000;
// Writers look at the clock at least this often while they wait.
constexpr int kWriterWaitMs = 100;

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
      rtt_(std::clamp<uint32_t>(options.initialRttMs, 1, kMaxRttMs)),
      ackFloor_(Stamp()) {
  buffer_.reserve(kBufferBytes);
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
}

ReliableStream::Figures ReliableStream::figures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Figures f;
  f.segment = segment_;
  f.cwnd = cwnd_;
  f.rwnd = rwnd_;
  f.ssthresh = ssthresh_;
  f.dupAcks = dupAcks_;
  f.rtt = rtt_;
  f.base = base_;
  f.next = next_;
  f.buffered = static_cast<uint32_t>(buffer_.size());
  f.expected = expected_;
  f.outOfOrderBytes = outOfOrderBytes_;
  f.outOfOrderPieces = static_cast<int>(outOfOrder_.size());
  f.packetsSent = packetsSent_;
  f.retransmissions = retransmissions_;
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
    return WaitFor(lock, [this] { return buffer_.empty(); });
  }
  int written = 0;
  while (written < n) {
    const uint32_t piece = std::min<uint32_t>(static_cast<uint32_t>(n - written), kBufferBytes);
    const int waited = WaitFor(lock, [&] { return buffer_.size() + piece <= kBufferBytes; });
    if (waited != 0) return waited;
    const bool wasEmpty = buffer_.empty();
    if (wasEmpty) StartThreadLocked();
    buffer_.insert(buffer_.end(), data + written, data + written + piece);
    if (wasEmpty) {
      cwnd_ = 2 * segment_;
      dupAcks_ = 0;
      retransmitAt_ = clock_.Now() + 2 * rtt_;
    }
    SendAllowedLocked();
    written += static_cast<int>(piece);
  }
  return n;
}

void ReliableStream::StartThreadLocked() {
  if (threadStarted_ || !options_.retransmitThread) return;
  threadStarted_ = true;
  thread_ = std::thread([this] { RetransmitLoop(); });
}

void ReliableStream::RetransmitLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopped_) {
    changed_.wait_for(lock, std::chrono::milliseconds(options_.retransmitPeriodMs));
    if (stopped_) break;
    lock.unlock();
    CheckRetransmit();
    lock.lock();
  }
}

void ReliableStream::CheckRetransmit() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_ || buffer_.empty() || !TickReached(clock_.Now(), retransmitAt_)) return;
  HalveWindowLocked();
  cwnd_ = segment_;
  next_ = base_;
  if (SendOnceLocked()) ++retransmissions_;
}

void ReliableStream::HalveWindowLocked() {
  ssthresh_ = std::max(2 * segment_, std::min(cwnd_, rwnd_) / 2);
}

void ReliableStream::SendSegmentLocked(uint64_t from) {
  const uint64_t end = base_ + buffer_.size();
  const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(segment_, end - from));
  uint8_t datagram[kFrameHeader + kDataHeader + kMaxSegment];
  PutFrameHeader(datagram, DIRECTION_DATA);
  Put32(datagram + kFrameHeader, Stamp());
  Put32(datagram + kFrameHeader + 4, static_cast<uint32_t>(from));
  std::memcpy(datagram + kFrameHeader + kDataHeader, buffer_.data() + (from - base_), length);
  ++packetsSent_;
  retransmitAt_ = clock_.Now() + 2 * rtt_;
  if (send_) send_(datagram, static_cast<int>(kFrameHeader + kDataHeader + length));
}

bool ReliableStream::SendOnceLocked() {
  const uint64_t end = base_ + buffer_.size();
  if (stopped_ || next_ >= end) return false;
  if (next_ >= base_ + WholeSegments(cwnd_)) return false;
  if (next_ >= base_ + rwnd_) return false;
  if (next_ >= base_ + WholeSegments(kMaxInFlight)) return false;
  const uint64_t from = next_;
  next_ = std::min<uint64_t>(end, from + segment_);
  highestSent_ = std::max(highestSent_, next_);
  SendSegmentLocked(from);
  return true;
}

void ReliableStream::SendAllowedLocked() {
  while (SendOnceLocked()) {
  }
}

// The echo carries 31 bits of the sender's tick, so the difference is taken
// modulo 2^31: the sample stays right when the tick's top bit flips.
void ReliableStream::TakeRttSample(uint32_t echoed) {
  const uint32_t sample = (Stamp() - (echoed & ~kTopBit)) & ~kTopBit;
  if (sample > kImplausibleRttMs) return;
  rtt_ = std::min(std::max(rtt_, sample), kMaxRttMs);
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
  if (static_cast<uint64_t>(ack) > highestSent_) return;
  rwnd_ = Get32(packet + 8);
  TakeRttSample(echoed);
  if (ack == lastAck_) {
    if (buffer_.empty()) return;
    if (dupAcks_ == 0) {
      HalveWindowLocked();
      cwnd_ = ssthresh_;
      SendSegmentLocked(base_);
      ++retransmissions_;
    }
    ++dupAcks_;
    cwnd_ = std::min(cwnd_ + segment_, WholeSegments(kMaxCwnd));
    SendAllowedLocked();
    return;
  }
  lastAck_ = ack;
  if (dupAcks_ > 0) {
    cwnd_ = ssthresh_;
    dupAcks_ = 0;
  } else if (cwnd_ <= ssthresh_) {
    cwnd_ += segment_;
  } else {
    cwnd_ += std::max<uint32_t>(1, segment_ * segment_ / cwnd_);
  }
  cwnd_ = std::min(cwnd_, WholeSegments(kMaxCwnd));
  const uint64_t acked = static_cast<uint64_t>(ack) - base_;
  if (acked > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(acked));
    base_ = static_cast<uint64_t>(ack);
    next_ = std::max(next_, base_);
    changed_.notify_all();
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

bool ReliableStream::DeliverBuffered() {
  while (!outOfOrder_.empty() && outOfOrder_.front().start <= expected_) {
    Piece piece = std::move(outOfOrder_.front());
    outOfOrder_.erase(outOfOrder_.begin());
    outOfOrderBytes_ -= static_cast<uint32_t>(piece.bytes.size());
    if (piece.end() <= expected_) continue;
    const auto skip = static_cast<size_t>(expected_ - piece.start);
    if (!Deliver(piece.bytes.data() + skip, static_cast<uint32_t>(piece.bytes.size() - skip))) return false;
  }
  return true;
}

// Adds a segment to the out-of-order area, merged with every piece it
// overlaps or touches, so the pieces stay sorted and apart.
void ReliableStream::StoreOutOfOrder(uint64_t start, const uint8_t* data, uint32_t length) {
  const uint64_t end = start + length;
  auto first = std::find_if(outOfOrder_.begin(), outOfOrder_.end(), [&](const Piece& p) { return p.end() >= start; });
  auto last = first;
  while (last != outOfOrder_.end() && last->start <= end) ++last;

  Piece merged;
  merged.start = start;
  uint64_t mergedEnd = end;
  for (auto it = first; it != last; ++it) {
    merged.start = std::min(merged.start, it->start);
    mergedEnd = std::max(mergedEnd, it->end());
  }
  merged.bytes.resize(static_cast<size_t>(mergedEnd - merged.start));
  for (auto it = first; it != last; ++it) {
    std::memcpy(merged.bytes.data() + (it->start - merged.start), it->bytes.data(), it->bytes.size());
    outOfOrderBytes_ -= static_cast<uint32_t>(it->bytes.size());
  }
  std::memcpy(merged.bytes.data() + (start - merged.start), data, length);
  outOfOrderBytes_ += static_cast<uint32_t>(merged.bytes.size());
  const auto at = outOfOrder_.erase(first, last);
  outOfOrder_.insert(at, std::move(merged));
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
    Put32(at + 4, static_cast<uint32_t>(outOfOrder_[i].bytes.size()));
  }
  if (send_) send_(datagram, static_cast<int>(at - datagram));
}
