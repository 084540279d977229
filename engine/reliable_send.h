#pragma once
// Delivers one short message to several calls and waits for each peer's
// MSG_ACK carrying the message's id. Hold and keypad messages travel this
// way: a peer that does not answer gets the message again every 500 ms, ten
// times in all. Only one delivery runs at a time; a second is refused while
// the first runs (those that must not be refused wait for it first).
//
// The rounds run on the send/timer thread, so no thread is started per
// message; a completion action runs there once every target answered, went
// away or the rounds ran out.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/engine_hooks.h"

class tPhone;
struct ParsedMessage;
struct SignalMessage;

class ReliableSend final : public PeriodicTask {
 public:
  static constexpr int kRounds = 10;
  static constexpr uint32_t kRoundMs = 500;
  static constexpr int kMaxTargets = 100;
  static constexpr uint32_t kMaxMessageBytes = 548;

  // One call to deliver to, with the bytes it gets (each target may get its
  // own flags).
  struct Target {
    uint32_t callId = 0;
    std::vector<uint8_t> bytes;
  };

  explicit ReliableSend(tPhone& phone);
  ReliableSend(const ReliableSend&) = delete;
  ReliableSend& operator=(const ReliableSend&) = delete;

  // Registers the acknowledgement handler and the rounds; before OpenSocket.
  void Install();

  // The same message to each call id. 0 started (nothing to do counts as
  // started: the completion runs at once), -1 while another delivery runs
  // or the message is too long.
  int Send(uint32_t messageId, const SignalMessage& message, const std::vector<uint32_t>& callIds,
           std::function<void()> done = nullptr);
  // As Send with a message per target.
  int SendEach(uint32_t messageId, std::vector<Target> targets, std::function<void()> done = nullptr);

  bool busy() const;
  // Every MSG_HOLD and MSG_DTMF takes the next id, whoever sends it.
  uint32_t NextMessageId() { return messageSeq_.fetch_add(1); }
  // Waits until no delivery runs, or the engine stops. Never with
  // mediaLock held: the rounds need it to finish.
  void WaitIdle();

  // MSG_ACK from a call's peer; false for anything else.
  bool HandleAck(const Datagram& datagram, const ParsedMessage& parsed);
  void RunPeriodic(uint32_t now) override;
  // A delivery runs in rounds; none running needs no turn of the timer.
  int32_t MsUntilDue(uint32_t now) override;

 private:
  struct Open {
    Target target;
    bool done = false;
  };
  int StartLocked(uint32_t messageId, std::vector<Target> targets, std::function<void()> done);
  // Sends to every open target; a target whose call has gone counts as done.
  // Returns how many are still open. mediaLock and mutex_ held.
  int SendRoundLocked();

  tPhone& phone_;
  mutable std::mutex mutex_;  // taken after mediaLock, never before
  std::condition_variable idle_;
  bool busy_ = false;
  uint32_t messageId_ = 0;
  std::vector<Open> targets_;
  std::function<void()> done_;
  int rounds_ = 0;
  uint32_t nextRoundAt_ = 0;
  std::atomic<uint32_t> messageSeq_{1};
};
