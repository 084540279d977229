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
};

struct PacerFixture : ::testing::Test {
  ManualTickClock clock{5000};
  RateMeter meter;
  TransmitPacer pacer{clock, meter};
  std::mutex mutex;
  std::vector<Sent> sent;
  int fd = -1;

  void SetUp() override { fd = socket(AF_INET, SOCK_DGRAM, 0); }
  void TearDown() override {
    pacer.Stop();
    close(fd);
  }
  void Start(uint32_t kbps) {
    pacer.SetRate(kbps);
    pacer.Start(fd, [this](const uint8_t* data, int length, const sockaddr_in&) {
      std::lock_guard<std::mutex> lock(mutex);
      sent.push_back({data[0], length, clock.Now()});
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
