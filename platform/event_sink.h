#pragma once
// The channel through which the engine reports to the user interface.
//
// Post() is fire and forget. Send() waits for the receiver's answer, like a
// question the window must answer before the engine goes on. A closed sink
// answers every Send() with 0 at once, so a thread blocked in Send() can never
// hold up shutdown.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct EngineEvent {
  int code = 0;
  intptr_t value = 0;
  std::string text;  // for events whose value is a text (a number to ping)
  bool sent = false; // true when the engine waits for an answer
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Post(const EngineEvent& event) = 0;
  virtual intptr_t Send(const EngineEvent& event) = 0;

  void Post(int code, intptr_t value) { Post(EngineEvent{code, value, {}, false}); }
  intptr_t Send(int code, intptr_t value) { return Send(EngineEvent{code, value, {}, true}); }
};

// Answers every event in the engine's own thread through one function. Suits
// the console client and tests, where there is no window loop to hop to.
class CallbackEventSink final : public EventSink {
 public:
  using Handler = std::function<intptr_t(const EngineEvent&)>;
  explicit CallbackEventSink(Handler handler) : handler_(std::move(handler)) {}
  using EventSink::Post;
  using EventSink::Send;
  void Post(const EngineEvent& event) override;
  intptr_t Send(const EngineEvent& event) override;

 private:
  std::recursive_mutex mutex_;  // one event at a time; the handler may call back in
  Handler handler_;
};

// Hands events to a consumer thread (the window loop) in arrival order.
class QueueEventSink final : public EventSink {
 public:
  // One received event; a sent one must be answered, and is answered with 0
  // when the delivery is dropped unanswered.
  class Delivery {
   public:
    Delivery() = default;
    Delivery(Delivery&&) noexcept = default;
    Delivery& operator=(Delivery&&) noexcept;
    ~Delivery();
    const EngineEvent& event() const { return event_; }
    void Answer(intptr_t value);

   private:
    friend class QueueEventSink;
    struct Reply;
    EngineEvent event_;
    std::shared_ptr<Reply> reply_;
  };

  ~QueueEventSink() override;
  using EventSink::Post;
  using EventSink::Send;
  void Post(const EngineEvent& event) override;
  intptr_t Send(const EngineEvent& event) override;

  // Waits up to timeoutMs for the next event; false on timeout or when closed
  // and empty.
  bool Next(Delivery* out, int timeoutMs);
  // Stops delivery: waiting senders get 0, later posts are dropped.
  void Close();
  bool closed() const;

 private:
  struct Pending {
    EngineEvent event;
    std::shared_ptr<Delivery::Reply> reply;
  };
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Pending> queue_;
  bool closed_ = false;
};
