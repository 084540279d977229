#pragma once
// The threads call set-up starts (outgoing set-up, accept): each is started
// only while the group is open and joined by the group, never by the next
// set-up. A finished thread no longer keeps a new set-up waiting, and once
// the group is closed no thread starts that could outlive the engine.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SetupThreads {
 public:
  SetupThreads() = default;
  ~SetupThreads() { CloseAndJoin(); }
  SetupThreads(const SetupThreads&) = delete;
  SetupThreads& operator=(const SetupThreads&) = delete;

  // Runs `body` on a new thread; false (and nothing runs) once closed.
  bool Start(std::function<void()> body);
  // Refuses new threads from now on.
  void Close();
  // Closes, then waits for every thread started before.
  void CloseAndJoin();
  bool closed() const;
  int running() const { return running_.load(); }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void JoinFinishedLocked();

  mutable std::mutex mutex_;
  bool closed_ = false;
  std::vector<Worker> workers_;
  std::atomic<int> running_{0};
};
