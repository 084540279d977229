/*
 * Carries engine events from any thread to this object's thread: Post wraps an event in an
 * EngineQtEvent and queues it, Send also attaches a shared Reply and waits on answered_ until
 * event() fills it, and Close sets closed_ under the mutex so later posts and deliveries are
 * dropped and waiting senders wake with 0.
 */
#include "app/program/engine_event_bridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <chrono>

namespace {
const QEvent::Type kEngineEventType = static_cast<QEvent::Type>(QEvent::User + 1);
}

class EngineEventBridge::EngineQtEvent final : public QEvent {
 public:
  EngineQtEvent(EngineEvent event, std::shared_ptr<Reply> reply)
      : QEvent(kEngineEventType), engineEvent(std::move(event)), reply(std::move(reply)) {}
  EngineEvent engineEvent;
  std::shared_ptr<Reply> reply;  // null for posted events
};

EngineEventBridge::EngineEventBridge(QObject* parent) : QObject(parent) {}

EngineEventBridge::~EngineEventBridge() { Close(); }

void EngineEventBridge::Post(const EngineEvent& event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
  }
  QCoreApplication::postEvent(this, new EngineQtEvent(event, nullptr));
}

intptr_t EngineEventBridge::Send(const EngineEvent& event) {
  // Asked from the window thread itself: answer at once.
  if (QThread::currentThread() == thread()) return Deliver(event);
  // The Reply is shared with the queued event, so a sender that times out leaves it alive for the
  // late delivery to write into.
  auto reply = std::make_shared<Reply>();
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) return 0;
  QCoreApplication::postEvent(this, new EngineQtEvent(event, reply));
  // Returns when answered, when closed or when the timeout has passed; the predicate also guards
  // against spurious wakeups.
  answered_.wait_for(lock, std::chrono::milliseconds(answerTimeoutMs_), [&] { return reply->done || closed_; });
  return reply->done ? reply->value : 0;
}

void EngineEventBridge::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  answered_.notify_all();
}

intptr_t EngineEventBridge::Deliver(const EngineEvent& event) { return handler_ ? handler_(event) : 0; }

bool EngineEventBridge::event(QEvent* e) {
  if (e->type() != kEngineEventType) return QObject::event(e);
  auto* engineEvent = static_cast<EngineQtEvent*>(e);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return true;
  }
  // The handler runs without the mutex held, so it may itself Post or Send without deadlocking.
  const intptr_t answer = Deliver(engineEvent->engineEvent);
  if (engineEvent->reply) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      engineEvent->reply->done = true;
      engineEvent->reply->value = answer;
    }
    answered_.notify_all();
  }
  return true;
}
