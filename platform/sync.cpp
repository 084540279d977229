/*
 * Thread helpers on POSIX calls: a sleep that resumes after signal interruptions, an event that
 * one Wait consumes, and an eventfd whose counter Wake raises and Drain empties, so a poll() loop
 * sees it readable until it is drained.
 */
#include "platform/sync.h"

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

void SleepMs(int ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  cv_.notify_one();
}

bool AutoResetEvent::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool set = cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                [this] { return signalled_; });
  // Cleared on both outcomes, so one Set releases at most one Wait.
  signalled_ = false;
  return set;
}

WakeFd::WakeFd() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeFd::~WakeFd() {
  if (fd_ >= 0) close(fd_);
}

void WakeFd::Wake() {
  const uint64_t one = 1;
  ssize_t written = write(fd_, &one, sizeof one);
  (void)written;  // a full counter still wakes the reader
}

void WakeFd::Drain() {
  uint64_t value = 0;
  ssize_t got = read(fd_, &value, sizeof value);
  (void)got;
}
