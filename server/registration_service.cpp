/*
 * Answers the signalling datagrams of a UDP registration service: HandleDatagram parses each
 * datagram, lets an optional fault hook ignore it, refuse it or mute replies, and Dispatch routes
 * it by type. A logon is a challenge answered with the stored password key; success stores a new
 * session key. A registration is a challenge answered with that session key; it fills the
 * per-number State (current registration and a remembered displaced holder), writes presence to
 * the store, pings watchers and starts message delivery. Registrations expire lazily whenever a
 * number is looked at, and Tick also expires all states and the time-bound key sets periodically.
 * Every reply leaves through Send and the send hook.
 */
#include "server/registration_service.h"

#include <cstring>

#include "engine/aes_block.h"
#include "platform/tick_clock.h"
#include "server/service_util.h"

using namespace service_util;

namespace {

// Every status except the two offline ones shows as online; Visible also needs a live
// registration, and watchers are pinged only when it turns from false to true.
bool ShowsOnline(uint32_t status) { return status != kStatusShowOffline && status != kStatusBeOffline; }
bool Visible(const Registration& r) { return r.online && ShowsOnline(r.status); }

// A challenge is bound to its account: logons per user name, registrations per number and session,
// so an answer only fits the same number and session from the same endpoint.
std::string LogonAccount(const std::string& userName) { return "logon:" + userName; }
std::string RegisterAccount(const std::string& number, uint32_t session) {
  return "register:" + number + ":" + std::to_string(session);
}

}  // namespace

// Challenges and proven relays share the challenge lifetime; the stored message ids and gateway
// lookups use fixed windows of their own.
RegistrationService::RegistrationService(SubscriberStore& store, ServiceOptions options, ServiceHooks hooks)
    : store_(store),
      options_(std::move(options)),
      hooks_(std::move(hooks)),
      challenges_(options_.challengeLifetimeMs),
      logonThrottle_(options_.sourceThrottle, options_.accountThrottle),
      provenRelays_(options_.challengeLifetimeMs),
      storedIds_(kRepeatedMessageMs),
      gatewayLookups_(kGatewayLookupMs),
      messages_(store, options_.messageLimits),
      ownEndpoint_(options_.publicEndpoint) {}

void RegistrationService::SetOwnEndpoint(const Endpoint& bound) {
  // A configured public endpoint takes precedence over the address the socket is bound to.
  ownEndpoint_ = EndpointIsSet(options_.publicEndpoint) ? options_.publicEndpoint : bound;
}

// ---- Entry -----------------------------------------------------------------

void RegistrationService::HandleDatagram(const uint8_t* data, size_t length, const Endpoint& from, uint32_t now) {
  // Null, empty or oversized datagrams are dropped before anything is copied.
  if (data == nullptr || length == 0 || length > kMessageBufferSize) return;
  uint8_t buffer[kReceiveBufferSize];
  std::memcpy(buffer, data, length);
  ParsedMessage m;
  if (ParseMessage(buffer, static_cast<uint32_t>(length), &m) != 0) {
    Log(ServiceLogLevel::kDebug, "malformed datagram from " + EndpointText(from));
    return;
  }
  // The message type is the first byte, read only after the parse succeeded.
  const uint8_t type = buffer[0];
  const Fault fault = hooks_.fault ? hooks_.fault(type, from) : Fault{};
  if (fault.action == FaultAction::kIgnoreRequest) return;
  if (fault.action == FaultAction::kRefuse) {
    Refuse(type, m, from, fault.cause);
    return;
  }
  // The mute flag holds only while this datagram is dispatched, so sends made later from Tick are
  // never suppressed by it.
  dropRepliesToSender_ = fault.action == FaultAction::kDropReplies;
  currentSender_ = from;
  Dispatch(type, m, from, now);
  dropRepliesToSender_ = false;
}

void RegistrationService::Dispatch(uint8_t type, const ParsedMessage& m, const Endpoint& from, uint32_t now) {
  switch (type) {
    case MSG_LOGON:
      return HandleLogon(m, from, now);
    case MSG_REGISTER:
      return HandleRegister(m, from, now);
    case MSG_UNREGISTER:
      return HandleUnregister(m, from, now);
    case MSG_FORWARDING:
      return HandleForwarding(m, from, now);
    case MSG_PINGREPLY:
      return HandlePingReply(m, from);
    case MSG_LOOKUP:
      return HandleLookup(m, from, now);
    case MSG_QUERY:
      return HandleQuery(m, from, now);
    case MSG_SETUP:
      return HandleRelayedSetup(m, from, now);
    case MSG_SETUPREPLY:
      return HandleSetupReply(m, from, now);
    default:
      Log(ServiceLogLevel::kDebug, Format("ignored %s from %s", MessageTypeName(type), EndpointText(from).c_str()));
  }
}

void RegistrationService::Refuse(uint8_t type, const ParsedMessage& m, const Endpoint& from, uint8_t cause) {
  // Only logon, registration, lookup, query and setup get a refusal reply; other refused types get
  // none.
  if (type == MSG_LOGON) {
    SendLogonRefusal(from, cause, nullptr);
  } else if (type == MSG_REGISTER) {
    SendRegisterRefusal(Echo{m.texts[TEXT_USER], m.sessionPresent != 0, m.session}, from, cause);
  } else if (type == MSG_LOOKUP) {
    SendLookupRefusal(m, from, cause);
  } else if (type == MSG_QUERY) {
    SendQueryRefusal(m, from, cause);
  } else if (type == MSG_SETUP) {
    SendSetupReply(m, from, kResultRefused, cause, nullptr);
  }
}

void RegistrationService::Tick(uint32_t now) {
  RunDeliveries(now);
  // Before the first expiry lastExpire_ may lie half a tick range away and
  // read as the future.
  if (TickDiff(now, lastExpire_) >= static_cast<int32_t>(kTickExpireMs) || TickDiff(now, lastExpire_) < 0) {
    lastExpire_ = now;
    Expire(now);
  }
}

void RegistrationService::Expire(uint32_t now) {
  for (auto& [number, state] : states_) {
    ExpireState(number, state, now);
    // A displaced holder is remembered for expiryMs at most, after which a new attempt from it is
    // challenged as usual.
    if (state.displaced.present && TickDiff(now, state.displaced.since) > static_cast<int32_t>(options_.expiryMs)) {
      state.displaced.present = false;
    }
  }
  challenges_.Expire(now);
  logonThrottle_.Expire(now);
  provenRelays_.Expire(now);
  storedIds_.Expire(now);
  gatewayLookups_.Expire(now);
}

// ---- First logon -----------------------------------------------------------

void RegistrationService::HandleLogon(const ParsedMessage& m, const Endpoint& from, uint32_t now) {
  // While redirecting, every logon is refused with the target before any throttle or store work.
  if (options_.redirect) {
    SendLogonRefusal(from, kCauseRedirect, &options_.redirectTo);
    return;
  }
  const uint32_t address = from.sin_addr.s_addr;
  // The source is checked before the store is touched, so a held-back address costs no lookup.
  if (!ThrottleAllows(logonThrottle_.CheckSource(address, now), "from " + AddressText(from))) return;
  const std::string name = m.texts[TEXT_NAME];
  Subscriber sub;
  // An empty name is never looked up and counts as an unknown user.
  const int found = name.empty() ? kStoreNotFound : store_.FindByUser(name, &sub);
  if (found == kStoreNotFound) {
    Log(ServiceLogLevel::kInfo, "logon refused: unknown user \"" + Printable(name) + "\" from " + EndpointText(from));
    // An unknown name is recorded as a failure with no account.
    logonThrottle_.Failed(address, std::string(), now);
    SendLogonRefusal(from, kCauseRejected, nullptr);
    return;
  }
  if (found != kStoreOk) {
    Log(ServiceLogLevel::kInfo, "logon dropped: the store failed");
    return;
  }
  if (!ThrottleAllows(logonThrottle_.CheckAccount(address, sub.userName, now),
                      "for \"" + Printable(sub.userName) + "\" from " + AddressText(from))) {
    return;
  }
  uint8_t challenge[kAesBlock];
  // Take uses up the challenge held for this endpoint and user, so each answer can be checked once
  // only.
  if (m.auth == nullptr || !challenges_.Take(from, LogonAccount(sub.userName), now, challenge)) {
    // No answer, or an answer to a challenge that is gone: ask (again).
    ChallengeLogon(sub, from, now);
    return;
  }
  uint8_t expected[kAesBlock];
  // The expected answer is the challenge encrypted with the password key.
  if (!AesEncryptBlock(sub.passwordKey, challenge, expected) || !SameBlock(expected, m.auth)) {
    Log(ServiceLogLevel::kInfo, "logon refused: wrong answer for \"" + Printable(sub.userName) + "\" from " +
                             EndpointText(from));
    logonThrottle_.Failed(address, sub.userName, now);
    SendLogonRefusal(from, kCauseRejected, nullptr);
    return;
  }
  // After the password is proven, the failures of this account are reset.
  logonThrottle_.Succeeded(sub.userName);
  // Blocked accounts are told so only after the password was proven.
  if (sub.blocked) {
    Log(ServiceLogLevel::kInfo, "logon refused: \"" + Printable(sub.userName) + "\" is blocked");
    SendLogonRefusal(from, kCauseBlocked, nullptr);
    return;
  }
  AcceptLogon(sub, from);
}

// A held-back request gets no answer at all; only the first of each wait is
// logged, so a flood costs one line, not one per datagram.
bool RegistrationService::ThrottleAllows(const ThrottleCheck& check, const std::string& who) {
  if (check.go) return true;
  if (check.firstHeld) {
    Log(ServiceLogLevel::kInfo, Format("logons %s held back for %u ms after %u failures", who.c_str(),
                                       check.waitMs, check.failures));
  }
  return false;
}

void RegistrationService::ChallengeLogon(const Subscriber& sub, const Endpoint& from, uint32_t now) {
  uint8_t challenge[kAesBlock];
  if (!challenges_.Issue(from, LogonAccount(sub.userName), now, hooks_.random, challenge)) {
    Log(ServiceLogLevel::kInfo, "logon dropped: no random bytes");
    return;
  }
  SignalMessage reply;
  // A challenge goes out as a refusal whose cause is the challenge itself, carrying the random
  // block and the subscriber's number.
  BeginReply(reply, MSG_LOGONREPLY, kResultRefused, kCauseChallenge);
  reply.AddBytes(IE_AUTH, challenge, kAesBlock);
  reply.AddText(IE_USER, sub.number.c_str());
  Send(from, reply);
  Log(ServiceLogLevel::kDebug, "logon challenge for \"" + Printable(sub.userName) + "\" to " + EndpointText(from));
}

void RegistrationService::AcceptLogon(const Subscriber& sub, const Endpoint& from) {
  uint8_t serverAuth[kAesBlock];
  uint8_t sessionKey[kAesBlock];
  // Only serverAuth is sent; the session key is the encryption of that value under the password
  // key.
  if (!hooks_.random || !hooks_.random(serverAuth, kAesBlock) ||
      !AesEncryptBlock(sub.passwordKey, serverAuth, sessionKey)) {
    Log(ServiceLogLevel::kInfo, "logon dropped: no random bytes");
    return;
  }
  // The client derives the same key from the value it receives.
  if (store_.SetSessionKey(sub.number, sessionKey) != kStoreOk) {
    Log(ServiceLogLevel::kInfo, "logon dropped: the store failed");
    return;
  }
  SignalMessage reply;
  BeginReply(reply, MSG_LOGONREPLY, kResultAccepted, 0);
  reply.AddBytes(IE_AUTH, serverAuth, kAesBlock);
  reply.AddText(IE_USER, sub.number.c_str());
  reply.AddText(IE_CALLED, sub.number.c_str());
  Send(from, reply);
  Log(ServiceLogLevel::kInfo, "logon accepted: \"" + Printable(sub.userName) + "\" (" + sub.number + ") from " +
                           EndpointText(from));
}

void RegistrationService::SendLogonRefusal(const Endpoint& to, uint8_t cause, const Endpoint* redirect) {
  SignalMessage reply;
  BeginReply(reply, MSG_LOGONREPLY, kResultRefused, cause);
  if (redirect != nullptr) AddEndpointElement(reply, IE_PUBLICEP, *redirect);
  Send(to, reply);
}

// ---- Registration ----------------------------------------------------------

void RegistrationService::HandleRegister(const ParsedMessage& m, const Endpoint& from, uint32_t now) {
  const Echo echo{m.texts[TEXT_USER], m.sessionPresent != 0, m.session};
  if (options_.redirect) {
    SendRegisterRefusal(echo, from, kCauseRedirect);
    // An empty user is never looked up and counts as an unknown number.
    return;
  }
  Subscriber sub;
  const int found = echo.user.empty() ? kStoreNotFound : store_.FindByNumber(echo.user, &sub);
  if (found == kStoreNotFound) {
    Log(ServiceLogLevel::kDebug, "registration refused: unknown number \"" + Printable(echo.user) + "\"");
    SendRegisterRefusal(echo, from, kCauseUnknownNumber);
    return;
  }
  if (found != kStoreOk) {
    Log(ServiceLogLevel::kInfo, "registration dropped: the store failed");
    return;
  }
  if (sub.blocked) {
    auto it = states_.find(sub.number);
    // A blocked number that is online is taken offline before the refusal is sent.
    if (it != states_.end() && it->second.registration.online) GoOffline(sub.number, it->second, "blocked");
    SendRegisterRefusal(echo, from, kCauseBlocked);
    return;
  }
  if (!sub.hasSessionKey) {
    SendRegisterRefusal(echo, from, kCauseChallenge);  // never logged on: nothing to challenge with
    return;
  }
  // Creates the state of the number on its first registration attempt.
  State& state = states_[sub.number];
  ExpireState(sub.number, state, now);
  const Registration& current = state.registration;
  // The branches are checked in order: a refresh from the same endpoint and session, then an
  // answer to a challenge, then a single reminder to a holder that was pushed out, and otherwise a
  // new challenge. Example: A is online from X with session 1, and B answers from Y with session
  // 2, so A is displaced. A's next try from X with session 1 is told it was displaced; its try
  // after that is challenged, and answering it displaces B in turn.
  if (current.online && SameEndpoint(current.seen, from) && current.session == echo.session) {
    RefreshRegistration(sub, state, m, echo, from, now);
  } else if (m.auth != nullptr) {
    AnswerRegisterAuth(sub, state, m, echo, from, now);
  } else if (current.online && TakeDisplaced(state, from, echo, now)) {
    SendDisplaced(echo, from, current);
  } else {
    ChallengeRegister(echo, from, now);
  }
}

void RegistrationService::ChallengeRegister(const Echo& echo, const Endpoint& from, uint32_t now) {
  uint8_t challenge[kAesBlock];
  if (!challenges_.Issue(from, RegisterAccount(echo.user, echo.session), now, hooks_.random, challenge)) {
    Log(ServiceLogLevel::kInfo, "registration dropped: no random bytes");
    return;
  }
  SignalMessage reply;
  BeginReply(reply, MSG_REGISTERREPLY, kResultRefused, kCauseChallenge);
  if (!echo.user.empty()) reply.AddText(IE_USER, echo.user.c_str());
  if (echo.sessionPresent) reply.AddU32(IE_SESSION, echo.session);
  reply.AddBytes(IE_AUTH, challenge, kAesBlock);
  Send(from, reply);
}

void RegistrationService::AnswerRegisterAuth(const Subscriber& sub, State& state, const ParsedMessage& m,
                                             const Echo& echo, const Endpoint& from, uint32_t now) {
  uint8_t challenge[kAesBlock];
  // A stale or missing challenge gets a new challenge rather than a refusal.
  if (!challenges_.Take(from, RegisterAccount(sub.number, echo.session), now, challenge)) {
    ChallengeRegister(echo, from, now);  // an answer to a challenge that is gone: ask again
    return;
  }
  uint8_t expected[kAesBlock];
  // On a wrong answer a refusal goes out with cause challenge but no new block; the next attempt
  // without an answer gets one.
  if (!AesEncryptBlock(sub.sessionKey, challenge, expected) || !SameBlock(expected, m.auth)) {
    Log(ServiceLogLevel::kInfo, "registration refused: wrong answer for " + sub.number + " from " + EndpointText(from));
    SendRegisterRefusal(echo, from, kCauseChallenge);
    return;
  }
  AcceptNewRegistration(sub, state, m, echo, from, now);
}

void RegistrationService::AcceptNewRegistration(const Subscriber& sub, State& state, const ParsedMessage& m,
                                                 const Echo& echo, const Endpoint& from, uint32_t now) {
  // A copy of the previous registration is kept to detect displacement and the change of
  // visibility.
  const Registration old = state.registration;
  Registration& r = state.registration;
  r.seen = from;
  r.session = echo.session;
  r.online = true;
  StoreReported(r, m, now);
  if (state.displaced.present && SameEndpoint(state.displaced.endpoint, from) &&
      state.displaced.session == echo.session) {
    state.displaced.present = false;  // the pushed-out holder proved itself again
  }
  // Reaching here while the number was online means the endpoint or the session differs, since an
  // exact match takes the refresh path. The old holder is told who replaced it and is remembered.
  if (old.online) {
    state.displaced = Displaced{true, old.seen, old.session, now};
    SendDisplaced(Echo{sub.number, true, old.session}, old.seen, r);
    Log(ServiceLogLevel::kInfo, sub.number + " registered from " + EndpointText(from) + ", displacing " +
                             EndpointText(old.seen));
  } else {
    Log(ServiceLogLevel::kInfo, sub.number + " online at " + EndpointText(from));
  }
  if (store_.SetPresence(sub.number, r.status, hooks_.wallClock()) != kStoreOk) {
    Log(ServiceLogLevel::kInfo, "presence of " + sub.number + " not stored");
  }
  SendRegisterAccept(sub, echo, from);
  if (!Visible(old) && Visible(r)) PingWatchers(sub.number, now);
  // Delivery starts after the accept has been sent.
  StartDelivery(sub.number, state, now);
}

void RegistrationService::RefreshRegistration(const Subscriber& sub, State& state, const ParsedMessage& m,
                                              const Echo& echo, const Endpoint& from, uint32_t now) {
  Registration& r = state.registration;
  const bool wasVisible = Visible(r);
  const uint32_t oldStatus = r.status;
  StoreReported(r, m, now);
  // Presence is written only when the reported status changed.
  if (r.status != oldStatus && store_.SetPresence(sub.number, r.status, hooks_.wallClock()) != kStoreOk) {
    Log(ServiceLogLevel::kInfo, "presence of " + sub.number + " not stored");
  }
  SendRegisterAccept(sub, echo, from);
  Log(ServiceLogLevel::kDebug, sub.number + " refreshed from " + EndpointText(from));
  if (!wasVisible && Visible(r)) PingWatchers(sub.number, now);
}

bool RegistrationService::TakeDisplaced(State& state, const Endpoint& from, const Echo& echo, uint32_t now) {
  Displaced& d = state.displaced;
  // The memory is cleared even when too old, so a displaced holder is reminded once at most.
  if (!d.present || !SameEndpoint(d.endpoint, from) || d.session != echo.session) return false;
  // Told once: when its user goes online again, the next try may take over.
  d.present = false;
  return TickDiff(now, d.since) <= static_cast<int32_t>(options_.expiryMs);
}

void RegistrationService::SendDisplaced(const Echo& echo, const Endpoint& to, const Registration& current) {
  SignalMessage reply;
  BeginReply(reply, MSG_REGISTERREPLY, kResultRefused, kCauseDisplaced);
  if (!echo.user.empty()) reply.AddText(IE_USER, echo.user.c_str());
  if (echo.sessionPresent) reply.AddU32(IE_SESSION, echo.session);
  AddEndpointElement(reply, IE_PUBLICEP, current.seen);
  // The current holder's observed endpoint is always sent; the endpoint it reported is added only
  // when set.
  if (EndpointIsSet(current.reportedPublic)) AddEndpointElement(reply, IE_PRIVATEEP, current.reportedPublic);
  Send(to, reply);
}

void RegistrationService::SendRegisterAccept(const Subscriber& sub, const Echo& echo, const Endpoint& to) {
  SignalMessage reply;
  BeginReply(reply, MSG_REGISTERREPLY, kResultAccepted, 0);
  if (!echo.user.empty()) reply.AddText(IE_USER, echo.user.c_str());
  if (echo.sessionPresent) reply.AddU32(IE_SESSION, echo.session);
  reply.AddText(IE_ASSIGNED, sub.number.c_str());
  if (!sub.displayName.empty()) reply.AddText(IE_ALIAS, sub.displayName.c_str());
  reply.AddU32(IE_VERSION, options_.newestVersion);
  // This element carries the endpoint the request arrived from.
  AddEndpointElement(reply, IE_ALTEP, to);
  if (!options_.servers.empty()) reply.AddText(IE_SERVERS, options_.servers.c_str());
  Send(to, reply);
}

void RegistrationService::SendRegisterRefusal(const Echo& echo, const Endpoint& to, uint8_t cause) {
  SignalMessage reply;
  BeginReply(reply, MSG_REGISTERREPLY, kResultRefused, cause);
  if (!echo.user.empty()) reply.AddText(IE_USER, echo.user.c_str());
  if (echo.sessionPresent) reply.AddU32(IE_SESSION, echo.session);
  if (cause == kCauseRedirect) AddEndpointElement(reply, IE_PUBLICEP, options_.redirectTo);
  Send(to, reply);
}

// ---- Messages from registered subscribers ---------------------------------

RegistrationService::State* RegistrationService::RegisteredSender(const std::string& number, const Endpoint& from,
                                                                  uint32_t now) {
  auto it = states_.find(number);
  if (it == states_.end()) return nullptr;
  ExpireState(number, it->second, now);
  const Registration& r = it->second.registration;
  // Only an online registration seen from the same endpoint counts; the session is not compared.
  return r.online && SameEndpoint(r.seen, from) ? &it->second : nullptr;
}

void RegistrationService::HandleUnregister(const ParsedMessage& m, const Endpoint& from, uint32_t now) {
  const std::string number = m.texts[TEXT_USER];
  State* state = RegisteredSender(number, from, now);
  if (state == nullptr) {
    Log(ServiceLogLevel::kDebug, "sign-off for \"" + Printable(number) + "\" ignored from " + EndpointText(from));
    return;
  }
  GoOffline(number, *state, "signed off");
}

void RegistrationService::HandleForwarding(const ParsedMessage& m, const Endpoint& from, uint32_t now) {
  const std::string number = m.texts[TEXT_USER];
  if (RegisteredSender(number, from, now) == nullptr) {
    Log(ServiceLogLevel::kDebug, "forwarding for \"" + Printable(number) + "\" ignored from " + EndpointText(from));
    return;
  }
  Subscriber sub;
  if (store_.FindByNumber(number, &sub) != kStoreOk) return;
  const uint8_t mode = m.result[RESULT_MODE];
  const std::string called = m.texts[TEXT_CALLED];
  uint8_t cause = 0;
  // kForwardAsk changes nothing and only reports. Unconditional and offline forwarding need a
  // number; a failure sets the cause and leaves sub as stored, so the reply shows the unchanged
  // state.
  if (mode != kForwardAsk) {
    // Switching off keeps the last number, so the page can offer it again.
    const std::string target = (mode == kForwardOff && called.empty()) ? sub.forwardingNumber : called;
    const bool needsNumber = mode == kForwardUnconditional || mode == kForwardOffline;
    if ((needsNumber && called.empty()) || store_.SetForwarding(number, mode, target) != kStoreOk) {
      cause = kCauseForwardingRefused;
    } else {
      sub.forwardingMode = mode;
      sub.forwardingNumber = target;
    }
  }
  SignalMessage reply;
  reply.BeginMessage(kUdpMessageCapacity, MSG_FORWARDINGSTATE);
  reply.AddText(IE_CALLED, sub.forwardingNumber.c_str());
  reply.AddByte(IE_MODE, sub.forwardingMode);
  reply.AddByte2(IE_RESULT, cause == 0 ? kResultAccepted : kResultRefused, cause);
  Send(from, reply);
}

void RegistrationService::HandlePingReply(const ParsedMessage& m, const Endpoint& from) {
  Log(ServiceLogLevel::kDebug, Format("ping reply from %s: session %u, id %u, cause %u", EndpointText(from).c_str(),
                               m.session, m.id, m.result[RESULT_CAUSE]));
}

// ---- Presence --------------------------------------------------------------

void RegistrationService::ExpireState(const std::string& number, State& state, uint32_t now) {
  const Registration& r = state.registration;
  // Expiry is lazy: a registration goes offline once more than expiryMs passed since its last
  // register.
  if (r.online && TickDiff(now, r.lastRegister) > static_cast<int32_t>(options_.expiryMs)) {
    GoOffline(number, state, "registration expired");
  }
}

void RegistrationService::GoOffline(const std::string& number, State& state, const char* why) {
  state.registration.online = false;
  // Delivery stops as the number goes offline; the last reported status is written to the store
  // with the current time.
  StopDelivery(number, state);
  if (store_.SetPresence(number, state.registration.status, hooks_.wallClock()) != kStoreOk) {
    Log(ServiceLogLevel::kInfo, "presence of " + number + " not stored");
  }
  Log(ServiceLogLevel::kInfo, number + " offline: " + why);
}

void RegistrationService::StoreReported(Registration& r, const ParsedMessage& m, uint32_t now) {
  // Endpoints that were not reported are reset, so values from an earlier register do not linger.
  r.reportedPublic = EndpointIsSet(m.endpoint19) ? m.endpoint19 : Endpoint{};
  r.reportedAlt = EndpointIsSet(m.endpoint21) ? m.endpoint21 : Endpoint{};
  r.status = m.value43;
  r.clientVersion = m.version;
  r.lastRegister = now;
}

void RegistrationService::PingWatchers(const std::string& number, uint32_t now) {
  for (const std::string& watcher : watches_.WatchersOf(number)) {
    auto it = states_.find(watcher);
    if (it == states_.end()) continue;
    // Each watcher's registration is expired first, so pings go only to watchers still online,
    // each with a fresh id.
    ExpireState(watcher, it->second, now);
    const Registration& r = it->second.registration;
    if (!r.online) continue;
    SignalMessage ping;
    ping.BeginMessage(kUdpMessageCapacity, MSG_PING);
    ping.AddText(IE_CALLING, number.c_str());
    ping.AddU32(IE_SESSION, r.session);
    ping.AddU32(IE_MSGID, ++pingId_);
    Send(r.seen, ping);
    Log(ServiceLogLevel::kDebug, "told " + watcher + " that " + number + " is online");
  }
}

int RegistrationService::Watch(const std::string& watcherNumber, const std::string& watchedNumber) {
  return watches_.Watch(watcherNumber, watchedNumber);
}

bool RegistrationService::FindRegistration(const std::string& number, uint32_t now, Registration* out) {
  auto it = states_.find(number);
  if (it == states_.end()) return false;
  ExpireState(number, it->second, now);
  if (!it->second.registration.online) return false;
  *out = it->second.registration;
  return true;
}

int RegistrationService::ForwardingState(const std::string& number, uint8_t* mode, std::string* forwardTo) {
  Subscriber sub;
  const int found = store_.FindByNumber(number, &sub);
  // Any result other than kStoreOk is passed on, and the outputs are left untouched.
  if (found != kStoreOk) return found;
  *mode = sub.forwardingMode;
  *forwardTo = sub.forwardingNumber;
  return kStoreOk;
}

size_t RegistrationService::OnlineCount(uint32_t now) {
  size_t online = 0;
  for (auto& [number, state] : states_) {
    // Counting also expires stale registrations, which takes them offline with the usual side
    // effects.
    ExpireState(number, state, now);
    if (state.registration.online) ++online;
  }
  return online;
}

// ---- Output ----------------------------------------------------------------

void RegistrationService::Send(const Endpoint& to, const SignalMessage& message) {
  // While a fault mutes replies, only sends to the sender of the current datagram are dropped.
  if (dropRepliesToSender_ && SameEndpoint(to, currentSender_)) return;
  if (hooks_.send) hooks_.send(to, message.Data(), message.MessageLength());
}

void RegistrationService::Log(ServiceLogLevel level, const std::string& line) {
  if (hooks_.log) hooks_.log(level, line);
}
