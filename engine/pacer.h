#pragma once
// The transmit pacer: every datagram the engine sends to a peer leaves
// through here, spaced so that the configured bandwidth (Maxkbps) is never
// exceeded by more than a small burst, with signalling ahead of audio, audio
// ahead of video and video ahead of file data.

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/datagram_batch.h"
#include "engine/pacer_wake.h"
#include "engine/rate_meter.h"
#include "platform/sync.h"

class TickClock;

class TransmitPacer {
 public:
  static constexpr int kQueueCapacity = 400;
  static constexpr int kMaxDatagram = 1500;
  static constexpr int kMaxCommittedBytes = 5000;
  static constexpr int kHeaderBytes = 28;
  // Video and file data wait until this many of their datagrams fit the
  // budget together, so one wake-up and one system call send them all.
  // Signalling and audio still leave as soon as they fit.
  static constexpr int kBulkBurst = 3;
  static constexpr int kBurstSlackMs = 2;
  // At most this many datagrams leave per wake-up.
  static constexpr int kMaxBatch = 32;

  // Sends one datagram on the socket; the engine logs it too.
  using SendFunction = std::function<void(const uint8_t* data, int length, const sockaddr_in& to)>;

  // Sends the datagrams that are due, in order, ideally in one system call.
  using BatchSendFunction = std::function<void(const OutgoingDatagram* datagrams, int count)>;

  TransmitPacer(const TickClock& clock, RateMeter& sentMeter);
  ~TransmitPacer();

  void Start(int socket, BatchSendFunction send);
  void Start(int socket, SendFunction send);
  // Stops the thread; queued datagrams are dropped.
  void Stop();

  // Queues a private copy. Returns 1, or 0 when the queue is full or the
  // datagram is empty or too long.
  int Queue(const uint8_t* data, int length, const sockaddr_in& to);

  // Rate in kilobits per second (= bits per millisecond), at least 8.
  void SetRate(uint32_t kbps);
  uint32_t rate() const { return rate_.load(); }
  // Milliseconds the queued signalling, audio and video need at the rate.
  uint32_t queueDelay() const { return queueDelay_.load(); }
  int queued() const;
  // Lets the thread look at the clock again (tests move a manual clock).
  void Wake() { wake_.Set(); }
  // How many times the thread has looked at the queue (tests wait on it).
  uint64_t passes() const { return passes_.load(); }
  // The wait the thread chose after its last look at the queue (tests).
  int lastWaitMs() const { return lastWaitMs_.load(); }

  static int PriorityOf(uint8_t firstByte);

 private:
  static constexpr int kPriorities = 4;

  struct Entry {
    std::array<uint8_t, kMaxDatagram> data;
    int length = 0;
    int priority = 0;
    sockaddr_in to{};
  };

  // One first-in first-out ring of entry indexes per priority: queuing and
  // taking the head are constant time, and entries never move.
  struct PriorityRing {
    std::array<uint16_t, kQueueCapacity> indexes{};
    int head = 0;
    int size = 0;
  };

  void Run();
  // Sends what the budget allows; returns how long to wait before looking again.
  int SendDue();
  // Takes the due entries into the batch, as many as the budget allows;
  // when none is due, sets how long to wait. Lock held.
  int TakeDue(uint32_t now, int* waitMs);
  // The most urgent queued entry; -1 when the queue is empty. Lock held.
  int HeadIndex() const;
  uint16_t PopHead();
  // Bytes (with headers) that must fit the budget before the head leaves:
  // the head alone, or for bulk data the head and the next of its kind.
  int RoomWanted() const;
  // Milliseconds until `room` bytes fit the budget, at least 1.
  int WaitForBudget(int room, uint32_t now) const;
  void RecomputeQueueDelay(uint32_t now);
  void AdvanceNextSend(int length);

  const TickClock& clock_;
  RateMeter& sentMeter_;
  BatchSendFunction send_;
  int socket_ = -1;
  // The entries taken for the batch being sent, and the batch itself.
  std::array<uint16_t, kMaxBatch> batchIndexes_{};
  std::array<OutgoingDatagram, kMaxBatch> batch_{};

  mutable std::mutex mutex_;
  std::array<Entry, kQueueCapacity> entries_;
  std::array<PriorityRing, kPriorities> rings_{};
  std::array<uint16_t, kQueueCapacity> free_{};
  int count_ = 0;
  int freeCount_ = 0;
  // Bits (with headers) of queued signalling, audio and video, kept as
  // entries come and go so the queue delay needs no walk of the queue.
  int64_t mediaBits_ = 0;
  // True while the thread waits with nothing queued, so only the first
  // entry after idle pays for waking it.
  bool idle_ = false;

  std::atomic<uint32_t> rate_{100};
  std::atomic<uint32_t> queueDelay_{0};
  bool pacing_ = false;
  uint32_t nextSend_ = 0;
  // Bits of spacing not yet turned into whole milliseconds of nextSend, so
  // that rounding never lets the achieved rate drift above the setting.
  uint32_t spacingRemainder_ = 0;

  PacerWake wake_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> passes_{0};
  std::atomic<int> lastWaitMs_{0};
  std::thread thread_;
};
