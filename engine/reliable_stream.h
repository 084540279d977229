#pragma once
// The reliable, windowed byte stream that carries files inside raw
// MSG_FILEDATA datagrams: 0x7f, a direction byte (0 data, 1 acknowledgement),
// 0, 0, then a stream packet. The sending side keeps up to 20000 bytes
// buffered, at most 8000 of them in flight, and runs slow start, fast
// retransmit on the first duplicate acknowledgement, and a retransmission
// timer. The receiving side delivers bytes in order, keeps early segments in
// an out-of-order area and answers every data packet.
//
// Stream packets (big-endian):
//   data:  timestamp (tick, top bit clear), stream offset, payload
//   ack:   echoed timestamp (top bit set), next expected offset, window,
//          up to four (offset, length) pairs of buffered early segments
// A data packet shorter than 8 bytes, or an acknowledgement shorter than
// 12, ends the stream.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tick_clock.h"

struct ReliableStreamOptions {
  // Tests drive the retransmission check by hand instead.
  bool retransmitThread = true;
  int retransmitPeriodMs = 500;
  // The retransmission basis before any sample raises it; tests that push
  // megabytes through a lossy relay shorten both to keep to seconds.
  uint32_t initialRttMs = 250;
};

class ReliableStream {
 public:
  static constexpr uint32_t kBufferBytes = 20000;
  static constexpr uint32_t kMaxInFlight = 8000;
  static constexpr uint32_t kInitialSsthresh = 20000;
  static constexpr uint32_t kMaxCwnd = 20000;
  static constexpr uint32_t kAdvertisedWindow = 20000;
  static constexpr uint32_t kOutOfOrderBytes = 21000;
  static constexpr uint32_t kInitialRttMs = 250;
  // Round-trip samples are taken at face value up to this; a forged or
  // garbled echo cannot stretch the retransmission timer further.
  static constexpr uint32_t kMaxRttMs = 3000;
  static constexpr int kRetransmitPeriodMs = 500;
  // A writer gives up after this long without any acknowledged progress.
  static constexpr uint32_t kWriteGiveUpMs = 10000;
  static constexpr int kMaxSackPairs = 4;
  static constexpr int kFrameHeader = 4;  // 0x7f, direction, 0, 0
  static constexpr int kDataHeader = 8;
  static constexpr int kAckHeader = 12;
  static constexpr int kMaxSegment = 1500 - kFrameHeader - kDataHeader;

  enum Direction : uint8_t { DIRECTION_DATA = 0, DIRECTION_ACK = 1 };
  // Write results.
  static constexpr int kWriteTimedOut = -1;
  static constexpr int kWriteStopped = -2;

  // Sends one whole MSG_FILEDATA datagram.
  using SendFunction = std::function<void(const uint8_t* datagram, int length)>;
  // Takes in-order bytes on the receiving side; returning false ends the
  // stream (the receiver cannot take more).
  using DataFunction = std::function<bool(const uint8_t* data, int length)>;

  using Options = ReliableStreamOptions;

  // What tests and the progress display look at.
  struct Figures {
    uint32_t segment = 0;
    uint32_t cwnd = 0;
    uint32_t rwnd = 0;
    uint32_t ssthresh = 0;
    uint32_t dupAcks = 0;
    uint32_t rtt = 0;
    uint64_t base = 0;
    uint64_t next = 0;
    uint32_t buffered = 0;
    uint64_t expected = 0;
    uint32_t outOfOrderBytes = 0;
    int outOfOrderPieces = 0;
    uint64_t packetsSent = 0;
    uint64_t retransmissions = 0;
    bool stopped = false;
  };

  // `segment` is the payload of one data packet (the chunk size minus 8),
  // kept between 1 and kMaxSegment.
  ReliableStream(const TickClock& clock, int segment, SendFunction send, DataFunction data = {},
                 Options options = Options{});
  ~ReliableStream();
  ReliableStream(const ReliableStream&) = delete;
  ReliableStream& operator=(const ReliableStream&) = delete;

  // --- sending side ---------------------------------------------------------
  // Appends n bytes, waiting while the buffer is full. Returns n; with n = 0
  // waits until everything buffered is acknowledged and returns 0. Fails with
  // kWriteTimedOut after kWriteGiveUpMs without progress, kWriteStopped when
  // the stream is (or gets) stopped.
  int Write(const uint8_t* data, int n);
  // An acknowledgement packet (after the 4-byte frame header).
  void OnAck(const uint8_t* packet, int length);
  // The retransmission thread's check; tests call it with a manual clock.
  void CheckRetransmit();

  // --- receiving side -------------------------------------------------------
  // A data packet (after the frame header). Returns false when the stream
  // has ended: a short packet, a refusing data function, or stopped.
  bool OnData(const uint8_t* packet, int length);

  // Receiving side: data packets stamped at or before `floor` (the last
  // stamp of this peer's previous stream) are late copies from that stream
  // and are ignored, so they can never land in this file.
  void SetStampFloor(uint32_t floor);
  // The latest data stamp taken (for the next stream's floor); false when
  // no data packet was taken.
  bool LastDataStamp(uint32_t* stamp) const;

  // Ends the stream: writers return kWriteStopped, the thread leaves, and
  // later packets are ignored. Waits for a packet being processed.
  void Stop();
  bool stopped() const { return stopped_.load(); }
  Figures figures() const;

 private:
  struct Piece {
    uint64_t start = 0;
    std::vector<uint8_t> bytes;
    uint64_t end() const { return start + bytes.size(); }
  };

  uint32_t WholeSegments(uint32_t bytes) const { return bytes / segment_ * segment_; }
  uint32_t Stamp() const { return clock_.Now() & 0x7fffffffu; }
  int WaitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
  void StartThreadLocked();
  void RetransmitLoop();
  bool SendOnceLocked();
  void SendAllowedLocked();
  void SendSegmentLocked(uint64_t from);
  void HalveWindowLocked();
  void TakeRttSample(uint32_t echoed);
  void StopLocked();
  void StoreOutOfOrder(uint64_t start, const uint8_t* data, uint32_t length);
  bool Deliver(const uint8_t* data, uint32_t length);
  bool DeliverBuffered();
  void SendAck(uint32_t echoed);
  // Whether 31-bit stamp a lies before b (modulo 2^31).
  static bool StampBefore(uint32_t a, uint32_t b);

  const TickClock& clock_;
  const uint32_t segment_;
  SendFunction send_;
  DataFunction data_;
  Options options_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // buffer space, drain, stop
  std::atomic<bool> stopped_{false};
  std::thread thread_;
  bool threadStarted_ = false;

  // sending side
  uint32_t cwnd_;
  uint32_t rwnd_ = kAdvertisedWindow;
  uint32_t ssthresh_ = kInitialSsthresh;
  uint32_t dupAcks_ = 0;
  std::vector<uint8_t> buffer_;  // bytes from base_ on
  uint64_t base_ = 0;
  uint64_t next_ = 0;
  uint64_t highestSent_ = 0;
  int64_t lastAck_ = -1;
  uint32_t rtt_;
  uint32_t retransmitAt_ = 0;
  uint64_t packetsSent_ = 0;
  uint64_t retransmissions_ = 0;
  // Acknowledgements echoing a stamp from before this stream was made belong
  // to an earlier stream of the same peer.
  uint32_t ackFloor_ = 0;

  // receiving side
  uint64_t expected_ = 0;
  std::vector<Piece> outOfOrder_;  // sorted, neither overlapping nor touching
  uint32_t outOfOrderBytes_ = 0;
  bool hasStampFloor_ = false;
  uint32_t stampFloor_ = 0;
  bool hasDataStamp_ = false;
  uint32_t lastDataStamp_ = 0;
};
