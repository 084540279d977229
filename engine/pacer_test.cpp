#include "engine/pacer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "engine/endpoint.h"
#include "platform/sync.h"
#include "platform/tick_clock.h"

namespace {

struct Sent {
  uint8_t type;
  int length;
  uint32_t at;
  uint16_t tag;  // bytes 1 and 2, when the test numbered its datagrams
};

struct PacerFixture : ::testing::Test {
  ManualTickClock clock{5000};
  RateMeter meter;
  TransmitPacer pacer{clock, meter};
  std::mutex mutex;
  std::vector<Sent> sent;
  std::vector<int> batches;  // datagrams per call of the send function
  int fd = -1;

  void SetUp() override { fd = socket(AF_INET, SOCK_DGRAM, 0); }
  void TearDown() override {
    pacer.Stop();
    close(fd);
  }
  void Start(uint32_t kbps) {
    pacer.SetRate(kbps);
    pacer.Start(fd, [this](const OutgoingDatagram* datagrams, int count) {
      std::lock_guard<std::mutex> lock(mutex);
      batches.push_back(count);
      for (int i = 0; i < count; ++i) {
        const uint8_t* data = datagrams[i].data;
        const int length = datagrams[i].length;
        const uint16_t tag = length >= 3 ? static_cast<uint16_t>(data[1] << 8 | data[2]) : 0;
        sent.push_back({data[0], length, clock.Now(), tag});
      }
    });
  }
  void Queue(uint8_t type, int length) {
    std::vector<uint8_t> data(static_cast<size_t>(length), 0);
    data[0] = type;
    ASSERT_EQ(pacer.Queue(data.data(), length, LoopbackEndpoint(9)), 1);
  }
  // Moves the clock and lets the pacer thread look at the queue again.
  void AdvanceTo(uint32_t at) {
    clock.Set(at);
    const uint64_t passes = pacer.passes();
    pacer.Wake();
    while (pacer.passes() < passes + 2) {
      pacer.Wake();
      SleepMs(1);
    }
  }
  std::vector<Sent> Snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }
  std::vector<int> Batches() {
    std::lock_guard<std::mutex> lock(mutex);
    return batches;
  }
};

TEST(PacerPriority, OrdersSignallingAudioVideoFiles) {
  EXPECT_EQ(TransmitPacer::PriorityOf(0x80), 0);
  EXPECT_EQ(TransmitPacer::PriorityOf(0xab), 0);
  EXPECT_EQ(TransmitPacer::PriorityOf(0x00), 1);
  EXPECT_EQ(TransmitPacer::PriorityOf(0x0b), 1);
  EXPECT_EQ(TransmitPacer::PriorityOf(0x7e), 2);
  EXPECT_EQ(TransmitPacer::PriorityOf(0x7f), 3);
}

TEST_F(PacerFixture, SignallingOvertakesFileDataAtEightKilobits) {
  Start(8);
  const uint32_t t0 = clock.Now();
  for (int i = 0; i < 5; ++i) Queue(0x7f, 1000);
  AdvanceTo(t0);
  // Each 1000-byte datagram commits (1000 * 8 + 224) / 8 = 1028 ms; four fit
  // the 5000-byte budget, the fifth waits.
  ASSERT_EQ(Snapshot().size(), 4u);

  Queue(0x80, 50);  // commits (50 * 8 + 224) / 8 = 78 ms
  AdvanceTo(t0);
  auto s = Snapshot();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[4].type, 0x80);

  // Committed ahead: 4 * 1028 + 78 = 4190 ms. The fifth file datagram may go
  // once less than 5000 - 1028 bytes are committed, i.e. at t0 + 219.
  AdvanceTo(t0 + 218);
  EXPECT_EQ(Snapshot().size(), 5u);
  AdvanceTo(t0 + 219);
  ASSERT_EQ(Snapshot().size(), 6u);
  // From then on file datagrams leave exactly 1028 ms apart.
  Queue(0x7f, 1000);
  AdvanceTo(t0 + 219 + 1027);
  EXPECT_EQ(Snapshot().size(), 6u);
  AdvanceTo(t0 + 219 + 1028);
  EXPECT_EQ(Snapshot().size(), 7u);
}

// A sender limited by its window queues nothing more, so only the pacer's own
// wait decides when the rest leaves: it must look again as soon as the head
// fits the budget, not a fixed beat later. File and video data wait until
// the head and the next two of their kind fit, so each wake-up sends a burst.
TEST_F(PacerFixture, WaitsUntilTheHeadAndItsBurstFitTheBudget) {
  struct Case {
    const char* name;
    uint32_t kbps;
    int datagrams;
    int length;
    int expectedWaitMs;
  };
  const Case cases[] = {
      // (1436 * 8 + 224) bits per datagram; four leave, nextSend is 2 ms
      // ahead. Two milliseconds are the whole budget at this rate, so no
      // burst is waited for: the fifth fits once 1 ms is ahead.
      {"20000 kbit/s", 20000, 8, 1436, 1},
      // 1028 ms per datagram at 8 kbit/s: four leave, 4112 ms ahead; the
      // fifth, alone in the queue, fits once at most 3971 ms are ahead.
      {"8 kbit/s", 8, 5, 1000, 141},
      // 2 ms per 1000 bytes with headers at 4000 kbit/s: four leave, 8 ms
      // ahead; three more fit when at most 3 ms are ahead.
      {"4000 kbit/s", 4000, 8, 972, 5},
  };
  Start(cases[0].kbps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pacer.SetRate(c.kbps);
    clock.Advance(100000);  // pacing from earlier rows has ended
    for (int i = 0; i < c.datagrams; ++i) Queue(0x7f, c.length);
    AdvanceTo(clock.Now());
    EXPECT_EQ(pacer.lastWaitMs(), c.expectedWaitMs);
    pacer.Stop();
    Start(c.kbps);
  }
}

// What is due leaves in one call of the send function (one sendmmsg); file
// data waits for room for a burst, audio behind it only for its own room.
TEST_F(PacerFixture, BulkDataLeavesInBurstsAndAudioDoesNotWaitForThem) {
  Start(4000);  // 1000 bytes with headers take 2 ms
  const uint32_t t0 = clock.Now();
  for (int i = 0; i < 12; ++i) Queue(0x7f, 972);
  AdvanceTo(t0);
  EXPECT_EQ(Batches(), (std::vector<int>{4}));
  // 8 ms ahead: three more need at most 3 ms ahead.
  AdvanceTo(t0 + 4);
  EXPECT_EQ(Batches(), (std::vector<int>{4}));
  AdvanceTo(t0 + 5);
  EXPECT_EQ(Batches(), (std::vector<int>{4, 3}));
  // Now 9 ms (4500 bytes) are ahead: a 100-byte audio packet still fits.
  Queue(0x04, 72);
  AdvanceTo(t0 + 5);
  const auto sent = Snapshot();
  EXPECT_EQ(Batches(), (std::vector<int>{4, 3, 1}));
  EXPECT_EQ(sent.back().type, 0x04);
}

// Entries live in fixed slots and per-priority rings; many more datagrams
// than the capacity pass through in order as the rings wrap.
TEST_F(PacerFixture, RingsWrapAndKeepOrder) {
  Start(100000);
  uint16_t next = 0;
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 300; ++i, ++next) {
      const uint8_t data[3] = {0x7f, static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next)};
      ASSERT_EQ(pacer.Queue(data, 3, LoopbackEndpoint(9)), 1);
    }
    for (int step = 0; pacer.queued() > 0 && step < 1000; ++step) AdvanceTo(clock.Now() + 10);
    ASSERT_EQ(pacer.queued(), 0);
  }
  const auto sent = Snapshot();
  ASSERT_EQ(sent.size(), 1500u);
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(sent[i].tag, i);
}

TEST_F(PacerFixture, EqualPrioritiesKeepTheirOrder) {
  // No thread yet: entries only queue.
  Queue(0x7f, 100);
  Queue(0x04, 100);
  Queue(0x7e, 100);
  Queue(0x05, 100);
  Queue(0x81, 100);
  Queue(0x80, 100);
  Start(2000);
  AdvanceTo(clock.Now());
  std::vector<uint8_t> order;
  for (const Sent& s : Snapshot()) order.push_back(s.type);
  EXPECT_EQ(order, (std::vector<uint8_t>{0x81, 0x80, 0x04, 0x05, 0x7e, 0x7f}));
}

TEST_F(PacerFixture, FourHundredFirstDatagramIsRefused) {
  const uint8_t data[] = {0x7f, 1, 2};
  for (int i = 0; i < TransmitPacer::kQueueCapacity; ++i) {
    ASSERT_EQ(pacer.Queue(data, 3, LoopbackEndpoint(9)), 1) << i;
  }
  EXPECT_EQ(pacer.Queue(data, 3, LoopbackEndpoint(9)), 0);
  EXPECT_EQ(pacer.queued(), TransmitPacer::kQueueCapacity);
}

TEST_F(PacerFixture, QueueDelayCountsMediaButNotFileData) {
  pacer.SetRate(8);
  const uint8_t audio[72] = {0x04};
  const uint8_t file[972] = {0x7f};
  pacer.Queue(audio, sizeof audio, LoopbackEndpoint(9));  // (72 + 28) * 8 / 8 = 100 ms
  pacer.Queue(file, sizeof file, LoopbackEndpoint(9));
  EXPECT_EQ(pacer.queueDelay(), 100u);
}

TEST(RateMeterTest, SmoothsPerTickAndDecaysWhenIdle) {
  RateMeter meter;
  meter.AddDatagram(72, 1000);  // 100 bytes with headers; starts the ticks
  EXPECT_EQ(meter.Value(1000), 0u);
  EXPECT_EQ(meter.Value(1100), 100u);
  meter.AddDatagram(172, 1150);
  EXPECT_EQ(meter.Value(1200), 200u + 80u);
  EXPECT_EQ(meter.Value(1300), 224u);  // 0.8 * 280
  EXPECT_EQ(meter.Value(1000000), 0u);  // long idle: replay is capped, value gone
}

TEST(TickDiffTest, WrapsSafely) {
  EXPECT_EQ(TickDiff(5, 0xFFFFFFFBu), 10);
  EXPECT_EQ(TickDiff(0xFFFFFFFBu, 5), -10);
  EXPECT_TRUE(TickReached(3, 0xFFFFFFF0u));
  EXPECT_FALSE(TickReached(0xFFFFFFF0u, 3));
}

}  // namespace
