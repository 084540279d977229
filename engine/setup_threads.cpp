#include "engine/setup_threads.h"

#include "platform/thread_start.h"

bool SetupThreads::Start(std::function<void()> body) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  JoinFinishedLocked();
  auto done = std::make_shared<std::atomic<bool>>(false);
  running_.fetch_add(1);
  std::thread thread = StartThread([this, body = std::move(body), done] {
    body();
    running_.fetch_sub(1);
    done->store(true);  // last touch of this object: the join that follows is immediate
  });
  workers_.push_back(Worker{std::move(thread), std::move(done)});
  return true;
}

void SetupThreads::JoinFinishedLocked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void SetupThreads::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
}

bool SetupThreads::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

void SetupThreads::CloseAndJoin() {
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    workers.swap(workers_);
  }
  for (Worker& worker : workers) {
    // A set-up thread that shuts the engine down from an event handler
    // cannot wait for itself; it ends on its own right after.
    if (worker.thread.get_id() == std::this_thread::get_id()) {
      worker.thread.detach();
    } else {
      worker.thread.join();
    }
  }
}
