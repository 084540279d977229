#pragma once
// Test helpers for chat and short messages: an engine with both services
// installed and its own call log, and a raw peer that plays the other side
// message by message.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/call_log.h"
#include "engine/call_control.h"
#include "engine/chat.h"
#include "engine/engine_test_util.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "engine/short_messages.h"
#include "platform/sync.h"
#include "platform/test_folder_test_util.h"

namespace text_test {

inline std::string TempFolder() { return MakeTestFolder("text"); }

// Records events; `onEvent` (set before the engine opens) runs on the
// engine's thread as each arrives, so a test can read what belongs to it.
class Events {
 public:
  Events()
      : sink_([this](const EngineEvent& e) {
          if (onEvent) onEvent(e);
          {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
          }
          cv_.notify_all();
          return answer ? answer(e) : intptr_t{0};
        }) {}
  EventSink& sink() { return sink_; }
  std::function<void(const EngineEvent&)> onEvent;
  // The answer to events the engine sends and waits on (0 when unset).
  std::function<intptr_t(const EngineEvent&)> answer;

  // The first event with the code once `count` of them arrived.
  std::optional<EngineEvent> WaitFor(int code, int count = 1, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<EngineEvent> first;
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      int n = 0;
      for (const EngineEvent& e : events_) {
        if (e.code != code) continue;
        if (n++ == 0) first = e;
      }
      return n >= count;
    });
    return CountLocked(code) >= count ? first : std::nullopt;
  }
  int Count(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLocked(code);
  }

 private:
  int CountLocked(int code) const {
    int n = 0;
    for (const EngineEvent& e : events_) n += e.code == code;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<EngineEvent> events_;
  CallbackEventSink sink_;
};

// One client with chat and short messages plugged in.
struct TextClient {
  explicit TextClient(const char* number, const TickClock& clock = SystemTickClock::Instance())
      : logClock(1800000000),
        log(&logClock),
        phone(events.sink(), clock),
        chat(phone.chat()),
        sms(phone.shortMessages()) {
    folder = TempFolder();
    log.OpenCallLog(folder);
    phone.dataDir = folder;
    phone.settings.port = 0;
    phone.settings.amActive = 0;
    phone.session().SetOwnNumber(number);
    phone.session().SetUserName(std::string("user") + number);
    phone.calls().callLog = &log;
    sms.SetLogClock(&logClock);
  }
  void Open() {
    EXPECT_EQ(phone.OpenSocket(), 1);
    phone.SetServerEndpoint(LoopbackEndpoint(9));  // a server that never answers
  }
  std::string Address() const { return "ipaddr:127.0.0.1:" + std::to_string(phone.port()); }
  Endpoint endpoint() const { return LoopbackEndpoint(phone.port()); }
  bool WaitState(int state, int timeoutMs = 5000) {
    for (int i = 0; i < timeoutMs / 10; ++i) {
      if (phone.calls().state() == state && !phone.calls().setupThreadRunning()) return true;
      SleepMs(10);
    }
    return false;
  }
  std::vector<LogLine> Lines() {
    log.FlushLog(kFlushAll);
    return log.ReadLogLines();
  }
  std::string ChatText(uint32_t callId) {
    std::string text;
    uint8_t option = 0;
    EXPECT_EQ(chat.GetChatText(callId, &text, &option), 0);
    return text;
  }

  Events events;
  ManualLogClock logClock;
  CallLog log;
  tPhone phone;  // with its own chat and short-message services
  Chat& chat;
  ShortMessages& sms;
  std::string folder;
};

// A received message and the bytes its record points into.
struct Received {
  std::vector<uint8_t> bytes;
  ParsedMessage parsed;
  Endpoint from{};
};

struct ScriptPeer : UdpPeer {
  // The next datagram of the type, skipping others (keep-alives ...).
  std::optional<Received> Next(uint8_t type, int timeoutMs = 3000) {
    for (int i = 0; i < 50; ++i) {
      Endpoint sender{};
      auto bytes = Receive(timeoutMs, &sender);
      if (!bytes) return std::nullopt;
      if ((*bytes)[0] != type) continue;
      Received r;
      r.bytes = std::move(*bytes);
      r.bytes.push_back(0);
      ParseMessage(r.bytes.data(), static_cast<uint32_t>(r.bytes.size() - 1), &r.parsed);
      r.from = sender;
      return r;
    }
    return std::nullopt;
  }
  void Send(uint16_t port, const SignalMessage& m) { SendTo(port, {m.data, m.data + m.MessageLength()}); }
};

}  // namespace text_test
