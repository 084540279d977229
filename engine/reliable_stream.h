#pragma once
// The reliable, windowed byte stream that carries files inside raw
// MSG_FILEDATA datagrams: 0x7f, a direction byte (0 data, 1 acknowledgement),
// 0, 0, then a stream packet. The sending side keeps up to 20000 bytes
// buffered and up to the receiver's advertised window in flight. It runs
// slow start and, once per window of data, cuts its congestion window to
// 7/10 of what was in flight on loss (halving on a timeout): a paced path
// loses at random more often than from a full queue. Loss shows in three ways: the early pieces the receiver lists in its
// acknowledgements leave a segment behind three later ones (its first
// sending or a resend), three duplicate acknowledgements, or the
// retransmission timer, which is armed for a time derived from a smoothed
// round trip. Two round trips without any acknowledgement first send one
// probe (the oldest segment again), so a lost resend or a lost last segment
// rarely waits for the whole retransmission time. The receiving side delivers bytes in order, keeps early
// segments in an out-of-order area and answers every data packet; what it
// sends back is exactly what any receiver of this protocol sends, so both
// sides interoperate with older peers.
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

#include "engine/reliable_stream_ring.h"
#include "engine/reliable_stream_rtt.h"
#include "engine/reliable_stream_scoreboard.h"
#include "platform/tick_clock.h"

struct ReliableStreamOptions {
  // Tests drive the retransmission check by hand instead.
  bool retransmitThread = true;
  // The round trip assumed before the first sample.
  uint32_t initialRttMs = 250;
  // The retransmission time never drops below this: a timer that fires on
  // ordinary jitter resends a whole window for nothing.
  uint32_t minRetransmitMs = 200;
  // The rate the path below the stream sends at, in kbit/s (the engine's
  // pacer); 0 when unknown. With a rate known, bytes in flight are kept to
  // what the path drains in its bare round trip plus `targetQueueMs`: more
  // only waits in the pacer's queue, where a lost segment's resend queues
  // behind it and every round-trip sample grows by the queue.
  std::function<uint32_t()> pathKbps;
  uint32_t targetQueueMs = 100;
};

class ReliableStream {
 public:
  static constexpr uint32_t kBufferBytes = 20000;
  static constexpr uint32_t kInitialSsthresh = 20000;
  static constexpr uint32_t kMaxCwnd = 20000;
  static constexpr uint32_t kAdvertisedWindow = 20000;
  static constexpr uint32_t kOutOfOrderBytes = 21000;
  static constexpr uint32_t kInitialRttMs = 250;
  // Round-trip samples are taken at face value up to this; a forged or
  // garbled echo cannot stretch the retransmission timer further.
  static constexpr uint32_t kMaxRttMs = 3000;
  // The longest the retransmission timer waits, after backing off.
  static constexpr uint32_t kMaxRetransmitMs = 6000;
  // Later segments the receiver must hold before an earlier one it lacks
  // counts as lost; also the duplicate acknowledgements that do the same.
  static constexpr int kLossThreshold = 3;
  // A writer gives up after this long without any acknowledged progress.
  static constexpr uint32_t kWriteGiveUpMs = 10000;
  static constexpr int kMaxSackPairs = 4;
  // The in-flight cap never drops below this many segments: fewer leave too
  // few later segments to show a loss before the timer would.
  static constexpr uint32_t kMinCapSegments = 4;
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
    uint32_t rtt = 0;  // smoothed round trip, ms
    uint32_t retransmitMs = 0;
    uint32_t inFlight = 0;
    uint32_t inFlightCap = 0;  // from the path's rate; 0 when uncapped
    uint64_t base = 0;
    uint64_t next = 0;
    uint32_t buffered = 0;
    uint64_t expected = 0;
    uint32_t outOfOrderBytes = 0;
    int outOfOrderPieces = 0;
    uint64_t packetsSent = 0;
    uint64_t retransmissions = 0;
    uint64_t timeouts = 0;
    uint64_t probes = 0;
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
  // The timer's check (the probe, then the retransmission time); tests call
  // it with a manual clock.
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
  // A piece of the out-of-order area: its bytes are in outOfOrderRing_.
  struct Piece {
    uint64_t start = 0;
    uint64_t end = 0;
  };

  uint32_t WholeSegments(uint32_t bytes) const { return bytes / segment_ * segment_; }
  uint32_t Stamp() const { return clock_.Now() & 0x7fffffffu; }
  uint32_t Buffered() const { return static_cast<uint32_t>(end_ - base_); }
  int WaitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
  void StartThreadLocked();
  void TimerLoop();
  void FireTimerLocked();
  void SendProbeLocked();
  void RestartProbeLocked();
  void ArmTimerLocked();
  void SendAllowedLocked();
  // The most bytes the path's rate lets be in flight; 0 when uncapped.
  uint32_t InFlightCapLocked() const;
  uint32_t WindowLocked() const;
  bool SendNewLocked(uint32_t window);
  void ResendLocked(int index);
  void SendDatagramLocked(uint64_t from, uint32_t length);
  void TakeAdvanceLocked(uint64_t ack, uint32_t echoed);
  void ReadHeldPiecesLocked(const uint8_t* pairs, int length);
  bool CutWindowLocked();
  void TakeRttSample(uint32_t echoed);
  void StopLocked();
  void StoreOutOfOrder(uint64_t start, const uint8_t* data, uint32_t length);
  bool Deliver(const uint8_t* data, uint32_t length);
  bool DeliverStored(uint64_t from, uint64_t to);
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
  std::condition_variable timerChanged_;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
  bool threadStarted_ = false;

  // sending side
  uint32_t cwnd_;
  uint32_t rwnd_ = kAdvertisedWindow;
  uint32_t ssthresh_ = kInitialSsthresh;
  uint32_t dupAcks_ = 0;
  StreamByteRing buffer_{kBufferBytes};  // bytes from base_ to end_
  uint64_t base_ = 0;
  uint64_t end_ = 0;
  uint64_t next_ = 0;  // the next byte never sent
  SentSegments sent_;
  int64_t lastAck_ = -1;
  RoundTripEstimate roundTrip_;
  bool timerArmed_ = false;
  uint32_t retransmitAt_ = 0;
  uint32_t probeAt_ = 0;
  bool probeSent_ = false;
  // Losses among the bytes sent before this offset belong to the window
  // already cut for; while fastRecovery_ holds, the window neither grows
  // nor shrinks until base_ reaches it.
  uint64_t cutUntil_ = 0;
  bool fastRecovery_ = false;
  uint64_t packetsSent_ = 0;
  uint64_t retransmissions_ = 0;
  uint64_t timeouts_ = 0;
  uint64_t probes_ = 0;
  // Acknowledgements echoing a stamp from before this stream was made belong
  // to an earlier stream of the same peer.
  uint32_t ackFloor_ = 0;

  // receiving side
  uint64_t expected_ = 0;
  StreamByteRing outOfOrderRing_{kOutOfOrderBytes};
  std::vector<Piece> outOfOrder_;  // sorted, neither overlapping nor touching
  uint32_t outOfOrderBytes_ = 0;
  bool hasStampFloor_ = false;
  uint32_t stampFloor_ = 0;
  bool hasDataStamp_ = false;
  uint32_t lastDataStamp_ = 0;
};
