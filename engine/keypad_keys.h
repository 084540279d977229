#pragma once
// Keypad keys sent into calls (MSG_DTMF): a digit, star or hash typed during
// a call reaches the peers of the active calls, never a held party. Keys
// wait in a queue and leave one at a time through the reliable delivery, so
// the peer gets them in the order they were typed; the receiver takes each
// key once however often it arrives and tells the window.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/engine_hooks.h"

class tPhone;
struct ParsedMessage;

// Digits, '*' and '#'; nothing else is a keypad key.
bool IsKeypadKey(char key);

class KeypadKeys final : public PeriodicTask {
 public:
  static constexpr int kQueueSize = 64;

  explicit KeypadKeys(tPhone& phone);
  KeypadKeys(const KeypadKeys&) = delete;
  KeypadKeys& operator=(const KeypadKeys&) = delete;

  // Registers the message handler and the sender; before OpenSocket.
  void Install();

  // Queues the key for every connected call that neither side holds. 0, or
  // -1 when it is no keypad key, there is no such call or the queue is full.
  int SendDtmf(char key);
  int queuedKeys() const;

  bool HandleDtmf(const Datagram& datagram, const ParsedMessage& parsed);
  // Starts the next key's delivery once the previous one has ended.
  void RunPeriodic(uint32_t now) override;
  // Only queued keys need the timer.
  int32_t MsUntilDue(uint32_t now) override;

 private:
  struct Key {
    char key = 0;
    std::vector<uint32_t> callIds;
  };
  // The call ids of the active calls; mediaLock held.
  std::vector<uint32_t> ActiveCallsLocked() const;

  tPhone& phone_;
  mutable std::mutex mutex_;  // the queue; taken after mediaLock, never before
  std::deque<Key> queue_;
};
