// The stream's two sides against peers written from the protocol's
// description alone: a receiver that keeps early segments as merged byte
// pieces and answers every data packet, and a sender with the first
// release's rules (8000 bytes in flight, a resend on the first duplicate,
// a timer at twice a round trip that only rises). The new sender must work
// with such a receiver, the new receiver must answer byte for byte as it
// does, and the old sender must still work with the new receiver, across
// loss, reordering and duplicates.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "engine/reliable_stream.h"

namespace {

using Packet = std::vector<uint8_t>;

// Appends v big-endian, the byte order of every field in a stream packet.
void Put32(Packet& p, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(v >> shift));
}
uint32_t Get32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}
// The same seed always gives the same bytes, so a failing case can be rerun exactly.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  std::mt19937 random(seed);
  for (auto& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// Stream packets below carry no frame header.
class DescribedReceiver {
 public:
  // Answers every data packet: its stamp echoed with the top bit set, the next expected offset, a
  // fixed window of 20000, then up to four pieces in ascending offset order, as the map keeps
  // them.
  Packet OnData(const Packet& p) {
    const uint32_t stamp = Get32(p.data());
    const uint32_t offset = Get32(p.data() + 4);
    const std::vector<uint8_t> payload(p.begin() + 8, p.end());
    if (offset == expected_) {
      Deliver(payload);
      // A piece wholly behind expected_ is dropped; one that overlaps is trimmed. With expected_
      // 1000 and a 500-byte piece at 800, bytes from index 200 on are delivered and expected_
      // becomes 1300.
      while (!pieces_.empty() && pieces_.begin()->first <= expected_) {
        const auto piece = *pieces_.begin();
        pieces_.erase(pieces_.begin());
        const uint32_t end = piece.first + static_cast<uint32_t>(piece.second.size());
        if (end > expected_) Deliver({piece.second.begin() + (expected_ - piece.first), piece.second.end()});
      }
    } else if (offset > expected_ && offset + payload.size() - expected_ <= 21000) {
      Store(offset, payload);
    }
    Packet ack;
    Put32(ack, stamp | 0x80000000u);
    Put32(ack, expected_);
    Put32(ack, 20000);
    int pairs = 0;
    for (const auto& [start, bytes] : pieces_) {
      // pairs counts before it increments, so the fifth piece breaks the loop and at most four
      // pairs are written.
      if (pairs++ == 4) break;
      Put32(ack, start);
      Put32(ack, static_cast<uint32_t>(bytes.size()));
    }
    return ack;
  }
  std::vector<uint8_t> delivered;

 private:
  void Deliver(const std::vector<uint8_t>& bytes) {
    delivered.insert(delivered.end(), bytes.begin(), bytes.end());
    expected_ += static_cast<uint32_t>(bytes.size());
  }
  // Merged with every piece it overlaps or touches.
  void Store(uint32_t start, const std::vector<uint8_t>& bytes) {
    std::map<uint32_t, uint8_t> all;
    uint32_t from = start, to = start + static_cast<uint32_t>(bytes.size());
    for (auto it = pieces_.begin(); it != pieces_.end();) {
      const uint32_t end = it->first + static_cast<uint32_t>(it->second.size());
      if (end < from || it->first > to) {
        ++it;
        continue;
      }
      for (size_t i = 0; i < it->second.size(); ++i) all[it->first + static_cast<uint32_t>(i)] = it->second[i];
      it = pieces_.erase(it);
    }
    for (size_t i = 0; i < bytes.size(); ++i) all[start + static_cast<uint32_t>(i)] = bytes[i];
    std::vector<uint8_t> merged;
    for (const auto& [at, b] : all) merged.push_back(b);
    // The merged piece is keyed by the lowest offset among all the bytes gathered.
    pieces_[all.begin()->first] = merged;
  }
  uint32_t expected_ = 0;
  std::map<uint32_t, std::vector<uint8_t>> pieces_;
};

// Offsets are 32-bit and stamps are taken from `now`, which the caller must set before each call.
class DescribedSender {
 public:
  DescribedSender(uint32_t segment, const std::vector<uint8_t>& bytes) : seg_(segment), bytes_(bytes) {}
  std::vector<Packet> out;
  bool Done() const { return base_ == bytes_.size(); }
  // Keeps up to 20000 bytes buffered, as a writer blocked on space would.
  void Fill() {
    // When everything buffered was already acknowledged, the sender restarts with a window of two
    // segments and sends two at once.
    const bool wasEmpty = buffered_ == base_;
    buffered_ = std::min<uint32_t>(static_cast<uint32_t>(bytes_.size()), base_ + 20000);
    if (wasEmpty && buffered_ > base_) {
      cwnd_ = 2 * seg_;
      dupAcks_ = 0;
      Send();
      Send();
    }
    SendAllowed();
  }
  void OnAck(const Packet& p, uint32_t now) {
    rwnd_ = Get32(p.data() + 8);
    // The round trip only ever rises; the timer waits twice this value.
    rtt_ = std::max(rtt_, now - (Get32(p.data()) & 0x7fffffffu));
    const auto ack = static_cast<int64_t>(Get32(p.data() + 4));
    // On the first duplicate, ssthresh becomes half the smaller of cwnd and rwnd (at least two
    // segments) and the oldest segment is resent. Each duplicate then adds a segment, capped at
    // whole segments under 20000: 13 × 1436 = 18668.
    if (ack == lastAck_) {
      if (dupAcks_ == 0) {
        ssthresh_ = std::max(2 * seg_, std::min(cwnd_, rwnd_) / 2);
        cwnd_ = ssthresh_;
        SendFrom(base_);
      }
      ++dupAcks_;
      cwnd_ = std::min(cwnd_ + seg_, 20000 / seg_ * seg_);
      SendAllowed();
      return;
    }
    lastAck_ = ack;
    // A new acknowledgement after duplicates drops cwnd back to ssthresh. Otherwise it grows a
    // segment per ack in slow start, or by seg²/cwnd after that: 1436²/18668 = 110 bytes.
    if (dupAcks_ > 0) {
      cwnd_ = ssthresh_;
      dupAcks_ = 0;
    } else if (cwnd_ <= ssthresh_) {
      cwnd_ += seg_;
    } else {
      cwnd_ += std::max<uint32_t>(1, seg_ * seg_ / cwnd_);
    }
    cwnd_ = std::min(cwnd_, 20000 / seg_ * seg_);
    // A reordered older acknowledgement never moves base_ back.
    if (ack > base_) {
      base_ = static_cast<uint32_t>(ack);
      next_ = std::max(next_, base_);
    }
    SendAllowed();
  }
  void Timer(uint32_t now) {
    // On expiry it goes back to base_ with a one-segment window and sends once; later segments are
    // sent again as acknowledgements reopen the window.
    if (buffered_ == base_ || now < retransmitAt_) return;
    ssthresh_ = std::max(2 * seg_, std::min(cwnd_, rwnd_) / 2);
    cwnd_ = seg_;
    next_ = base_;
    Send();
  }
  uint32_t now = 0;

 private:
  bool Send() {
    // Four limits apply: buffered bytes, cwnd and rwnd in whole segments, and 8000 rounded down to
    // whole segments, which is 5 × 1436 = 7180 bytes in flight.
    if (next_ >= buffered_ || next_ >= base_ + cwnd_ / seg_ * seg_ || next_ >= base_ + rwnd_ ||
        next_ >= base_ + 8000 / seg_ * seg_) {
      return false;
    }
    const uint32_t from = next_;
    next_ = std::min(buffered_, from + seg_);
    SendFrom(from);
    return true;
  }
  void SendAllowed() {
    while (Send()) {
    }
  }
  void SendFrom(uint32_t from) {
    const uint32_t length = std::min(seg_, buffered_ - from);
    Packet p;
    Put32(p, now & 0x7fffffffu);
    Put32(p, from);
    p.insert(p.end(), bytes_.begin() + from, bytes_.begin() + from + length);
    out.push_back(p);
    // Every send, resends included, pushes the deadline to now + 2 × rtt_.
    retransmitAt_ = now + 2 * rtt_;
  }
  const uint32_t seg_;
  const std::vector<uint8_t>& bytes_;
  uint32_t base_ = 0, next_ = 0, buffered_ = 0;
  uint32_t cwnd_ = 0, ssthresh_ = 20000, rwnd_ = 20000, dupAcks_ = 0, rtt_ = 250, retransmitAt_ = 0;
  int64_t lastAck_ = -1;
};

struct Faults {
  const char* name;
  double drop, duplicate, reorder;
};
const Faults kFaults[] = {
    {"clean", 0, 0, 0},
    {"5% loss", 0.05, 0, 0},
    {"reordering and 1% duplicates", 0, 0.01, 0.2},
    {"10% loss, duplicates, reordering", 0.10, 0.05, 0.3},
};

// Carries a batch of packets: some dropped, some twice, the order shuffled.
struct LossyWire {
  LossyWire(const Faults& f, uint32_t seed) : faults(f), random(seed) {}
  // Each packet is dropped with the drop chance and, if kept, copied with the duplicate chance.
  // One pass of neighbour swaps follows; swaps can chain, so a packet can move several places
  // later but only one place earlier. The input batch is emptied.
  std::vector<Packet> Carry(std::vector<Packet>& batch) {
    std::vector<Packet> out;
    for (Packet& p : batch) {
      if (Chance() < faults.drop) continue;
      out.push_back(p);
      if (Chance() < faults.duplicate) out.push_back(p);
    }
    batch.clear();
    for (size_t i = 1; i < out.size(); ++i) {
      if (Chance() < faults.reorder) std::swap(out[i - 1], out[i]);
    }
    return out;
  }
  double Chance() { return std::uniform_real_distribution<double>(0, 1)(random); }
  Faults faults;
  std::mt19937 random;
};

TEST(ReliableStreamInteropTest, NewSenderWithADescribedReceiverWhichTheNewReceiverAnswersLikeByteForByte) {
  for (const Faults& f : kFaults) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      // Starts 65536 ms short of 2^31, the point where 31-bit stamps wrap back to zero.
      ManualTickClock clock(0x7FFF0000u);
      std::vector<Packet> toReceiver, toSender;
      ReliableStreamOptions manual;
      manual.retransmitThread = false;
      ReliableStream sender(
          clock, 1436, [&](const uint8_t* d, int n) { toReceiver.emplace_back(d + 4, d + n); }, {}, manual);
      std::vector<uint8_t> newDelivered;
      Packet newAck;
      ReliableStream receiver(
          clock, 496, [&](const uint8_t* d, int n) { newAck.assign(d + 4, d + n); },
          [&](const uint8_t* d, int n) {
            newDelivered.insert(newDelivered.end(), d, d + n);
            return true;
          },
          manual);
      DescribedReceiver described;
      LossyWire wire(f, seed);
      const auto bytes = Bytes(300000, seed);
      size_t written = 0;
      int round = 0;
      for (; round < 20000 && described.delivered.size() < bytes.size(); ++round) {
        // Writes happen only while a whole 3000-byte chunk fits, so Write never waits; there is no
        // thread here to drain the buffer.
        while (written < bytes.size() && sender.figures().buffered + 3000 <= ReliableStream::kBufferBytes) {
          const size_t n = std::min<size_t>(3000, bytes.size() - written);
          ASSERT_EQ(sender.Write(bytes.data() + written, static_cast<int>(n)), static_cast<int>(n));
          written += n;
        }
        for (const Packet& p : wire.Carry(toReceiver)) {
          // newAck is cleared first, so a receiver that sends nothing leaves it empty and fails
          // the comparison.
          const Packet expected = described.OnData(p);
          newAck.clear();
          receiver.OnData(p.data(), static_cast<int>(p.size()));
          ASSERT_EQ(newAck, expected) << f.name << " seed " << seed;
          // The sender gets the described receiver's answer, which the line above has just shown
          // to be equal.
          toSender.push_back(expected);
        }
        const auto acks = wire.Carry(toSender);
        for (const Packet& a : acks) sender.OnAck(a.data(), static_cast<int>(a.size()));
        // With no acknowledgement the clock jumps 50 ms, so the probe and the retransmission timer
        // get the chance to fire.
        clock.Advance(acks.empty() ? 50 : 1);
        sender.CheckRetransmit();
      }
      ASSERT_TRUE(described.delivered == bytes) << f.name << " seed " << seed << " after " << round << " rounds";
      EXPECT_TRUE(newDelivered == bytes) << f.name << " seed " << seed;
    }
  }
}

TEST(ReliableStreamInteropTest, OldSenderStillWorksWithTheNewReceiver) {
  for (const Faults& f : kFaults) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      ManualTickClock clock(1000);
      std::vector<Packet> toSender;
      ReliableStreamOptions manual;
      manual.retransmitThread = false;
      std::vector<uint8_t> delivered;
      ReliableStream receiver(
          clock, 496, [&](const uint8_t* d, int n) { toSender.emplace_back(d + 4, d + n); },
          [&](const uint8_t* d, int n) {
            delivered.insert(delivered.end(), d, d + n);
            return true;
          },
          manual);
      const auto bytes = Bytes(200000, seed);
      DescribedSender sender(1436, bytes);
      LossyWire wire(f, seed);
      int round = 0;
      for (; round < 50000 && !sender.Done(); ++round) {
        // The old sender stamps packets and sets its deadline from `now`, so it is refreshed
        // before sending and again after the clock moves.
        sender.now = clock.Now();
        sender.Fill();
        for (const Packet& p : wire.Carry(sender.out)) receiver.OnData(p.data(), static_cast<int>(p.size()));
        const auto acks = wire.Carry(toSender);
        for (const Packet& a : acks) sender.OnAck(a, clock.Now());
        // 100 ms steps when silent let the old timer, which starts at 2 × 250 ms, expire within a
        // few rounds.
        clock.Advance(acks.empty() ? 100 : 1);
        sender.now = clock.Now();
        sender.Timer(clock.Now());
      }
      EXPECT_TRUE(sender.Done()) << f.name << " seed " << seed;
      EXPECT_TRUE(delivered == bytes) << f.name << " seed " << seed << " after " << round << " rounds";
    }
  }
}

}  // namespace
