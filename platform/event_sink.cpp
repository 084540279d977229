/*
 * Delivers engine events in one of two ways. CallbackEventSink calls one handler inline under a
 * recursive lock, while QueueEventSink queues each event for a consumer that pulls it with Next. A
 * sent event carries a shared Reply, and Send blocks on it until the reply is set by
 * Delivery::Answer, by the Delivery's destruction or reassignment, or by Close. Only the first
 * value set counts. Close empties the queue and refuses later events, so Send on a closed sink
 * returns 0 at once.
 */
#include "platform/event_sink.h"

#include <chrono>

void CallbackEventSink::Post(const EngineEvent& event) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  handler_(event);
}

intptr_t CallbackEventSink::Send(const EngineEvent& event) {
  // The caller's event is copied so its sent flag can be set without touching the original.
  EngineEvent sent = event;
  sent.sent = true;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return handler_(sent);
}

struct QueueEventSink::Delivery::Reply {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  intptr_t value = 0;

  void Set(intptr_t v) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Later calls are ignored, so the first value a waiting Send sees is final.
      if (done) return;
      done = true;
      value = v;
    }
    cv.notify_all();
  }
};

QueueEventSink::Delivery& QueueEventSink::Delivery::operator=(Delivery&& other) noexcept {
  if (this != &other) {
    // An unanswered sent event that is about to be overwritten is released with 0 first, so its
    // sender does not stay blocked.
    if (reply_) reply_->Set(0);
    event_ = std::move(other.event_);
    reply_ = std::move(other.reply_);
  }
  return *this;
}

QueueEventSink::Delivery::~Delivery() {
  if (reply_) reply_->Set(0);
}

void QueueEventSink::Delivery::Answer(intptr_t value) {
  if (reply_) reply_->Set(value);
  reply_.reset();
}

QueueEventSink::~QueueEventSink() { Close(); }

void QueueEventSink::Post(const EngineEvent& event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    queue_.push_back(Pending{event, nullptr});
    // Post queues the event as not sent, whatever flag the caller passed.
    queue_.back().event.sent = false;
  }
  cv_.notify_all();
}

intptr_t QueueEventSink::Send(const EngineEvent& event) {
  auto reply = std::make_shared<Delivery::Reply>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return 0;
    queue_.push_back(Pending{event, reply});
    queue_.back().event.sent = true;
  }
  cv_.notify_all();
  std::unique_lock<std::mutex> lock(reply->mutex);
  // There is no timeout here: only Answer, a dropped or reassigned Delivery, or Close ends this
  // wait.
  reply->cv.wait(lock, [&] { return reply->done; });
  return reply->value;
}

bool QueueEventSink::Next(Delivery* out, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate also wakes on close. With a zero timeout the queue is checked once and the call
  // returns.
  cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty() || closed_; });
  if (queue_.empty()) return false;
  Delivery delivery;
  delivery.event_ = std::move(queue_.front().event);
  delivery.reply_ = std::move(queue_.front().reply);
  queue_.pop_front();
  *out = std::move(delivery);
  return true;
}

void QueueEventSink::Close() {
  std::deque<Pending> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    // Replies are set after the lock is released. The swap leaves the queue empty, and Post and
    // Send refuse new events, so Next returns false from now on.
    dropped.swap(queue_);
  }
  for (auto& pending : dropped) {
    if (pending.reply) pending.reply->Set(0);
  }
  cv_.notify_all();
}

bool QueueEventSink::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}
