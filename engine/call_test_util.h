#pragma once
// Call control test helpers: a client engine with its own call log, a raw
// UDP peer that plays the other side message by message, and the messages
// such a peer sends.

#include <arpa/inet.h>

#include <optional>
#include <string>
#include <vector>

#include "data/call_log.h"
#include "engine/call_control.h"
#include "engine/engine_test_util.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/sync.h"
#include "platform/test_folder_test_util.h"

namespace call_test {

inline std::string TempFolder() { return MakeTestFolder("calls"); }

// One client: an engine with its own call log, events recorded.
struct Client {
  explicit Client(const char* number, const TickClock& clock = SystemTickClock::Instance())
      : logClock(1800000000), log(&logClock), phone(events.sink(), clock) {
    folder = TempFolder();
    log.OpenCallLog(folder);
    phone.dataDir = folder;
    phone.settings.port = 0;
    phone.settings.amActive = 0;  // no answering machine unless a test wants it
    phone.session().SetOwnNumber(number);
    phone.session().SetUserName(std::string("user") + number);
    phone.calls().callLog = &log;
    EXPECT_EQ(phone.OpenSocket(), 1);
    phone.SetServerEndpoint(LoopbackEndpoint(9));  // a server that never answers
  }
  std::string Address() const { return "ipaddr:127.0.0.1:" + std::to_string(phone.port()); }
  Endpoint endpoint() const { return LoopbackEndpoint(phone.port()); }
  int Call(const std::string& target, int bearer = BEARER_VOICE, const std::string& text = "") {
    return phone.calls().StartCall(target, "", bearer, text, 0, 0);
  }
  bool WaitState(int state, int timeoutMs = 5000) {
    for (int i = 0; i < timeoutMs / 10; ++i) {
      if (phone.calls().state() == state) return true;
      SleepMs(10);
    }
    return false;
  }
  std::vector<LogLine> Lines() {
    log.FlushLog(kFlushAll);
    return log.ReadLogLines();
  }

  EventRecorder events;
  ManualLogClock logClock;
  CallLog log;
  tPhone phone;
  std::string folder;
};

// A raw peer that plays the other side message by message.
struct RawPeer : UdpPeer {
  std::optional<ParsedMessage> Next(uint8_t type, std::vector<uint8_t>* keep, Endpoint* from = nullptr,
                                    int timeoutMs = 3000) {
    for (int i = 0; i < 50; ++i) {
      Endpoint sender{};
      auto bytes = Receive(timeoutMs, &sender);
      if (!bytes) return std::nullopt;
      if ((*bytes)[0] != type) continue;
      *keep = *bytes;
      keep->push_back(0);
      ParsedMessage p;
      ParseMessage(keep->data(), static_cast<uint32_t>(keep->size() - 1), &p);
      if (from) *from = sender;
      return p;
    }
    return std::nullopt;
  }
  void Send(uint16_t port, const SignalMessage& m) { SendTo(port, {m.data, m.data + m.MessageLength()}); }
};

inline SignalMessage VoiceSetup(uint8_t codecA, uint8_t flags, uint16_t mask, const char* calling = "1000009") {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
  m.AddBearer(BEARER_VOICE, codecA, flags, mask);
  m.AddU32(IE_SESSION, 1234);
  if (calling) m.AddText(IE_CALLING, calling);
  return m;
}

inline SignalMessage Reply(uint8_t cls, uint8_t cause) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_SETUPREPLY);
  m.AddByte2(IE_RESULT, cls, cause);
  m.AddByte3(IE_BEARER, BEARER_VOICE, 4, 0);
  return m;
}

// Waits until `count` events of that code were recorded.
inline bool WaitCount(EventRecorder& events, int code, int count, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (events.Count(code) >= count) return true;
    SleepMs(5);
  }
  return false;
}

}  // namespace call_test
