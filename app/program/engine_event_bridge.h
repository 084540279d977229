#pragma once
// The road from the engine's threads to the window thread: every engine
// event becomes a posted Qt event, handled by one function on the window
// thread in the order the engine reported them.
//
// Events the engine sends (it waits for an answer) wait at most a bounded
// time, and Close() answers every waiting one with 0 at once: the engine's
// threads are joined while the window thread takes the engine apart, and a
// thread blocked on the window must never hold that up.

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/event_sink.h"

class EngineEventBridge final : public QObject, public EventSink {
 public:
  using Handler = std::function<intptr_t(const EngineEvent&)>;
  static constexpr int kDefaultAnswerTimeoutMs = 5000;

  explicit EngineEventBridge(QObject* parent = nullptr);
  ~EngineEventBridge() override;

  // Set on the window thread before the engine exists.
  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  void SetAnswerTimeout(int ms) { answerTimeoutMs_ = ms; }

  using EventSink::Post;
  using EventSink::Send;
  void Post(const EngineEvent& event) override;
  intptr_t Send(const EngineEvent& event) override;

  // Later events are dropped and waiting senders get 0.
  void Close();

 protected:
  bool event(QEvent* event) override;

 private:
  struct Reply {
    bool done = false;
    intptr_t value = 0;
  };
  class EngineQtEvent;
  intptr_t Deliver(const EngineEvent& event);

  Handler handler_;
  int answerTimeoutMs_ = kDefaultAnswerTimeoutMs;
  std::mutex mutex_;
  std::condition_variable answered_;
  bool closed_ = false;
};
