// Chat texts, acknowledgements and short-message set-ups from a peer with a
// call: whatever they hold, handling them stays inside the datagram and the
// call's text buffer, and the window's copy of the text stays bounded.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/call_control.h"
#include "engine/chat.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/short_messages.h"

namespace {

struct Engine {
  Engine() : sink([](const EngineEvent&) { return intptr_t{0}; }), phone(sink), chat(phone), sms(phone) {
    chat.Install();
    sms.Install();
    peer = LoopbackEndpoint(40000);
    std::lock_guard<std::recursive_mutex> lock(phone.mediaLock());
    const int index = phone.AddSlot(peer, "1000002", BEARER_CHAT, SLOT_OUTGOING, "peer");
    callId = phone.slot(index).callId;
  }
  CallbackEventSink sink;
  tPhone phone;
  Chat chat;
  ShortMessages sms;
  Endpoint peer{};
  uint32_t callId = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine* engine = new Engine;
  if (size < 2 || size > kMessageBufferSize) return 0;
  const uint8_t control = data[0];
  {
    std::lock_guard<std::recursive_mutex> lock(engine->phone.mediaLock());
    engine->phone.slot(engine->phone.FindSlotByCallId(engine->callId)).chatOption = control & 1;
  }
  // Keep texts waiting so that acknowledgements can match one.
  if (control & 2) engine->chat.SendChat(engine->callId, std::string(reinterpret_cast<const char*>(data), size));
  engine->chat.RunPeriodic(engine->phone.Now());

  static constexpr uint8_t kTypes[] = {MSG_CHAT, MSG_CHATACK, MSG_SETUP, MSG_CHAT};
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);  // the type byte, the elements, the spare byte
  buffer[0] = kTypes[(control >> 2) & 3];
  std::memcpy(buffer.get() + 1, data + 2, size - 2);
  const uint32_t length = static_cast<uint32_t>(size - 1);
  buffer[length] = 0;
  ParsedMessage parsed;
  ParseMessage(buffer.get(), length, &parsed);
  Datagram datagram;
  datagram.data = buffer.get();
  datagram.length = static_cast<int>(length);
  datagram.from = engine->peer;
  if (buffer[0] == MSG_SETUP) {
    engine->sms.Incoming(datagram, parsed);
  } else {
    engine->chat.HandleMessage(datagram, parsed, 0);
  }

  std::string text;
  uint8_t option = 0;
  if (engine->chat.GetChatText(engine->callId, &text, &option) != 0) __builtin_trap();
  if (text.size() > 500 * 8) __builtin_trap();
  return 0;
}
