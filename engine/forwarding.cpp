/*
 * Sends forwarding requests to the server and turns a stored no-answer wait into milliseconds.
 */
#include "engine/forwarding.h"

#include <algorithm>

#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_session.h"

namespace {
constexpr size_t kMaxForwardNumber = 30;  // what IE_CALLED carries
}  // namespace

int SetForwarding(tPhone& phone, int mode, const std::string& number) {
  // A mode outside 0..3, or no server endpoint, gives -1 without sending.
  if (mode < FORWARD_ASK || mode > FORWARD_WHEN_OFFLINE) return -1;
  const std::optional<Endpoint> server = phone.serverEndpoint();
  if (!server) return -1;
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_FORWARDING);
  m.AddByte(IE_MODE, static_cast<uint8_t>(mode));
  m.AddText(IE_USER, phone.session().ownNumber().c_str());
  // An empty number leaves IE_CALLED out; a longer one keeps its first 30 characters.
  if (!number.empty()) m.AddText(IE_CALLED, number.substr(0, kMaxForwardNumber).c_str());
  return phone.DirectSend(m.data, static_cast<int>(m.MessageLength()), *server) > 0 ? 0 : -1;
}

uint32_t NoAnswerWaitMs(int seconds) {
  // Clamped before multiplying: 900 gives 600000 and -5 gives 0.
  return static_cast<uint32_t>(std::clamp(seconds, 0, kMaxNoAnswerWaitSeconds)) * 1000u;
}
