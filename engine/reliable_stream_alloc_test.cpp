// A transfer in its steady state allocates nothing per packet: not the
// sender's segments, resends or acknowledgements, not the receiver's early
// pieces or acknowledgements. The packets travel through fixed slots here,
// so every allocation counted is the stream's own.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "audio/heap_allocation_counter.h"
#include "engine/reliable_stream.h"
#include "platform/tick_clock.h"

namespace {

// Datagrams in flight one way, in fixed storage.
struct Wire {
  // Each direction holds at most 512 datagrams per round in fixed arrays; the sink asserts instead
  // of growing, so carrying packets never touches the heap.
  static constexpr int kSlots = 512;
  std::array<std::array<uint8_t, 1500>, kSlots> bytes{};
  std::array<int, kSlots> lengths{};
  int count = 0;
  // The returned function keeps a pointer to this Wire, so the Wire must outlive the stream that
  // sends through it; it is built before counting starts, so building it is not counted.
  ReliableStream::SendFunction Sink() {
    return [this](const uint8_t* d, int n) {
      ASSERT_LT(count, kSlots);
      std::copy(d, d + n, bytes[static_cast<size_t>(count)].begin());
      lengths[static_cast<size_t>(count)] = n;
      ++count;
    };
  }
};

TEST(ReliableStreamAllocation, NoHeapAllocationPerPacketUnderLossAndResends) {
  ManualTickClock clock(1000);
  ReliableStreamOptions manual;
  manual.retransmitThread = false;
  Wire toReceiver, toSender;
  uint64_t delivered = 0;
  uint32_t checksum = 0;
  ReliableStream sender(clock, 1428, toReceiver.Sink(), {}, manual);
  ReliableStream receiver(clock, 1428, toSender.Sink(),
                          [&](const uint8_t* d, int n) {
                            for (int i = 0; i < n; ++i) checksum = checksum * 31 + d[i];
                            delivered += static_cast<uint64_t>(n);
                            return d != nullptr;
                          },
                          manual);
  // One buffer's worth of data, rewritten from its start on every Write; the test checks only how
  // many bytes are delivered, not which.
  std::vector<uint8_t> data(ReliableStream::kBufferBytes);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);

  uint64_t written = 0;
  uint64_t dataPackets = 0;
  // Each round fills the sender's free room, hands over every queued data packet except the
  // dropped ones, moves the clock 5 ms, returns every acknowledgement and runs the timer check by
  // hand, until the receiver has taken `bytes` in total.
  const auto runUntil = [&](uint64_t bytes) {
    while (delivered < bytes) {
      const uint32_t room = ReliableStream::kBufferBytes - sender.figures().buffered;
      if (written < bytes && room > 0) {
        const auto n = static_cast<int>(std::min<uint64_t>(room, bytes - written));
        ASSERT_EQ(sender.Write(data.data(), n), n);
        written += static_cast<uint64_t>(n);
      }
      const int sent = toReceiver.count;
      toReceiver.count = 0;
      for (int i = 0; i < sent; ++i) {
        // dataPackets counts resends too, so every 17th datagram sent (about 6%) is lost, which
        // forces early pieces, duplicate acknowledgements and resends.
        if (++dataPackets % 17 == 0) continue;  // lost
        receiver.OnData(toReceiver.bytes[static_cast<size_t>(i)].data() + ReliableStream::kFrameHeader,
                        toReceiver.lengths[static_cast<size_t>(i)] - ReliableStream::kFrameHeader);
      }
      clock.Advance(5);
      const int acks = toSender.count;
      toSender.count = 0;
      for (int i = 0; i < acks; ++i) {
        sender.OnAck(toSender.bytes[static_cast<size_t>(i)].data() + ReliableStream::kFrameHeader,
                     toSender.lengths[static_cast<size_t>(i)] - ReliableStream::kFrameHeader);
      }
      sender.CheckRetransmit();
    }
  };
  // Growth of any buffers during slow start and the first recoveries happens here, outside the
  // counted block.
  runUntil(200000);  // past slow start and the first losses
  long allocations = 0;
  {
    heap_counter::Scope scope;
    runUntil(1000000);
    allocations = scope.count();
  }
  EXPECT_EQ(delivered, 1000000u);
  // More than 30 resends shows that loss recovery actually ran during the counted stretch.
  EXPECT_GT(sender.figures().retransmissions, 30u);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
