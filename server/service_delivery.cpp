// Stored short messages go to their recipient once it is registered: one
// at a time, as a set-up from the service, repeated until the recipient's
// receipt (or refusal) comes back from its registered endpoint. A recipient
// that stays silent too long keeps its messages for its next registration.

#include <cstring>
#include <vector>

#include "platform/tick_clock.h"
#include "server/registration_service.h"
#include "server/service_util.h"

using namespace service_util;

// Starts again from the first stored message. StopDelivery runs first, so a message still in
// flight is not recorded as the previous one. Clearing gaveUp lets a recipient that was given up
// on receive again.
void RegistrationService::StartDelivery(const std::string& number, State& state, uint32_t now) {
  StopDelivery(number, state);
  Delivery& d = state.delivery;
  d.gaveUp = false;
  d.afterId = 0;
  DeliverNext(number, state, now);
}

void RegistrationService::StopDelivery(const std::string& number, State& state) {
  state.delivery.active = false;
  delivering_.erase(number);
}

// The message in flight is kept as the previous one only while it is active, so the repeat-window
// check below can compare msgids. Nothing new starts when the recipient is offline, was given up
// on, or has no stored message after afterId. Nothing starts either when no session bytes can be
// drawn; afterId is still unchanged then, so the same message is tried next time.
void RegistrationService::DeliverNext(const std::string& number, State& state, uint32_t now) {
  Delivery& d = state.delivery;
  if (d.active) {
    d.previousSent = true;
    d.previousMsgid = d.message.msgid;
    d.previousStarted = d.started;
  }
  StopDelivery(number, state);
  if (!state.registration.online || d.gaveUp) return;
  StoredMessage next;
  const int rc = messages_.NextFor(number, d.afterId, &next);
  if (rc != kStoreOk) {
    if (rc != kStoreNotFound) Log(ServiceLogLevel::kInfo, "stored messages for " + number + " unreadable");
    return;
  }
  uint8_t session[4];
  if (!hooks_.random || !hooks_.random(session, sizeof session)) {
    Log(ServiceLogLevel::kInfo, "delivery to " + number + " postponed: no random bytes");
    return;
  }
  d.afterId = next.id;
  d.message = std::move(next);
  std::memcpy(&d.session, session, sizeof session);
  d.to = state.registration.seen;
  d.started = now;
  d.nextSend = now;
  // The client takes an equal IE_MSGID from the same sender within 10 s
  // for a repeat and would drop this message.
  if (d.previousSent && d.message.msgid == d.previousMsgid &&
      TickDiff(now, d.previousStarted) < static_cast<int32_t>(kClientRepeatWindowMs)) {
    // Example: the previous message started at tick 1000 with the same msgid and now is 4000; with
    // a 10000 ms window, nextSend becomes 11000 instead of 4000.
    d.nextSend = d.previousStarted + kClientRepeatWindowMs;
  }
  d.active = true;
  delivering_.insert(number);
  // Sends at once unless the repeat window holds it back; otherwise RunDeliveries sends once
  // nextSend is reached.
  if (TickReached(now, d.nextSend)) SendDelivery(number, state, now);
}

// Rebuilt from the stored message on every send, so each repeat carries the same IE_MSGID and the
// session drawn in DeliverNext. Optional elements are left out when zero or empty.
void RegistrationService::SendDelivery(const std::string& number, State& state, uint32_t now) {
  Delivery& d = state.delivery;
  const StoredMessage& s = d.message;
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
  m.AddU32(IE_MSGID, s.msgid);
  m.AddByte(IE_BEARER, kBearerShortMessage);
  if (s.codePage != 0) m.AddU16(IE_CODEPAGE, s.codePage);
  if (s.missedCount != 0) m.AddMissedCalls(s.missedTime, s.missedCount, s.missedBearer);
  if (!s.text.empty()) m.AddText(IE_MESSAGE, s.text.c_str());
  m.AddU32(IE_SESSION, d.session);
  m.AddText(IE_CALLED, number.c_str());
  m.AddText(IE_CALLING, s.fromNumber.c_str());
  if (!s.fromName.empty()) m.AddText(IE_NAME, s.fromName.c_str());
  Send(d.to, m);
  // Schedules the repeat; RunDeliveries resends until a reply arrives or the give-up time passes.
  d.nextSend = now + kDeliveryRepeatMs;
  Log(ServiceLogLevel::kDebug, Format("stored message %lld (id %u) sent to %s", static_cast<long long>(s.id),
                                      s.msgid, number.c_str()));
}

void RegistrationService::RunDeliveries(uint32_t now) {
  // Iterates a copy because StopDelivery and the erase below remove entries from delivering_
  // during the loop.
  const std::vector<std::string> numbers(delivering_.begin(), delivering_.end());
  for (const std::string& number : numbers) {
    auto it = states_.find(number);
    if (it == states_.end()) {
      delivering_.erase(number);
      continue;
    }
    State& state = it->second;
    ExpireState(number, state, now);
    Delivery& d = state.delivery;
    if (!d.active) continue;
    // Give-up time counts from when this message started, not from the last send. gaveUp keeps
    // DeliverNext from starting again until StartDelivery clears it.
    if (TickDiff(now, d.started) >= static_cast<int32_t>(kDeliveryGiveUpMs)) {
      d.gaveUp = true;
      StopDelivery(number, state);
      Log(ServiceLogLevel::kInfo, "no receipt from " + number + ": stored messages kept for its next registration");
      continue;
    }
    if (TickReached(now, d.nextSend)) SendDelivery(number, state, now);
  }
}

// A receipt (class 1) or a refusal (class 0) from the recipient's registered
// endpoint ends the message in flight. The client's refusals carry no
// IE_MSGID; with one message in flight per recipient they still name it.
void RegistrationService::HandleSetupReply(const ParsedMessage& m, const Endpoint& from, uint32_t now) {
  const uint8_t resultClass = m.result[RESULT_CLASS];
  if (resultClass != kResultAccepted && resultClass != kResultRefused) return;
  // Only the first matching recipient is finished. The return right after the finish also ends the
  // loop over delivering_, which FinishDelivered changes.
  for (const std::string& number : delivering_) {
    auto it = states_.find(number);
    if (it == states_.end()) continue;
    State& state = it->second;
    const Delivery& d = state.delivery;
    const Registration& r = state.registration;
    // The reply must come from the endpoint the set-up went to, and that endpoint must still be
    // the recipient's current online registration.
    if (!d.active || !SameEndpoint(d.to, from) || !r.online || !SameEndpoint(r.seen, from)) continue;
    // A reply without a session counts as a match; a reply without IE_MSGID matches only when it
    // is a refusal.
    const bool sameSession = !m.sessionPresent || m.session == d.session;
    const bool sameMessage = m.idPresent ? m.id == d.message.msgid : resultClass == kResultRefused;
    if (!sameSession || !sameMessage) continue;
    const std::string recipient = number;  // DeliverNext changes delivering_
    FinishDelivered(recipient, state, resultClass, m.result[RESULT_CAUSE], now);
    return;
  }
  Log(ServiceLogLevel::kDebug, "set-up reply from " + EndpointText(from) + " answers nothing in flight");
}

void RegistrationService::FinishDelivered(const std::string& number, State& state, uint8_t resultClass, uint8_t cause,
                                          uint32_t now) {
  // The message is removed whether it was accepted or refused, so a refusal is not repeated. A
  // failed removal is only logged, and the next message follows anyway because afterId has already
  // moved past it.
  const int64_t id = state.delivery.message.id;
  if (messages_.Remove(id) == kStoreError) Log(ServiceLogLevel::kInfo, "delivered message not removed: the store failed");
  if (resultClass == kResultAccepted) {
    Log(ServiceLogLevel::kInfo, Format("stored message %lld delivered to %s", static_cast<long long>(id),
                                       number.c_str()));
  } else {
    Log(ServiceLogLevel::kInfo, Format("stored message %lld refused by %s with cause %u", static_cast<long long>(id),
                                       number.c_str(), static_cast<unsigned>(cause)));
  }
  DeliverNext(number, state, now);
}
