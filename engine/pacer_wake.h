#pragma once
// The pacer thread's wake-up: an auto-reset event on a bare futex. A timed
// wait that runs out costs one system call (a condition variable's costs
// two: glibc wakes its group again when a waiter leaves by time-out), and
// setting it costs none while nobody waits. The pacer waits once per burst
// it sends, so this is most of what sending costs besides sendto itself.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>

class PacerWake {
 public:
  void Set() {
    if (signalled_.exchange(1) == 0 && waiters_.load() > 0) Futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
  }

  // Returns true when the event was set (and resets it), false on time-out.
  // A spurious return is possible; the pacer looks at its queue either way.
  bool Wait(int timeoutMs) {
    if (signalled_.exchange(0) == 1) return true;
    const timespec timeout{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    waiters_.fetch_add(1);
    // Returns at once when Set came between the exchange above and here.
    Futex(FUTEX_WAIT_PRIVATE, 0, &timeout);
    waiters_.fetch_sub(1);
    return signalled_.exchange(0) == 1;
  }

 private:
  void Futex(int op, uint32_t value, const timespec* timeout) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&signalled_), op, value, timeout, nullptr, 0);
  }

  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic itself");
  std::atomic<uint32_t> signalled_{0};
  std::atomic<int> waiters_{0};
};
