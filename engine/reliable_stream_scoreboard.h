#pragma once
// What the sending side knows about each segment it has sent and not yet
// had acknowledged in order: where it lies, which datagram carried it last,
// whether the receiver reports holding it (the offset/length pairs every
// acknowledgement carries) and whether it is taken for lost. Kept in a
// fixed ring, oldest first: acknowledging drops from the front without
// moving anything, and no segment costs an allocation.

#include <array>
#include <cstdint>

class SentSegments {
 public:
  // Enough for the whole send buffer in segments of 80 bytes; the smallest
  // chunk a path negotiates is far larger.
  static constexpr int kCapacity = 256;

  struct Segment {
    uint64_t start = 0;
    uint32_t length = 0;
    uint64_t serial = 0;    // the datagram that carried it last
    bool held = false;      // the receiver reports it among its early pieces
    bool lost = false;      // due for a resend
    uint64_t end() const { return start + length; }
  };

  int count() const { return count_; }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == kCapacity; }
  Segment& at(int i) { return ring_[Index(i)]; }
  const Segment& at(int i) const { return ring_[Index(i)]; }

  void Add(uint64_t start, uint32_t length, uint64_t serial) {
    Segment& s = ring_[Index(count_)];
    s = Segment{start, length, serial, false, false};
    ++count_;
  }

  // The receiver has everything before `ack`: those segments go; one that
  // straddles it keeps only its rest.
  void AcknowledgeTo(uint64_t ack) {
    while (count_ > 0 && at(0).end() <= ack) {
      head_ = (head_ + 1) % kCapacity;
      --count_;
    }
    if (count_ > 0 && at(0).start < ack) {
      Segment& s = at(0);
      s.length -= static_cast<uint32_t>(ack - s.start);
      s.start = ack;
    }
  }

  // The receiver holds [from, to): the segments lying wholly inside it.
  void MarkHeld(uint64_t from, uint64_t to) {
    for (int i = 0; i < count_; ++i) {
      Segment& s = at(i);
      if (s.start >= to) break;
      if (s.start >= from && s.end() <= to) {
        s.held = true;
        s.lost = false;
      }
    }
  }

  // A segment the receiver lacks although `threshold` segments sent after
  // it have arrived is taken for lost; this finds first losses and lost
  // resends alike. Returns how many were newly marked.
  int MarkLostBehindHeld(int threshold) {
    // The serial of the threshold-th most recently sent held segment.
    uint64_t top[3] = {0, 0, 0};
    int seen = 0;
    const int keep = threshold < 3 ? threshold : 3;
    for (int i = 0; i < count_; ++i) {
      const Segment& s = at(i);
      if (!s.held) continue;
      ++seen;
      for (int k = 0; k < keep; ++k) {
        if (s.serial > top[k]) {
          for (int m = keep - 1; m > k; --m) top[m] = top[m - 1];
          top[k] = s.serial;
          break;
        }
      }
    }
    if (keep == 0 || seen < keep) return 0;
    const uint64_t bar = top[keep - 1];
    int marked = 0;
    for (int i = 0; i < count_; ++i) {
      Segment& s = at(i);
      if (!s.held && !s.lost && s.serial < bar) {
        s.lost = true;
        ++marked;
      }
    }
    return marked;
  }

  // The oldest segment counts as lost when nothing else can say so (three
  // duplicate acknowledgements); returns whether it was newly marked.
  bool MarkOldestLost() {
    if (count_ == 0 || at(0).lost) return false;
    at(0).lost = true;
    at(0).held = false;
    return true;
  }

  // After the retransmission timer: whatever the receiver does not report
  // holding goes again, the oldest segment in any case.
  void MarkAllLost() {
    for (int i = 0; i < count_; ++i) {
      Segment& s = at(i);
      if (i == 0) s.held = false;
      if (!s.held) s.lost = true;
    }
  }

  // Index of the oldest segment the receiver does not report holding, or -1.
  int OldestUnheld() const {
    for (int i = 0; i < count_; ++i) {
      if (!at(i).held) return i;
    }
    return -1;
  }

  // Index of the oldest segment due for a resend, or -1.
  int FirstLost() const {
    for (int i = 0; i < count_; ++i) {
      if (at(i).lost) return i;
    }
    return -1;
  }

  // Bytes sent that are neither held nor given up: what the path carries.
  uint32_t BytesInFlight() const {
    uint32_t bytes = 0;
    for (int i = 0; i < count_; ++i) {
      const Segment& s = at(i);
      if (!s.held && !s.lost) bytes += s.length;
    }
    return bytes;
  }

 private:
  int Index(int i) const { return (head_ + i) % kCapacity; }

  std::array<Segment, kCapacity> ring_{};
  int head_ = 0;
  int count_ = 0;
};
