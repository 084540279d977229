// Two engines on loopback: each holds a call slot for the other, they trade
// signalling and keep-alives, then one goes away and the other notices that
// its peer's port is unreachable. Every engine event is printed as a line.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"

namespace {

void PrintEvent(const char* who, const EngineEvent& e) {
  const char* name = EventName(e.code);
  std::printf("%s %s %ld%s\n", who, name ? name : "EV_UNKNOWN", static_cast<long>(e.value), e.sent ? " (sent)" : "");
  std::fflush(stdout);
}

// Prints every peer message the engine routes to call control.
class PrintingControl : public DatagramHandler {
 public:
  explicit PrintingControl(const char* who) : who_(who) {}
  void HandleDatagram(Datagram& d) override {
    ParsedMessage parsed;
    ParseMessage(d.data, static_cast<uint32_t>(d.length), &parsed);
    std::printf("%s received %s from %s", who_, MessageTypeName(d.type()), EndpointText(d.from).c_str());
    if (parsed.bearer != kBearerAbsent) std::printf(" bearer %u", parsed.bearer);
    if (parsed.texts[TEXT_CALLING][0]) std::printf(" calling \"%s\"", parsed.texts[TEXT_CALLING]);
    if (parsed.texts[TEXT_NAME][0]) std::printf(" name \"%s\"", parsed.texts[TEXT_NAME]);
    if (parsed.sessionPresent) std::printf(" session %08x", parsed.session);
    std::printf("\n");
    std::fflush(stdout);
  }

 private:
  const char* who_;
};

struct DemoEngine {
  DemoEngine(const char* who)
      : name(who), sink([this](const EngineEvent& e) -> intptr_t {
          PrintEvent(name, e);
          return 0;
        }),
        control(who), phone(sink) {
    phone.settings.port = 0;
    phone.SetCallControl(&control);
  }
  const char* name;
  CallbackEventSink sink;
  PrintingControl control;
  tPhone phone;
};

}  // namespace

int main() {
  auto alice = std::make_unique<DemoEngine>("[alice]");
  auto bob = std::make_unique<DemoEngine>("[bob]  ");
  if (!alice->phone.OpenSocket() || !bob->phone.OpenSocket()) {
    std::fprintf(stderr, "could not open the engines' sockets\n");
    return 1;
  }
  // No server in this demo: name a silent one so peer traffic is not taken
  // for server replies.
  alice->phone.SetServerEndpoint(LoopbackEndpoint(9));
  bob->phone.SetServerEndpoint(LoopbackEndpoint(9));
  const Endpoint alicePoint = LoopbackEndpoint(alice->phone.port());
  const Endpoint bobPoint = LoopbackEndpoint(bob->phone.port());
  std::printf("alice on port %u, bob on port %u\n", alice->phone.port(), bob->phone.port());

  SignalMessage setup;
  setup.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
  setup.AddBearer(BEARER_CHAT, 1, 0, 0);
  setup.AddU32(IE_SESSION, alice->phone.random32());
  setup.AddText(IE_CALLED, "1000002");
  setup.AddText(IE_CALLING, "1000001");
  setup.AddText(IE_NAME, "Alice");
  alice->phone.SendMessage(bobPoint, setup);
  SleepMs(200);

  SignalMessage reply;
  reply.BeginMessage(kUdpMessageCapacity, MSG_SETUPREPLY);
  reply.AddByte2(IE_RESULT, 1, 0);
  reply.AddByte2(IE_BEARER, BEARER_CHAT, 1);
  reply.AddText(IE_CALLING, "1000002");
  reply.AddText(IE_NAME, "Bob");
  bob->phone.SendMessage(alicePoint, reply);
  SleepMs(200);

  alice->phone.AddSlot(bobPoint, "1000002", BEARER_CHAT, SLOT_OUTGOING, "Bob");
  bob->phone.AddSlot(alicePoint, "1000001", BEARER_CHAT, SLOT_INCOMING, "Alice");
  std::printf("both sides hold a chat slot; keep-alives flow every 2 s\n");
  SleepMs(4500);
  std::printf("rate meters: alice sent %u, bob received %u (bytes per 100 ms, smoothed)\n", alice->phone.sentMeter().Value(TickCount()),
              bob->phone.receivedMeter().Value(TickCount()));

  std::printf("bob goes away without a word\n");
  bob.reset();
  SleepMs(2500);
  std::printf("alice holds %d call(s)\n", alice->phone.slotCount());
  return 0;
}
