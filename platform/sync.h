#pragma once
// Small thread helpers: an auto-reset event with a timed wait, a wake-up
// descriptor for threads that sleep in poll(), and a millisecond sleep.

#include <condition_variable>
#include <mutex>

void SleepMs(int ms);

class AutoResetEvent {
 public:
  void Set();
  // Returns true when the event was set (and resets it), false on timeout.
  bool Wait(int timeoutMs);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// An eventfd that a poll() loop watches beside its socket, so shutdown can
// wake the loop without closing the socket under it.
class WakeFd {
 public:
  WakeFd();
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  int fd() const { return fd_; }
  void Wake();
  void Drain();

 private:
  int fd_ = -1;
};
