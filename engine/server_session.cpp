/*
 * Runs the client's registration with the server and handles the server's messages. The engine's
 * timer asks MsUntilDue when to call RunPeriodic next. RunPeriodic turns passed reply deadlines
 * into a server loss and, through SendRegistration, sends a full registration each cycle or a
 * quick retry. Replies arrive through HandleDatagram at HandleRegisterReply, which branches to
 * Accepted or to Refused, which also answers authentication challenges. Every field is guarded by
 * mutex_, and datagrams are sent and events posted only after the lock is released.
 */
#include "engine/server_session.h"

#include <arpa/inet.h>

#include <cstring>
#include <iterator>

#include "engine/data_service.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_address.h"
#include "platform/sync.h"

namespace {

constexpr int kPauseBetweenServersMs = 30;

// Truncates to `limit` bytes.
std::string Cut(const std::string& text, size_t limit) { return text.size() > limit ? text.substr(0, limit) : text; }

}  // namespace

// Reads the real interface list unless SetAddressSource replaces it.
ServerSession::ServerSession(tPhone& phone) : phone_(phone), addressSource_(MachineAddresses) {}

// --- configuration -------------------------------------------------------------

void ServerSession::SetOwnNumber(const std::string& number) {
  std::lock_guard<std::mutex> lock(mutex_);
  ownNumber_ = Cut(number, kMaxOwnNumber);
  // usernum_ is seeded from the own number only while empty. A number assigned by the server in
  // Accepted overwrites it later.
  if (usernum_.empty()) usernum_ = Cut(number, kMaxUserNumber);
}

void ServerSession::SetUserName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Limited by kMaxUserNumber; the name has no limit of its own.
  userName_ = Cut(name, kMaxUserNumber);
}

void ServerSession::SetServers(const std::string& servers) {
  std::lock_guard<std::mutex> lock(mutex_);
  servers_ = Cut(servers, kMaxServers);
}

void ServerSession::SetAuthKey(const uint8_t key[kAesBlock]) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::memcpy(authKey_, key, kAesBlock);
}

void ServerSession::CopyAuthKey(uint8_t key[kAesBlock]) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::memcpy(key, authKey_, kAesBlock);
}

// --- state ---------------------------------------------------------------------

bool ServerSession::registering() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registering_;
}
bool ServerSession::loggedOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loggedOn_;
}
std::string ServerSession::ownNumber() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ownNumber_;
}
std::string ServerSession::usernum() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return usernum_;
}
std::string ServerSession::userName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return userName_;
}
std::string ServerSession::servers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return servers_;
}
uint32_t ServerSession::newestVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return newestVersion_;
}
Endpoint ServerSession::seenEndpoint() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seenEndpoint_;
}
uint32_t ServerSession::localAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return localAddress_;
}
uint16_t ServerSession::probePort() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return probePort_;
}
ForwardingState ServerSession::forwarding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return forwarding_;
}
std::pair<Endpoint, Endpoint> ServerSession::disconnection() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {disconnectedBy_, disconnectedFrom_};
}

// --- operations ----------------------------------------------------------------

void ServerSession::GoOnline() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Marks a registration due and clears the quick-retry state, so the first reply is awaited
  // afresh. MsUntilDue then reports 0, and the woken timer sends at once.
  registering_ = true;
  registerDue_ = true;
  answered_ = false;
  quickRetries_ = 0;
  phone_.WakeTimer();
  phone_.dataService().FetchVoiceMessagesOnline();
}

void ServerSession::RegisterNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  registerDue_ = true;
  phone_.WakeTimer();
}

void ServerSession::ServerLost() {
  std::lock_guard<std::mutex> lock(mutex_);
  ServerLostLocked(phone_.Now());
}

void ServerSession::ServerLostLocked(uint32_t now) {
  // When not logged on and the last registration is less than 10 s old, no registration is forced;
  // the cycle and any quick retries take over.
  if (loggedOn_ || TickDiff(now, lastRegister_) > 10000) registerDue_ = true;
  phone_.SetServerEndpoint(std::nullopt);
  loggedOn_ = false;
  phone_.WakeTimer();
}

void ServerSession::Unregister() {
  SignalMessage message;
  std::optional<Endpoint> server;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clearing registering_ first makes a second call a no-op and stops the timer from registering
    // again.
    if (!registering_) return;
    registering_ = false;
    server = phone_.serverEndpoint();
    message.BeginMessage(kUdpMessageCapacity, MSG_UNREGISTER);
    message.AddEndpoint(IE_PUBLICEP, htonl(localAddress_), htons(phone_.port()));
    if (phone_.settings.forcePort) message.AddEndpoint(IE_ALTEP, 0, htons(phone_.port()));
    message.AddText(IE_USER, ownNumber_.c_str());
  }
  // Sent only to a server that has accepted us, and only after the lock is released.
  if (server) phone_.DirectSend(message.data, static_cast<int>(message.MessageLength()), *server);
}

// --- registration timer ------------------------------------------------------------

// The earliest of: the reply deadline, the next registration, the next
// quick retry before the first reply.
int32_t ServerSession::MsUntilDue(uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t due = kNothingDue;
  if (replyPending_) due = std::min(due, TickDiff(replyDeadline_, now));
  if (registering_) {
    // A due registration makes the timer fire immediately.
    if (registerDue_) return 0;
    // The +1 matches RunPeriodic's strict "> kRegisterIntervalMs" test, so the timer does not wake
    // one tick before a registration is actually due.
    due = std::min(due, TickDiff(lastRegister_ + kRegisterIntervalMs + 1, now));
    if (!answered_ && quickRetries_ < static_cast<int>(std::size(kQuickRetryMs))) {
      // Measured from lastSend_, which every send moves, including quick retries and a challenge
      // answer.
      due = std::min(due, TickDiff(lastSend_ + kQuickRetryMs[quickRetries_], now));
    }
  }
  // A time already passed is reported as 0, never as a negative wait.
  return std::max(due, 0);
}

void ServerSession::RunPeriodic(uint32_t now) {
  bool lost = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (replyPending_ && TickReached(now, replyDeadline_)) {
      replyPending_ = false;
      // Two reply deadlines passing in a row mean the server is lost. HandleRegisterReply resets
      // the count on any matching reply.
      if (++missedReplies_ == 2) {
        missedReplies_ = 0;
        ServerLostLocked(now);
        lost = true;
      }
    }
  }
  if (lost) phone_.events().Post(EV_SERVERSTATUS, kServerStatusMissedReplies);

  bool due;
  bool quick = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A quick retry is considered only when no full registration is due, so one tick never sends
    // both.
    due = registering_ && (registerDue_ || TickDiff(now, lastRegister_) > static_cast<int32_t>(kRegisterIntervalMs));
    if (!due && registering_ && !answered_ && quickRetries_ < static_cast<int>(std::size(kQuickRetryMs)) &&
        TickDiff(now, lastSend_) >= static_cast<int32_t>(kQuickRetryMs[quickRetries_])) {
      quick = true;
      ++quickRetries_;
    }
  }
  // Sends outside the lock, because SendRegistration takes mutex_ itself and may sleep between
  // servers.
  if (due || quick) SendRegistration(now, quick);
}

// The caller must hold mutex_, because this reads localAddress_ and ownNumber_; both callers do.
void ServerSession::BuildRegister(SignalMessage* message, const uint8_t* auth) {
  message->BeginMessage(kUdpMessageCapacity, MSG_REGISTER);
  message->AddU32(IE_VERSION, phone_.version);
  message->AddU32(IE_VALUE43, static_cast<uint32_t>(phone_.settings.userStatus));
  if (localAddress_ != 0) message->AddEndpoint(IE_PUBLICEP, htonl(localAddress_), htons(phone_.port()));
  if (phone_.settings.forcePort) message->AddEndpoint(IE_ALTEP, 0, htons(phone_.port()));
  message->AddText(IE_USER, ownNumber_.c_str());
  message->AddU32(IE_SESSION, phone_.sessionRandom());
  // `auth` is the encrypted challenge from Refused, and null for a plain registration.
  if (auth != nullptr) message->AddBytes(IE_AUTH, auth, kAesBlock);
}

void ServerSession::SendRegistration(uint32_t now, bool quickRetry) {
  // Which of the machine's addresses to report; remembered as the setting too.
  Endpoint configured{};
  // The address is chosen before taking the lock, since addressSource_ may read the interface
  // list.
  const bool haveConfigured = ParseEndpoint(phone_.settings.ipAddress.get().c_str(), 0, &configured);
  const uint32_t chosen = ChooseLocalAddress(addressSource_(), phone_.settings.autoIPAddress != 0,
                                             haveConfigured ? ntohl(configured.sin_addr.s_addr) : 0);

  SignalMessage message;
  std::string servers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    localAddress_ = chosen;
    lastSend_ = now;
    // A quick retry moves only lastSend_. The cycle start, the reply deadline and the pending flag
    // stay as the last full registration set them.
    if (!quickRetry) {
      lastRegister_ = now;
      registerDue_ = false;
      replyDeadline_ = now + kReplyTimeoutMs;
      replyPending_ = true;
    }
    BuildRegister(&message, nullptr);
    servers = servers_;
  }
  if (chosen != 0) {
    char text[INET_ADDRSTRLEN] = {};
    const in_addr a{htonl(chosen)};
    inet_ntop(AF_INET, &a, text, sizeof text);
    // The chosen address is stored back as text, so the next call's ParseEndpoint reads it as the
    // configured address.
    phone_.settings.ipAddress = text;
  }

  const int length = static_cast<int>(message.MessageLength());
  // Once a server has accepted us, only that server gets registrations. Otherwise each resolved
  // entry is tried in list order, 30 ms apart, and the walk is abandoned when the phone is
  // stopping.
  if (const std::optional<Endpoint> server = phone_.serverEndpoint()) {
    phone_.DirectSend(message.data, length, *server);
    return;
  }
  for (const Endpoint& entry : ResolveServerList(servers)) {
    if (phone_.stopping()) return;
    phone_.DirectSend(message.data, length, entry);
    SleepMs(kPauseBetweenServersMs);
  }
}

// --- server messages ---------------------------------------------------------------

void ServerSession::HandleDatagram(Datagram& datagram) {
  // Of error datagrams, only unreachable ones lead to any action.
  if (datagram.IsError()) {
    if (datagram.IsUnreachable()) HandleUnreachable();
    return;
  }
  ParsedMessage parsed;
  ParseMessage(datagram.data, static_cast<uint32_t>(datagram.length), &parsed);
  switch (datagram.type()) {
    // Register replies are not filtered by sender here; HandleRegisterReply checks the user and
    // the session value instead.
    case MSG_REGISTERREPLY:
      HandleRegisterReply(datagram, parsed);
      return;
    case MSG_PROBEREQUEST:
      if (FromKnownServer(datagram.from)) HandleProbeRequest(parsed);
      return;
    case MSG_PING:
      if (FromKnownServer(datagram.from)) HandlePing(datagram, parsed);
      return;
    case MSG_FORWARDINGSTATE:
      if (FromKnownServer(datagram.from)) HandleForwardingState(parsed);
      return;
    default:
      // Every other message type goes to the lookup handler, when one is set.
      if (lookupHandler_) lookupHandler_->HandleParsed(datagram, parsed);
      return;
  }
}

// Until a server has accepted us, everything reaches these checks; requests
// that make the client act (send probes, answer pings) are honoured only from
// a server of the list.
bool ServerSession::FromKnownServer(const Endpoint& sender) {
  if (const std::optional<Endpoint> server = phone_.serverEndpoint()) return SameEndpoint(*server, sender);
  // With no server known, the list is resolved again on each call, which can involve name lookups.
  for (const Endpoint& entry : ResolveServerList(servers())) {
    if (SameEndpoint(entry, sender)) return true;
  }
  return false;
}

void ServerSession::HandleUnreachable() {
  ServerLost();
  phone_.events().Post(EV_SERVERSTATUS, kServerStatusUnreachable);
  if (unreachableListener_) unreachableListener_();
}

void ServerSession::HandleRegisterReply(const Datagram& datagram, const ParsedMessage& parsed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const char* user = parsed.texts[TEXT_USER];
    // A reply naming a different user, or carrying a different session value, is dropped without
    // touching any state.
    if (user[0] != '\0' && ownNumber_ != user) return;
    if (parsed.session != phone_.sessionRandom()) return;
    replyPending_ = false;
    missedReplies_ = 0;
    // A challenge clears the reply deadline and the missed-reply count like any reply. It leaves
    // answered_ false, though, so quick retries keep running.
    const bool challenge = parsed.result[0] != 1 && parsed.result[1] == 10 && parsed.auth != nullptr;
    if (!challenge) answered_ = true;
  }
  const char* servers = parsed.texts[TEXT_SERVERS];
  // SetServers and servers() lock mutex_ themselves, so this must stay outside the locked block
  // above; a std::mutex cannot be locked twice by one thread.
  if (servers[0] != '\0' && servers != this->servers()) {
    SetServers(servers);
    phone_.events().Post(EV_SERVERLIST, 0);
  }
  if (parsed.result[0] == 1) {
    Accepted(datagram, parsed);
  } else {
    Refused(datagram, parsed, parsed.result[1]);
  }
}

void ServerSession::Accepted(const Datagram& datagram, const ParsedMessage& parsed) {
  // The sender becomes the only registration target and the one sender FromKnownServer accepts.
  phone_.SetServerEndpoint(datagram.from);
  bool newer = false, justLoggedOn = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string assigned = parsed.texts[TEXT_ASSIGNED];
    if (!assigned.empty()) {
      // The assigned number is normalized and then cut to kMaxUserNumber characters.
      usernum_ = Cut(NormalizeAssigned(assigned), kMaxUserNumber);
      phone_.log().Line("Usernumber received: \"%s\", copied to usernum=\"%s\"\n", assigned.c_str(), usernum_.c_str());
    } else {
      phone_.log().Line("Usernum=\"%s\"\n", usernum_.c_str());
    }
    if (parsed.texts[TEXT_ALIAS][0] != '\0') userName_ = parsed.texts[TEXT_ALIAS];
    newestVersion_ = parsed.version;
    // Both events are posted after the lock is released. The logged-on event is posted only on the
    // change from logged off.
    newer = newestVersion_ > phone_.version;
    seenEndpoint_ = parsed.endpoint21;
    if (!loggedOn_) {
      loggedOn_ = true;
      justLoggedOn = true;
      phone_.log().Line("Logged on\n");
    }
  }
  if (newer) phone_.events().Post(EV_SERVERSTATUS, kServerStatusNewerVersion);
  if (justLoggedOn) phone_.events().Post(EV_SERVERSTATUS, kServerStatusLoggedOn);
}

void ServerSession::Refused(const Datagram& datagram, const ParsedMessage& parsed, uint8_t cause) {
  const uint32_t now = phone_.Now();
  int statusToPost = -1;
  SignalMessage answer;
  bool answerChallenge = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only cause 9 records the two endpoints. Any other cause clears them, so disconnection()
    // always reflects the latest refusal.
    if (cause == 9) {
      disconnectedBy_ = parsed.endpoint19;
      disconnectedFrom_ = parsed.endpoint20;
      phone_.log().Line("Disconnected from server by %s:%d (%s:%d)", AddressText(disconnectedBy_).c_str(),
                        EndpointPort(disconnectedBy_), AddressText(disconnectedFrom_).c_str(),
                        EndpointPort(disconnectedFrom_));
    } else {
      disconnectedBy_ = Endpoint{};
      disconnectedFrom_ = Endpoint{};
    }

    const std::optional<Endpoint> server = phone_.serverEndpoint();
    if (cause == 17) {
      // From our accepted server, cause 17 counts as a server loss and is posted. From another
      // sender while a server is known, nothing else changes.
      if (server && SameEndpoint(*server, datagram.from)) {
        ServerLostLocked(now);
        statusToPost = 17;
      } else if (!server) {
        // With no server known, lastRegister_ is back-dated so the next cycle comes
        // kRedirectRetryMs later. For example, now = 50000 gives lastRegister_ = 38000, and
        // RunPeriodic registers once more than 24000 ms have passed since then, after 62000.
        lastRegister_ = now - (kRegisterIntervalMs - kRedirectRetryMs);
        registerDue_ = false;
        loggedOn_ = false;
      }
    } else if (cause == 10 && parsed.auth != nullptr) {
      uint8_t response[kAesBlock];
      // Encrypts the server's challenge block with authKey_. If encryption fails, nothing changes
      // and the existing reply deadline and cycle continue.
      if (AesEncryptBlock(authKey_, parsed.auth, response)) {
        lastRegister_ = now;
        registerDue_ = false;
        BuildRegister(&answer, response);
        // The answer gets its own reply deadline, like a full registration.
        replyDeadline_ = lastRegister_ + kReplyTimeoutMs;
        replyPending_ = true;
        lastSend_ = now;  // a quick retry waits from the answer
        answerChallenge = true;
        phone_.WakeTimer();  // a reply deadline sooner than the next registration
      }
    } else {
      // Any other cause, including cause 10 without challenge data, stops registering until
      // GoOnline is called again.
      registering_ = false;
      loggedOn_ = false;
      statusToPost = cause;
    }
  }
  // The answer goes back to the server that sent the challenge, not to the list.
  if (answerChallenge) phone_.DirectSend(answer.data, static_cast<int>(answer.MessageLength()), datagram.from);
  if (statusToPost >= 0) phone_.events().Post(EV_SERVERSTATUS, statusToPost);
}

void ServerSession::HandleProbeRequest(const ParsedMessage& parsed) {
  const Endpoint target = parsed.endpoint19;
  // Without a target, no probe is sent and probePort_ keeps its previous value.
  if (!EndpointIsSet(target)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    probePort_ = EndpointPort(target);
  }
  SignalMessage probe;
  probe.BeginMessage(kUdpMessageCapacity, MSG_PROBE);
  probe.AddU32(IE_SESSION, parsed.session);
  // The probe echoes the request's session value.
  phone_.SendMessage(target, probe);
}

void ServerSession::HandlePing(const Datagram& datagram, const ParsedMessage& parsed) {
  SignalMessage reply;
  reply.BeginMessage(kUdpMessageCapacity, MSG_PINGREPLY);
  reply.AddU32(IE_SESSION, parsed.session);
  reply.AddU32(IE_MSGID, parsed.id);
  EngineEvent query{EV_PINGQUERY, 0, parsed.texts[TEXT_CALLING], true};
  // Send waits for the application's answer to the query, and a nonzero answer adds cause 11 to
  // the reply.
  if (phone_.events().Send(query) != 0) reply.AddByte(IE_CAUSE, 11);
  // The reply goes to endpoint19 when the ping carries one, and otherwise to the sender.
  const Endpoint to = EndpointIsSet(parsed.endpoint19) ? parsed.endpoint19 : datagram.from;
  phone_.DirectSend(reply.data, static_cast<int>(reply.MessageLength()), to);
}

void ServerSession::HandleForwardingState(const ParsedMessage& parsed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The forwarding number is cut to 31 characters.
    forwarding_.number = Cut(parsed.texts[TEXT_CALLED], 31);
    forwarding_.status = parsed.result[1];
    forwarding_.mode = parsed.result[2];
  }
  phone_.events().Post(EV_FORWARDINGSTATE, 0);
}
