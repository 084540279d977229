// Set-ups a subscriber sends to the service because the callee is offline
// or is a telephone number: challenged first, then short messages are
// stored (for the subscriber's next registration, or in the gateway outbox)
// and every other bearer is refused.

#include "engine/aes_block.h"
#include "server/registration_service.h"
#include "server/service_util.h"

using namespace service_util;

namespace {

std::string RelayAccount(const std::string& number, uint32_t session) {
  return "relay:" + number + ":" + std::to_string(session);
}

std::string StoredKey(const std::string& sender, uint32_t msgid) { return sender + ":" + std::to_string(msgid); }

}  // namespace

void RegistrationService::HandleRelayedSetup(const ParsedMessage& m, const Endpoint& from, uint32_t now) {
  const std::string user = m.texts[TEXT_USER];
  Subscriber sender;
  if (RegisteredSender(user, from, now) == nullptr || store_.FindByNumber(user, &sender) != kStoreOk ||
      !sender.hasSessionKey) {
    Log(ServiceLogLevel::kDebug, "set-up for \"" + Printable(user) + "\" ignored from " + EndpointText(from));
    return;
  }
  const std::string account = RelayAccount(sender.number, m.session);
  if (m.auth == nullptr) {
    ChallengeRelay(m, from, account, now);
    return;
  }
  switch (CheckRelayAnswer(sender, m, from, account, now)) {
    case RelayProof::kNoChallenge:
      ChallengeRelay(m, from, account, now);  // an answer to a challenge that is gone: ask again
      return;
    case RelayProof::kWrong:
      Log(ServiceLogLevel::kInfo, "relayed set-up refused: wrong answer for " + sender.number);
      SendSetupReply(m, from, kResultRefused, kCauseChallenge, nullptr);
      return;
    case RelayProof::kProven:
      CarryRelayedSetup(sender, m, from, now);
      return;
  }
}

// A sender that repeats its set-up before answering gets the same challenge.
void RegistrationService::ChallengeRelay(const ParsedMessage& m, const Endpoint& from, const std::string& account,
                                         uint32_t now) {
  uint8_t challenge[kAesBlock];
  if (!challenges_.Issue(from, account, now, hooks_.random, challenge)) {
    Log(ServiceLogLevel::kInfo, "relayed set-up dropped: no random bytes");
    return;
  }
  SendSetupReply(m, from, kResultRefused, kCauseChallenge, challenge);
}

// The client sends its answered set-up up to five times; once a challenge
// has been answered rightly, repeats of that same answer count too, so a
// lost reply does not turn into a refusal.
RegistrationService::RelayProof RegistrationService::CheckRelayAnswer(const Subscriber& sender,
                                                                      const ParsedMessage& m, const Endpoint& from,
                                                                      const std::string& account, uint32_t now) {
  uint8_t challenge[kAesBlock];
  uint8_t expected[kAesBlock];
  if (challenges_.Take(from, account, now, challenge)) {
    if (!AesEncryptBlock(sender.sessionKey, challenge, expected) || !SameBlock(expected, m.auth)) {
      return RelayProof::kWrong;
    }
    provenRelays_.Remember(from, account, now, expected);
    return RelayProof::kProven;
  }
  if (!provenRelays_.Find(from, account, now, expected)) return RelayProof::kNoChallenge;
  return SameBlock(expected, m.auth) ? RelayProof::kProven : RelayProof::kWrong;
}

void RegistrationService::CarryRelayedSetup(const Subscriber& sender, const ParsedMessage& m, const Endpoint& from,
                                            uint32_t now) {
  const bool shortMessage = m.bearer == kBearerShortMessage;
  const Callee callee = FindCallee(RelayTarget(sender, m, now), now);
  uint8_t cause = 0;
  if (callee.kind == Callee::Kind::kGateway) {
    cause = shortMessage ? StoreShortMessage(MessageBox::kGateway, sender, callee.gatewayNumber, m, now)
                         : kCauseNotOnline;
  } else if (callee.kind != Callee::Kind::kSubscriber) {
    cause = kCauseUnknownNumber;
  } else if (!shortMessage) {
    cause = kCauseNotOnline;  // only short messages wait for their callee
  } else {
    cause = StoreShortMessage(MessageBox::kSubscribers, sender, callee.subscriber.number, m, now);
  }
  if (cause != 0) {
    Log(ServiceLogLevel::kDebug, Format("relayed set-up from %s (bearer %u) refused with cause %u",
                                        sender.number.c_str(), static_cast<unsigned>(m.bearer), static_cast<unsigned>(cause)));
    SendSetupReply(m, from, kResultRefused, cause, nullptr);
    return;
  }
  SendSetupReply(m, from, kResultAccepted, 0, nullptr);
  if (callee.kind != Callee::Kind::kSubscriber) return;
  // A recipient that is online (it came back, or its direct path failed)
  // gets the message now.
  auto it = states_.find(callee.subscriber.number);
  if (it == states_.end()) return;
  State& state = it->second;
  ExpireState(callee.subscriber.number, state, now);
  if (state.registration.online && !state.delivery.active && !state.delivery.gaveUp) {
    DeliverNext(callee.subscriber.number, state, now);
  }
}

// The client writes the number of a found party without its "+", so a set-up
// after a lookup the gateway answered names the telephone number by its
// digits alone.
LookupTarget RegistrationService::RelayTarget(const Subscriber& sender, const ParsedMessage& m, uint32_t now) {
  const LookupTarget target = ParseLookupTarget(m.texts[TEXT_CALLED], false);
  std::string gatewayNumber;
  if (target.kind != TargetKind::kNumber ||
      !gatewayLookups_.Find(sender.number + ":" + std::to_string(m.session), now, &gatewayNumber)) {
    return target;
  }
  std::string digits;
  for (char c : gatewayNumber) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits == target.text ? LookupTarget{TargetKind::kGateway, gatewayNumber} : target;
}

uint8_t RegistrationService::StoreShortMessage(MessageBox box, const Subscriber& sender, const std::string& to,
                                               const ParsedMessage& m, uint32_t now) {
  const std::string key = StoredKey(sender.number, m.id);
  if (m.idPresent && storedIds_.Contains(key, now)) return 0;  // a repeat: answered again, stored once
  StoredMessage message;
  // The sender is who passed the challenge, whatever IE_CALLING says.
  message.fromNumber = sender.number;
  message.fromName = !sender.displayName.empty() ? sender.displayName : std::string(m.texts[TEXT_NAME]);
  message.toNumber = to;
  message.msgid = m.id;
  message.text = m.texts[TEXT_MESSAGE];
  message.codePage = m.codePage;
  message.missedTime = m.missedTime;
  message.missedCount = m.missedCount;
  message.missedBearer = m.missedBearer;
  message.created = hooks_.wallClock();
  const int rc = messages_.Add(box, &message);
  if (rc == kStoreFull) {
    Log(ServiceLogLevel::kInfo, "short message from " + sender.number + " refused: storage for " + to + " full");
    return kCauseStorageExceeded;
  }
  if (rc != kStoreOk) {
    Log(ServiceLogLevel::kInfo, "short message from " + sender.number + " not stored: the store failed");
    return kCauseServerError;
  }
  if (m.idPresent) storedIds_.Add(key, now);
  Log(ServiceLogLevel::kInfo,
      Format("short message %u from %s for %s stored as %lld%s", m.id, sender.number.c_str(), to.c_str(),
             static_cast<long long>(message.id), box == MessageBox::kGateway ? " in the gateway outbox" : ""));
  return 0;
}

void RegistrationService::SendSetupReply(const ParsedMessage& m, const Endpoint& to, uint8_t resultClass,
                                         uint8_t cause, const uint8_t* challenge) {
  SignalMessage reply;
  BeginReply(reply, MSG_SETUPREPLY, resultClass, cause);
  if (m.bearer != kBearerAbsent) reply.AddByte(IE_BEARER, m.bearer);
  if (m.sessionPresent) reply.AddU32(IE_SESSION, m.session);
  if (m.idPresent) reply.AddU32(IE_MSGID, m.id);
  if (challenge != nullptr) reply.AddBytes(IE_AUTH, challenge, kAesBlock);
  Send(to, reply);
}
