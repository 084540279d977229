// Number lookups and presence queries: where a subscriber is, whether the
// service carries the set-up instead, and who of a list is online.

#include <set>

#include "engine/target_text.h"
#include "server/registration_service.h"
#include "server/service_util.h"

using namespace service_util;

namespace {

// Display names are not unique; this many candidates are weighed.
constexpr size_t kNameCandidates = 16;
constexpr uint32_t kMaxQueryPrefix = 999;
constexpr uint32_t kMaxLocalNumber = 9999999;
constexpr uint32_t kLocalMask = 0xFFFFFF;

bool ForwardsNow(uint8_t mode, bool online) {
  return mode == kForwardUnconditional || (mode == kForwardOffline && !online);
}

// The subscriber number a query entry stands for; prefix 0 means a 7-digit
// number without area prefix.
std::string QueriedNumber(uint32_t prefix, uint32_t local) {
  return prefix == 0 ? Format("%07u", local) : Format("%03u%07u", prefix, local);
}

}  // namespace

// ---- Lookup ----------------------------------------------------------------

void RegistrationService::HandleLookup(const ParsedMessage& m, const Endpoint& from, uint32_t now) {
  if (options_.redirect) {
    SendLookupRefusal(m, from, kCauseRedirect);
    return;
  }
  const std::string asker = m.texts[TEXT_USER];
  State* askerState = RegisteredSender(asker, from, now);
  if (askerState == nullptr) {
    Log(ServiceLogLevel::kDebug, "lookup for \"" + Printable(asker) + "\" ignored from " + EndpointText(from));
    return;
  }
  const bool byName = m.texts[TEXT_CALLED][0] == '\0';
  const std::string text = byName ? m.texts[TEXT_ALIAS] : m.texts[TEXT_CALLED];
  Callee callee = FindCallee(ParseLookupTarget(text, byName), now);
  if (callee.kind == Callee::Kind::kSubscriber) {
    Watch(asker, callee.subscriber.number);
    FollowForwarding(&callee, now);
  }
  if (callee.kind == Callee::Kind::kUnknown) {
    Log(ServiceLogLevel::kDebug, asker + " looked up \"" + Printable(text) + "\": unknown");
    SendLookupRefusal(m, from, kCauseUnknownNumber);
    return;
  }
  // A caller whose short message found no way to an online callee asks the
  // service to carry it; the service reaches its subscribers where they
  // registered.
  const bool carryShortMessage = callee.kind == Callee::Kind::kSubscriber && callee.online && m.flag40 != 0 &&
                                 m.bearer == kBearerShortMessage;
  SendLookupReply(m, from, callee, carryShortMessage);
  if (callee.kind == Callee::Kind::kGateway && m.session != 0) {
    // The client keeps only the digits of IE_CALLING for its set-up.
    gatewayLookups_.Add(asker + ":" + std::to_string(m.session), now, callee.gatewayNumber);
  }
  if (callee.kind == Callee::Kind::kSubscriber && callee.online && !carryShortMessage && m.value24 == 1 &&
      m.session != 0) {
    SendProbeRequest(callee.registration, askerState->registration, m.session);
  }
  Log(ServiceLogLevel::kDebug, asker + " looked up \"" + Printable(text) + "\"");
}

RegistrationService::Callee RegistrationService::FindCallee(const LookupTarget& target, uint32_t now) {
  Callee callee;
  switch (target.kind) {
    case TargetKind::kGateway:
      callee.kind = Callee::Kind::kGateway;
      callee.gatewayNumber = target.text;
      break;
    case TargetKind::kService:
      // The data service and the directory come later; a hook may name them.
      if (hooks_.serviceEndpoint && hooks_.serviceEndpoint(target.text, &callee.serviceEndpoint) &&
          EndpointIsSet(callee.serviceEndpoint)) {
        callee.kind = Callee::Kind::kService;
      } else if (EqualsIgnoringCase(target.text, kDirectoryServiceName) && EndpointIsSet(options_.directoryEndpoint)) {
        callee.kind = Callee::Kind::kService;
        callee.serviceEndpoint = options_.directoryEndpoint;
      } else if (target.text == kDataServiceName && EndpointIsSet(options_.dataServiceEndpoint)) {
        callee.kind = Callee::Kind::kService;
        callee.serviceEndpoint = options_.dataServiceEndpoint;
      }
      // Clients take the data service from an answer marked as reached
      // through the service.
      callee.viaService = callee.kind == Callee::Kind::kService && target.text == kDataServiceName;
      break;
    case TargetKind::kNumber:
    case TargetKind::kName:
      if (FindSubscriber(target, now, &callee.subscriber)) {
        callee.kind = Callee::Kind::kSubscriber;
        callee.online = FindRegistration(callee.subscriber.number, now, &callee.registration);
      }
      break;
    case TargetKind::kNone:
      break;
  }
  return callee;
}

// By number, or by display name: of several subscribers with that name the
// first online one, else the oldest account.
bool RegistrationService::FindSubscriber(const LookupTarget& target, uint32_t now, Subscriber* out) {
  if (target.kind == TargetKind::kNumber) return store_.FindByNumber(target.text, out) == kStoreOk;
  if (target.kind != TargetKind::kName) return false;
  std::vector<Subscriber> named;
  if (store_.FindByDisplayName(target.text, kNameCandidates, &named) <= 0) return false;
  for (const Subscriber& s : named) {
    Registration r;
    if (FindRegistration(s.number, now, &r)) {
      *out = s;
      return true;
    }
  }
  *out = named.front();
  return true;
}

// Forwarding "always" or "when offline" answers with the forward-to party.
// The chain stops at a loop, at a forward-to number nobody has, and after
// kMaxForwardingHops.
void RegistrationService::FollowForwarding(Callee* callee, uint32_t now) {
  std::set<std::string> visited = {callee->subscriber.number};
  for (int hop = 0; hop < kMaxForwardingHops && callee->kind == Callee::Kind::kSubscriber; ++hop) {
    const Subscriber& current = callee->subscriber;
    if (!ForwardsNow(current.forwardingMode, callee->online) || current.forwardingNumber.empty()) return;
    const LookupTarget next = ParseLookupTarget(current.forwardingNumber, false);
    Callee forwarded = FindCallee(next, now);
    if (forwarded.kind == Callee::Kind::kGateway) {
      *callee = forwarded;
      return;
    }
    if (forwarded.kind != Callee::Kind::kSubscriber || !visited.insert(forwarded.subscriber.number).second) return;
    Log(ServiceLogLevel::kDebug, current.number + " forwards to " + forwarded.subscriber.number);
    *callee = forwarded;
  }
}

void RegistrationService::SendLookupReply(const ParsedMessage& m, const Endpoint& to, const Callee& callee,
                                          bool viaService) {
  SignalMessage reply;
  BeginReply(reply, MSG_LOOKUPREPLY, kResultAccepted, 0);
  switch (callee.kind) {
    case Callee::Kind::kSubscriber: {
      const Subscriber& s = callee.subscriber;
      if (callee.online && !viaService) {
        const Registration& r = callee.registration;
        AddEndpointElement(reply, IE_PUBLICEP, r.seen);
        if (EndpointIsSet(r.reportedPublic)) AddEndpointElement(reply, IE_PRIVATEEP, r.reportedPublic);
        if (EndpointIsSet(r.reportedAlt)) AddEndpointElement(reply, IE_ALTEP, r.reportedAlt);
      } else {
        AddEndpointElement(reply, IE_PUBLICEP, Endpoint{});  // no address: the set-up goes to the service
      }
      if (!s.displayName.empty()) reply.AddText(IE_ALIAS, s.displayName.c_str());
      reply.AddText(IE_CALLING, s.number.c_str());
      break;
    }
    case Callee::Kind::kGateway:
      // Without a known own address the client sends to the service it
      // asked, which is the same place.
      if (ownEndpoint_.sin_addr.s_addr != 0 && EndpointIsSet(ownEndpoint_)) {
        AddEndpointElement(reply, IE_PUBLICEP, ownEndpoint_);
        reply.AddByte(IE_GATEWAY, 1);
      } else {
        AddEndpointElement(reply, IE_PUBLICEP, Endpoint{});
      }
      reply.AddText(IE_CALLING, callee.gatewayNumber.c_str());
      break;
    case Callee::Kind::kService:
      AddEndpointElement(reply, IE_PUBLICEP, callee.serviceEndpoint);
      if (callee.viaService) reply.AddByte(IE_GATEWAY, 1);
      break;
    case Callee::Kind::kUnknown:
      break;
  }
  if (m.sessionPresent) reply.AddU32(IE_SESSION, m.session);
  Send(to, reply);
}

void RegistrationService::SendLookupRefusal(const ParsedMessage& m, const Endpoint& to, uint8_t cause) {
  SignalMessage reply;
  BeginReply(reply, MSG_LOOKUPREPLY, kResultRefused, cause);
  if (cause == kCauseRedirect) AddEndpointElement(reply, IE_PUBLICEP, options_.redirectTo);
  if (m.sessionPresent) reply.AddU32(IE_SESSION, m.session);
  Send(to, reply);
}

// The callee sends a probe to the caller's translated endpoint, which opens
// its address translator for the caller's set-up.
void RegistrationService::SendProbeRequest(const Registration& callee, const Registration& caller, uint32_t session) {
  SignalMessage request;
  request.BeginMessage(kUdpMessageCapacity, MSG_PROBEREQUEST);
  AddEndpointElement(request, IE_PUBLICEP, caller.seen);
  request.AddU32(IE_SESSION, session);
  Send(callee.seen, request);
}

// ---- Presence query --------------------------------------------------------

void RegistrationService::HandleQuery(const ParsedMessage& m, const Endpoint& from, uint32_t now) {
  if (options_.redirect) {
    SendQueryRefusal(m, from, kCauseRedirect);
    return;
  }
  const std::string asker = m.texts[TEXT_USER];
  if (RegisteredSender(asker, from, now) == nullptr) {
    Log(ServiceLogLevel::kDebug, "query for \"" + Printable(asker) + "\" ignored from " + EndpointText(from));
    return;
  }
  const uint32_t count = m.list == nullptr ? 0 : m.listCount;
  if (count > kMaxQueryEntries) {
    Log(ServiceLogLevel::kDebug, Format("query of %u entries from %s ignored", count, asker.c_str()));
    return;
  }
  uint32_t values[kMaxQueryEntries];
  for (uint32_t i = 0; i < count; ++i) {
    values[i] = PresenceOf(asker, m.requestId, ListValue(m, static_cast<int>(i)), now);
  }
  SignalMessage reply;
  reply.BeginMessage(kUdpMessageCapacity, MSG_QUERYREPLY);
  reply.AddU32(IE_REQUEST, m.requestId);
  if (m.idPresent) reply.AddU32(IE_MSGID, m.id);
  reply.AddU32List(values, count);
  Send(from, reply);
}

// One answer value: the local number in the low 24 bits, the presence in the
// top 8.
uint32_t RegistrationService::PresenceOf(const std::string& asker, uint32_t prefix, uint32_t local, uint32_t now) {
  const uint32_t offline = (local & kLocalMask) | (kPresenceOffline << 24);
  if (prefix > kMaxQueryPrefix || local > kMaxLocalNumber) return offline;
  const std::string number = QueriedNumber(prefix, local);
  Subscriber sub;
  if (store_.FindByNumber(number, &sub) != kStoreOk) return offline;
  Watch(asker, number);
  Registration r;
  if (!FindRegistration(number, now, &r)) return offline;
  return local | ((r.status == 0 ? kPresenceOnline : kPresenceOnlineWithStatus) << 24);
}

void RegistrationService::SendQueryRefusal(const ParsedMessage& m, const Endpoint& to, uint8_t cause) {
  SignalMessage reply;
  BeginReply(reply, MSG_QUERYREPLY, kResultRefused, cause);
  reply.AddU32(IE_REQUEST, m.requestId);
  if (m.idPresent) reply.AddU32(IE_MSGID, m.id);
  if (cause == kCauseRedirect) AddEndpointElement(reply, IE_PUBLICEP, options_.redirectTo);
  Send(to, reply);
}
