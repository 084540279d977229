#include "engine/reliable_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <random>
#include <vector>

#include "engine/messages.h"
#include "platform/sync.h"

namespace {

using Packet = std::vector<uint8_t>;

ReliableStream::Options Manual() {
  ReliableStream::Options options;
  options.retransmitThread = false;
  return options;
}

void Put32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}
uint32_t Get32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

// A stream packet as it follows the 4-byte frame header.
Packet Ack(uint32_t echoed, uint32_t next, uint32_t window = 20000) {
  Packet p(12);
  Put32(p.data(), echoed | 0x80000000u);
  Put32(p.data() + 4, next);
  Put32(p.data() + 8, window);
  return p;
}
Packet Data(uint32_t stamp, uint32_t offset, const std::vector<uint8_t>& payload) {
  Packet p(8 + payload.size());
  Put32(p.data(), stamp);
  Put32(p.data() + 4, offset);
  std::copy(payload.begin(), payload.end(), p.begin() + 8);
  return p;
}
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  std::mt19937 random(seed);
  for (auto& b : out) b = static_cast<uint8_t>(random());
  return out;
}

struct Sent {
  std::vector<Packet> packets;
  ReliableStream::SendFunction Sink() {
    return [this](const uint8_t* d, int n) { packets.emplace_back(d, d + n); };
  }
  std::vector<uint32_t> OffsetsSince(size_t first) const {
    std::vector<uint32_t> out;
    for (size_t i = first; i < packets.size(); ++i) out.push_back(Get32(packets[i].data() + 8));
    return out;
  }
  int Count(uint32_t offset, size_t first) const {
    const auto all = OffsetsSince(first);
    return static_cast<int>(std::count(all.begin(), all.end(), offset));
  }
  // Offsets of the data packets sent so far.
  std::vector<uint32_t> Offsets() const {
    std::vector<uint32_t> out;
    for (const Packet& p : packets) out.push_back(Get32(p.data() + 8));
    return out;
  }
};

// A sender and a receiver joined by hand-carried packets.
struct Pair {
  explicit Pair(int segment)
      : sender(clock, segment, toReceiver.Sink(), {}, Manual()),
        receiver(clock, 496, toSender.Sink(),
                 [this](const uint8_t* d, int n) {
                   if (d == nullptr) {
                     ended = true;
                     return false;
                   }
                   received.insert(received.end(), d, d + n);
                   return true;
                 },
                 Manual()) {}

  ManualTickClock clock{5000};
  Sent toReceiver, toSender;
  std::vector<uint8_t> received;
  bool ended = false;
  ReliableStream sender;
  ReliableStream receiver;
};

TEST(ReliableStreamTest, FrameAndPacketLayout) {
  ManualTickClock clock(0x1234);
  Sent wire;
  ReliableStream s(clock, 100, wire.Sink(), {}, Manual());
  const auto bytes = Bytes(150, 1);
  ASSERT_EQ(s.Write(bytes.data(), 150), 150);
  ASSERT_EQ(wire.packets.size(), 2u);  // two segments at once: 100 and the rest
  const Packet& first = wire.packets[0];
  ASSERT_EQ(first.size(), 4u + 8u + 100u);
  EXPECT_EQ(first[0], MSG_FILEDATA);
  EXPECT_EQ(first[1], ReliableStream::DIRECTION_DATA);
  EXPECT_EQ(Get32(first.data() + 4), 0x1234u);
  EXPECT_EQ(Get32(first.data() + 8), 0u);
  EXPECT_EQ(wire.packets[1].size(), 4u + 8u + 50u);
  EXPECT_EQ(Get32(wire.packets[1].data() + 8), 100u);
}

// An acknowledgement listing the receiver's early pieces.
Packet AckWithPieces(uint32_t echoed, uint32_t next, const std::vector<std::pair<uint32_t, uint32_t>>& pieces) {
  Packet p = Ack(echoed, next);
  for (const auto& [offset, length] : pieces) {
    p.resize(p.size() + 8);
    Put32(p.data() + p.size() - 8, offset);
    Put32(p.data() + p.size() - 4, length);
  }
  return p;
}
void Feed(ReliableStream& s, const Packet& ack) { s.OnAck(ack.data(), static_cast<int>(ack.size())); }

TEST(ReliableStreamTest, SlowStartFillsTheAdvertisedWindow) {
  ManualTickClock clock;
  Sent wire;
  ReliableStream s(clock, 1000, wire.Sink(), {}, Manual());
  const auto bytes = Bytes(20000, 2);
  ASSERT_EQ(s.Write(bytes.data(), 20000), 20000);
  EXPECT_EQ(s.figures().cwnd, 2000u);
  EXPECT_EQ(wire.packets.size(), 2u);
  uint32_t acked = 0;
  for (int i = 0; i < 3; ++i) {
    acked += 1000;
    Feed(s, Ack(clock.Now(), acked));
  }
  EXPECT_EQ(s.figures().cwnd, 5000u);  // one segment per acknowledgement
  EXPECT_EQ(s.figures().next - s.figures().base, 5000u);
  // A receiver advertising less holds the sender to it.
  Feed(s, Ack(clock.Now(), acked, 3000));
  EXPECT_EQ(s.figures().next - s.figures().base, 5000u);
  acked += 3000;
  Feed(s, Ack(clock.Now(), acked, 3000));
  EXPECT_EQ(s.figures().next - s.figures().base, 3000u);
  // With the full window everything buffered goes out: no cap below it.
  const auto more = Bytes(6000, 3);
  ASSERT_EQ(s.Write(more.data(), 6000), 6000);
  for (int i = 0; i < 6; ++i) {
    acked += 1000;
    Feed(s, Ack(clock.Now(), acked));
  }
  const auto f = s.figures();
  EXPECT_EQ(f.cwnd, 12000u);
  EXPECT_EQ(f.next - f.base, 12000u);
  EXPECT_EQ(f.next, 24000u);
}

// With the path's rate known, bytes in flight stay near what the rate
// drains in the bare round trip plus the target queue (100 ms), never below
// four segments and never above the receiver's window; a loss cuts what was
// in flight, not the unused congestion window.
TEST(ReliableStreamTest, BytesInFlightFollowThePathsRate) {
  ManualTickClock clock;
  Sent wire;
  uint32_t kbps = 100;
  ReliableStream::Options options = Manual();
  options.pathKbps = [&kbps] { return kbps; };
  ReliableStream s(clock, 1000, wire.Sink(), {}, options);
  const auto bytes = Bytes(20000, 7);
  ASSERT_EQ(s.Write(bytes.data(), 20000), 20000);
  uint32_t acked = 0;
  // Each acknowledged segment makes room for one more in the send buffer.
  const auto ackAfter = [&](uint32_t rttMs) {
    const uint32_t sent = clock.Now();
    clock.Advance(rttMs);
    acked += 1000;
    Feed(s, Ack(sent, acked));
    ASSERT_EQ(s.Write(bytes.data(), 1000), 1000);
  };
  for (int i = 0; i < 3; ++i) ackAfter(10);
  // 100 kbit/s x 110 ms is 1375 bytes: the floor of four segments holds.
  EXPECT_EQ(s.figures().inFlightCap, 4000u);
  EXPECT_EQ(s.figures().next - s.figures().base, 4000u);
  EXPECT_GT(s.figures().cwnd, 4000u);
  kbps = 1000;  // 1000 kbit/s x 110 ms
  for (int i = 0; i < 9; ++i) ackAfter(10);
  EXPECT_EQ(s.figures().inFlightCap, 13750u);
  EXPECT_EQ(s.figures().next - s.figures().base, 13000u);
  // A loss (three duplicate acknowledgements) cuts to 7/10 of those 13000.
  const Packet dup = Ack(clock.Now(), acked);
  for (int i = 0; i < 3; ++i) Feed(s, dup);
  EXPECT_EQ(s.figures().ssthresh, 9100u);
  kbps = 20000;  // far above what the receiver allows
  Feed(s, Ack(clock.Now(), acked + 1000));
  EXPECT_EQ(s.figures().inFlightCap, 20000u);
}

// Loss is read from the receiver's early pieces: a segment counts as lost
// once three segments sent after it have arrived, so one or two overtaking
// segments (reordering) resend nothing. The window is cut once per window
// of data, and the resend goes again if it is lost too.
TEST(ReliableStreamTest, GapsShownByTheEarlyPiecesAreResentOnceThreeLaterSegmentsArrived) {
  ManualTickClock clock;
  Sent wire;
  ReliableStream s(clock, 100, wire.Sink(), {}, Manual());
  const auto bytes = Bytes(3000, 4);
  ASSERT_EQ(s.Write(bytes.data(), 3000), 3000);
  for (uint32_t acked = 100; acked <= 800; acked += 100) Feed(s, Ack(clock.Now(), acked));
  ASSERT_EQ(s.figures().cwnd, 1000u);
  const size_t before = wire.packets.size();  // 800..1700 in flight; 800 and 1000 are lost
  // Held segments leave the path, so new ones take their place.
  Feed(s, AckWithPieces(clock.Now(), 800, {{900, 100}}));
  Feed(s, AckWithPieces(clock.Now(), 800, {{900, 100}, {1100, 100}}));
  EXPECT_EQ(wire.OffsetsSince(before), (std::vector<uint32_t>{1800, 1900}));  // could still be reordering
  Feed(s, AckWithPieces(clock.Now(), 800, {{900, 100}, {1100, 200}}));
  // Three later segments arrived: 800 is lost and goes at once; 1000 has
  // only two after it.
  EXPECT_EQ(wire.OffsetsSince(before), (std::vector<uint32_t>{1800, 1900, 800}));
  EXPECT_EQ(s.figures().ssthresh, 700u);  // 7/10 of what was in flight
  EXPECT_EQ(s.figures().cwnd, 700u);
  // 1000 is lost too; it goes once the cut window has room.
  uint32_t heldTo = 1300;
  while (heldTo < 2000 && wire.Count(1000, before) == 0) {
    heldTo += 100;
    Feed(s, AckWithPieces(clock.Now(), 800, {{900, 100}, {1100, heldTo - 1100}}));
  }
  EXPECT_EQ(wire.Count(1000, before), 1);
  EXPECT_EQ(wire.Count(800, before), 1);
  EXPECT_EQ(s.figures().cwnd, 700u);  // the same loss event: no second cut
  EXPECT_EQ(s.figures().retransmissions, 2u);

  // Everything but 800 arrives and new segments follow; the resend of 800
  // was lost too, which shows once three segments sent after it are held.
  for (int round = 0; round < 4 && wire.Count(800, before) == 1; ++round) {
    const auto next = static_cast<uint32_t>(s.figures().next);
    Feed(s, AckWithPieces(clock.Now(), 800, {{900, next - 900}}));
  }
  EXPECT_EQ(wire.Count(800, before), 2);
  EXPECT_EQ(wire.Count(1000, before), 1);  // held: never again
  const auto sentSoFar = static_cast<uint32_t>(s.figures().next);
  Feed(s, Ack(clock.Now(), sentSoFar));
  EXPECT_EQ(s.figures().base, sentSoFar);
}

TEST(ReliableStreamTest, ThreeDuplicateAcknowledgementsResendTheBaseOnce) {
  ManualTickClock clock;
  Sent wire;
  ReliableStream s(clock, 100, wire.Sink(), {}, Manual());
  const auto bytes = Bytes(2000, 3);
  ASSERT_EQ(s.Write(bytes.data(), 2000), 2000);  // sends 0 and 100
  Feed(s, Ack(clock.Now(), 100));                 // cwnd 300: sends 200 and 300
  EXPECT_EQ(wire.Offsets(), (std::vector<uint32_t>{0, 100, 200, 300}));
  const Packet dup = Ack(clock.Now(), 100);
  Feed(s, dup);
  Feed(s, dup);
  EXPECT_EQ(wire.Offsets(), (std::vector<uint32_t>{0, 100, 200, 300}));
  Feed(s, dup);
  EXPECT_EQ(wire.Offsets(), (std::vector<uint32_t>{0, 100, 200, 300, 100}));
  EXPECT_EQ(s.figures().ssthresh, 210u);
  for (int i = 0; i < 5; ++i) Feed(s, dup);
  EXPECT_EQ(s.figures().retransmissions, 1u);
  Feed(s, Ack(clock.Now(), 400));
  EXPECT_EQ(s.figures().dupAcks, 0u);
}

// The timer is armed for the retransmission time of the path: twice the
// assumed round trip before any sample, then the smoothed round trip plus
// four deviations, never below the floor, doubled after each expiry. Two
// round trips without progress send one probe first, leaving the window as
// it is. When the timer fires, only what the receiver does not hold goes
// again.
TEST(ReliableStreamTest, RetransmissionTimerFollowsThePathAndResendsOnlyWhatIsMissing) {
  ManualTickClock clock;
  Sent wire;
  ReliableStream s(clock, 100, wire.Sink(), {}, Manual());
  const auto bytes = Bytes(1000, 4);
  ASSERT_EQ(s.Write(bytes.data(), 1000), 1000);
  EXPECT_EQ(s.figures().retransmitMs, 500u);
  clock.Advance(30);
  Feed(s, Ack(clock.Now() - 30, 100));  // a 30 ms round trip
  EXPECT_EQ(s.figures().rtt, 30u);
  EXPECT_EQ(s.figures().retransmitMs, 200u);  // 30 + 4 x 15 is below the floor
  // Three sent (100..400); the receiver holds 200..300 only.
  Feed(s, AckWithPieces(clock.Now(), 100, {{200, 100}}));
  const size_t before = wire.packets.size();
  clock.Advance(59);
  s.CheckRetransmit();
  EXPECT_EQ(wire.packets.size(), before);
  clock.Advance(1);
  s.CheckRetransmit();  // the probe: twice the round trip
  ASSERT_EQ(wire.packets.size(), before + 1);
  EXPECT_EQ(Get32(wire.packets.back().data() + 8), 100u);
  EXPECT_EQ(s.figures().cwnd, 300u);
  EXPECT_EQ(s.figures().probes, 1u);
  clock.Advance(139);
  s.CheckRetransmit();
  EXPECT_EQ(wire.packets.size(), before + 1);  // one probe only
  clock.Advance(1);
  s.CheckRetransmit();
  ASSERT_EQ(wire.packets.size(), before + 2);
  EXPECT_EQ(Get32(wire.packets.back().data() + 8), 100u);
  EXPECT_EQ(s.figures().cwnd, 100u);
  EXPECT_EQ(s.figures().timeouts, 1u);
  EXPECT_EQ(s.figures().retransmitMs, 400u);  // backed off
  Feed(s, Ack(clock.Now() - 5, 300));  // 100 filled the gap before the held piece
  // The next missing segment follows in slow start; the held one does not.
  std::vector<uint32_t> after;
  for (size_t i = before; i < wire.packets.size(); ++i) after.push_back(Get32(wire.packets[i].data() + 8));
  EXPECT_EQ(after, (std::vector<uint32_t>{100, 100, 300, 400}));
}

TEST(ReliableStreamTest, SmoothedRoundTripFallsAgainAndSurvivesTheTickCountsTopBit) {
  const struct {
    const char* what;
    uint32_t start;
  } cases[] = {{"bit 31 sets", 0x7FFFFFF0u}, {"tick count wraps", 0xFFFFFFF0u}, {"plain", 100000u}};
  for (const auto& c : cases) {
    ManualTickClock clock(c.start);
    Sent wire;
    ReliableStream s(clock, 100, wire.Sink(), {}, Manual());
    const auto bytes = Bytes(20000, 5);
    s.Write(bytes.data(), 20000);
    const uint32_t stamp = Get32(wire.packets[0].data() + 4);
    EXPECT_EQ(stamp & 0x80000000u, 0u) << c.what;
    clock.Advance(400);
    Feed(s, Ack(stamp, 100));
    EXPECT_EQ(s.figures().rtt, 400u) << c.what;
    EXPECT_EQ(s.figures().retransmitMs, 1200u) << c.what;  // 400 + 4 x 200
    for (uint32_t acked = 200; acked <= 4000; acked += 100) {
      const uint32_t now = clock.Now();
      clock.Advance(10);
      Feed(s, Ack(now, acked));
    }
    EXPECT_LE(s.figures().rtt, 20u) << c.what;
    EXPECT_EQ(s.figures().retransmitMs, 200u) << c.what;
  }
}

TEST(ReliableStreamTest, ForeignAcknowledgementsAreIgnored) {
  ManualTickClock clock(50000);
  Sent wire;
  ReliableStream s(clock, 100, wire.Sink(), {}, Manual());
  const auto bytes = Bytes(1000, 6);
  s.Write(bytes.data(), 1000);
  const Packet beyond = Ack(clock.Now(), 5000);  // never sent
  s.OnAck(beyond.data(), 12);
  const Packet earlier = Ack(clock.Now() - 20000, 100);  // echoes a stamp older than the stream
  s.OnAck(earlier.data(), 12);
  const auto f = s.figures();
  EXPECT_FALSE(f.stopped);
  EXPECT_EQ(f.base, 0u);
  EXPECT_EQ(f.rtt, 250u);  // no sample taken
}

TEST(ReliableStreamTest, OutOfOrderSegmentsAreMergedReportedAndDeliveredOnceTheGapFills) {
  ManualTickClock clock;
  Sent acks;
  std::vector<uint8_t> got;
  ReliableStream r(clock, 496, acks.Sink(),
                   [&](const uint8_t* d, int n) {
                     got.insert(got.end(), d, d + n);
                     return true;
                   },
                   Manual());
  const auto bytes = Bytes(400, 7);
  auto slice = [&](size_t from, size_t n) { return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + n); };
  auto feed = [&](uint32_t offset, size_t n) {
    const Packet p = Data(77, offset, slice(offset, n));
    return r.OnData(p.data(), static_cast<int>(p.size()));
  };
  ASSERT_TRUE(feed(300, 100));
  ASSERT_TRUE(feed(100, 100));
  ASSERT_TRUE(feed(200, 100));  // joins both neighbours into one piece
  ASSERT_TRUE(feed(300, 100));  // a duplicate
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(r.figures().outOfOrderPieces, 1);
  EXPECT_EQ(r.figures().outOfOrderBytes, 300u);
  const Packet& last = acks.packets.back();
  ASSERT_EQ(last.size(), 4u + 12u + 8u);
  EXPECT_EQ(last[1], ReliableStream::DIRECTION_ACK);
  EXPECT_EQ(Get32(last.data() + 4), 77u | 0x80000000u);
  EXPECT_EQ(Get32(last.data() + 8), 0u);
  EXPECT_EQ(Get32(last.data() + 12), 20000u);
  EXPECT_EQ(Get32(last.data() + 16), 100u);
  EXPECT_EQ(Get32(last.data() + 20), 300u);

  ASSERT_TRUE(feed(0, 150));  // a resend cut differently, overlapping the piece
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(r.figures().outOfOrderBytes, 0u);
  EXPECT_EQ(Get32(acks.packets.back().data() + 8), 400u);
  EXPECT_EQ(acks.packets.back().size(), 16u);
}

TEST(ReliableStreamTest, OutOfOrderAreaHoldsAtMost21000BytesAheadAndAckListsFourPieces) {
  ManualTickClock clock;
  Sent acks;
  ReliableStream r(clock, 496, acks.Sink(), [](const uint8_t*, int) { return true; }, Manual());
  for (uint32_t offset = 1000; offset <= 9000; offset += 2000) {
    const Packet p = Data(1, offset, std::vector<uint8_t>(500, 1));
    r.OnData(p.data(), static_cast<int>(p.size()));
  }
  EXPECT_EQ(r.figures().outOfOrderPieces, 5);
  EXPECT_EQ(acks.packets.back().size(), 4u + 12u + 4u * 8u);
  const Packet far = Data(1, 20600, std::vector<uint8_t>(500, 1));  // would end at 21100
  r.OnData(far.data(), static_cast<int>(far.size()));
  EXPECT_EQ(r.figures().outOfOrderPieces, 5);
  const Packet edge = Data(1, 20500, std::vector<uint8_t>(500, 1));  // ends at 21000
  r.OnData(edge.data(), static_cast<int>(edge.size()));
  EXPECT_EQ(r.figures().outOfOrderPieces, 6);
}

TEST(ReliableStreamTest, ShortPacketsEndTheStream) {
  ManualTickClock clock;
  Sent wire;
  bool ended = false;
  ReliableStream r(clock, 496, wire.Sink(),
                   [&](const uint8_t* d, int) {
                     ended = d == nullptr;
                     return true;
                   },
                   Manual());
  EXPECT_FALSE(r.OnData(nullptr, 0));
  EXPECT_TRUE(ended);
  EXPECT_TRUE(r.stopped());
  EXPECT_TRUE(wire.packets.empty());

  ReliableStream s(clock, 100, wire.Sink(), {}, Manual());
  const auto bytes = Bytes(100, 8);
  s.Write(bytes.data(), 100);
  const Packet shortAck(11, 0);
  s.OnAck(shortAck.data(), 11);
  EXPECT_TRUE(s.stopped());
  EXPECT_EQ(s.Write(bytes.data(), 100), ReliableStream::kWriteStopped);
  EXPECT_EQ(s.Write(nullptr, 0), ReliableStream::kWriteStopped);
}

TEST(ReliableStreamTest, ReceiverDropsLateCopiesOfThePreviousStream) {
  ManualTickClock clock;
  Sent acks;
  std::vector<uint8_t> got;
  ReliableStream r(clock, 496, acks.Sink(),
                   [&](const uint8_t* d, int n) {
                     got.insert(got.end(), d, d + n);
                     return true;
                   },
                   Manual());
  r.SetStampFloor(0x7FFFFFF0u);  // the floor wraps too
  const Packet late = Data(0x7FFFFFF0u, 0, {1, 2, 3});
  EXPECT_TRUE(r.OnData(late.data(), static_cast<int>(late.size())));
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(acks.packets.empty());
  const Packet fresh = Data(5, 0, {4, 5, 6});
  EXPECT_TRUE(r.OnData(fresh.data(), static_cast<int>(fresh.size())));
  EXPECT_EQ(got, (std::vector<uint8_t>{4, 5, 6}));
  uint32_t stamp = 0;
  ASSERT_TRUE(r.LastDataStamp(&stamp));
  EXPECT_EQ(stamp, 5u);
}

TEST(ReliableStreamTest, WriterGivesUpAfterTenSecondsWithoutProgress) {
  ManualTickClock clock;
  Sent wire;
  ReliableStream s(clock, 1000, wire.Sink(), {}, Manual());
  const auto bytes = Bytes(20000, 9);
  ASSERT_EQ(s.Write(bytes.data(), 20000), 20000);
  auto blocked = std::async(std::launch::async, [&] { return s.Write(bytes.data(), 3000); });
  SleepMs(50);
  clock.Advance(9000);
  const Packet ack = Ack(clock.Now(), 1000);  // progress restarts the ten seconds
  s.OnAck(ack.data(), 12);
  SleepMs(250);
  clock.Advance(9000);
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  clock.Advance(1001);
  ASSERT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(blocked.get(), ReliableStream::kWriteTimedOut);
}

TEST(ReliableStreamTest, StopReleasesAWaitingWriter) {
  ManualTickClock clock;
  Sent wire;
  ReliableStream s(clock, 1000, wire.Sink(), {}, Manual());
  const auto bytes = Bytes(20000, 10);
  s.Write(bytes.data(), 20000);
  auto drain = std::async(std::launch::async, [&] { return s.Write(nullptr, 0); });
  SleepMs(20);
  s.Stop();
  ASSERT_EQ(drain.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(drain.get(), ReliableStream::kWriteStopped);
}

// Many seeds of loss, duplication and reordering between two streams: the
// bytes always arrive whole and in order.
TEST(ReliableStreamTest, LossyReorderingWireDeliversEveryByteInOrder) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Pair pair(500);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> chance(0, 1);
    const auto bytes = Bytes(200000, seed);
    size_t written = 0;
    int idleRounds = 0;
    for (int round = 0; round < 200000 && pair.received.size() < bytes.size(); ++round) {
      while (written < bytes.size() && pair.sender.figures().buffered + 3000 <= ReliableStream::kBufferBytes) {
        const size_t n = std::min<size_t>(3000, bytes.size() - written);
        ASSERT_EQ(pair.sender.Write(bytes.data() + written, static_cast<int>(n)), static_cast<int>(n));
        written += n;
      }
      auto carry = [&](Sent& wire, ReliableStream& to, bool data) {
        std::vector<Packet> batch;
        batch.swap(wire.packets);
        if (batch.size() > 1 && chance(random) < 0.3) std::swap(batch[0], batch[batch.size() - 1]);
        for (const Packet& p : batch) {
          if (chance(random) < 0.1) continue;
          const int copies = chance(random) < 0.05 ? 2 : 1;
          for (int i = 0; i < copies; ++i) {
            if (data) {
              to.OnData(p.data() + 4, static_cast<int>(p.size()) - 4);
            } else {
              to.OnAck(p.data() + 4, static_cast<int>(p.size()) - 4);
            }
          }
        }
        return !batch.empty();
      };
      const bool movedData = carry(pair.toReceiver, pair.receiver, true);
      const bool movedAcks = carry(pair.toSender, pair.sender, false);
      const bool moved = movedData || movedAcks;
      if (!moved) {
        ++idleRounds;
        pair.clock.Advance(600);
        pair.sender.CheckRetransmit();
      }
    }
    ASSERT_EQ(pair.received.size(), bytes.size()) << "seed " << seed;
    EXPECT_EQ(pair.received, bytes) << "seed " << seed;
    EXPECT_FALSE(pair.ended);
    EXPECT_GT(pair.sender.figures().retransmissions, 0u);
    EXPECT_LT(idleRounds, 2000) << "seed " << seed;
  }
}

}  // namespace
