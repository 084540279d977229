// Call control, the side that receives: set-ups, replies, confirmations,
// releases, probes, and the acceptance of an incoming call.

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "data/call_log.h"
#include "engine/call_control.h"
#include "engine/call_setup_record.h"
#include "engine/events.h"
#include "engine/forwarding.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/sync.h"

using namespace call_detail;

// --- received messages ---------------------------------------------------------------

void CallControl::HandleDatagram(Datagram& d) {
  // Dispatch runs in a fixed order: keep-alives and size probes are handled before any parsing,
  // raw data (type below 0x80) goes straight to the session handlers, and element messages are
  // parsed once and routed by type, with anything left over offered to the session handlers.
  const uint8_t type = d.type();
  // A keep-alive only refreshes lastPeerSign while we ring as the caller and it comes from the
  // set-up peer; any other keep-alive is dropped without effect.
  if (type == MSG_KEEPALIVE) {  // from a ringing callee (slots are handled before)
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == SETUP_ALERTING && FromSetupPeerLocked(d.from)) setup_->lastPeerSign = phone_.Now();
    return;
  }
  if (type == MSG_SIZEPROBE) {
    HandleSizeProbe(d);
    return;
  }
  if (type < 0x80) {
    // Raw data carries no elements: handlers get a record with empty texts.
    static const ParsedMessage kNone = [] {
      ParsedMessage empty;
      uint8_t type[2] = {0, 0};
      ParseMessage(type, 1, &empty);
      return empty;
    }();
    const uint32_t callId = phone_.CallIdOf(d.from);
    // The first handler that returns true consumes the datagram; raw data no handler claims is
    // dropped silently, with no slot lookup.
    for (auto& handler : services.sessionHandlers) {
      if (handler(d, kNone, callId)) return;
    }
    return;
  }
  ParsedMessage p;
  ParseMessage(d.data, static_cast<uint32_t>(d.length), &p);
  switch (type) {
    case MSG_SETUP:
      HandleSetup(d, p);
      return;
    case MSG_SETUPREPLY:
      HandleSetupReply(d, p);
      return;
    case MSG_CONNECTACK:
      HandleConnectAck(d, p);
      return;
    case MSG_RELEASE:
      HandleRelease(d, p);
      return;
    case MSG_PROBE:
      HandleProbe(d, p);
      return;
    case MSG_SIZEREPORT:
      HandleSizeReport(d, p);
      return;
    case MSG_REGISTERREPLY:
    case MSG_LOOKUPREPLY:
    case MSG_QUERYREPLY:
      return;  // server replies from somewhere that is not our server
    default:
      break;
  }
  const uint32_t callId = phone_.CallIdOf(d.from);
  for (auto& handler : services.sessionHandlers) {
    if (handler(d, p, callId)) return;
  }
  // Only an element message that no handler claimed and whose sender has no call reaches
  // FindSlotOrRelease.
  if (callId == 0) phone_.FindSlotOrRelease(d.from);
}

void CallControl::HandleSetupReply(const Datagram& d, const ParsedMessage& p) {
  // Replies count in every caller state and also in ACCEPTING, IDLE and ACCEPTED, the latter three
  // only so a repeated acceptance can be confirmed again below.
  std::unique_lock<std::mutex> lock(mutex_);
  const int state = state_;
  if (state != SETUP_ACCEPTING && state != SETUP_CALLING && state != SETUP_ALERTING && state != SETUP_IDLE &&
      state != SETUP_ACCEPTED) {
    return;
  }
  if (!FromSetupPeerLocked(d.from)) return;
  Setup& s = *setup_;
  // Later messages of the set-up go to the port the reply came from, and lastPeerSign shows the
  // peer is still alive.
  s.peer.sin_port = d.from.sin_port;
  s.lastPeerSign = phone_.Now();
  // Number and name are replaced only when the reply carries them, so an empty text keeps what was
  // dialled; the called text always overwrites extra. Texts are cut to 30 or 20 characters.
  auto copyTexts = [&] {
    if (p.texts[TEXT_CALLING][0]) s.number = Cut(p.texts[TEXT_CALLING], 30);
    if (p.texts[TEXT_NAME][0]) s.name = Cut(p.texts[TEXT_NAME], 20);
    s.extra = Cut(p.texts[TEXT_CALLED], 30);
  };
  // Only voice and video check the codec. Example: a voice reply whose codecA is unusable fails
  // the set-up with kResultCodecUnusable when bit 0 of codecB is clear; with that bit set the call
  // goes on and only codecUnusable is recorded.
  const bool media = s.bearer == BEARER_VOICE || s.bearer == BEARER_VIDEO;
  const bool codecUsable = !media || CodecUsable(p.codecA);
  const bool codecRefused = !codecUsable && !(p.codecB & 1);
  if (p.result[0] == 1 && (state == SETUP_IDLE || state == SETUP_ACCEPTED)) {
    // Our confirmation was lost: the callee repeats its acceptance.
    lock.unlock();
    SendConnectAck(d.from, p.result[1]);
    return;
  }
  // From here only a caller still calling or alerting moves on; every other result in the other
  // states is ignored.
  if (state != SETUP_CALLING && state != SETUP_ALERTING) return;
  // The user may cancel right now: every move below starts from the state
  // seen above, so a cancel that landed meanwhile wins and the call neither
  // rings nor connects after it.
  At(SetupPoint::ReplyChecked);
  switch (p.result[0]) {
    case 2: {  // alerting
      const int next = codecRefused ? SETUP_FAILED : SETUP_ALERTING;
      // An alerting reply while already alerting needs no transition and only refreshes the texts;
      // a failed transition means another thread changed the state first, and this reply is
      // dropped.
      if (next != state && !Transition(state, next)) return;
      copyTexts();
      if (codecRefused) {
        s.result = kResultCodecUnusable;
      } else if (media) {
        s.codecUnusable = !codecUsable;
      }
      return;
    }
    case 1:  // accepted
      if (!Transition(state, codecRefused ? SETUP_FAILED : SETUP_ACCEPTED)) return;
      copyTexts();
      if (codecRefused) {
        s.result = kResultCodecUnusable;
        return;
      }
      if (media) {
        s.codecUnusable = !codecUsable;
        // Bit 1 of codecB selects codec 0; otherwise the codec named in codecA is taken.
        s.codec = (p.codecB & 2) ? 0 : p.codecA;
      }
      if (s.bearer == BEARER_VIDEO) {
        s.peerVideoCodec = p.videoCodec;
        s.peerVideoWidth = p.videoWidth;
        s.peerVideoHeight = p.videoHeight;
      }
      s.option = p.option;
      return;
    case 0: {  // refused
      const bool redirect = p.result[1] == CAUSE_REDIRECT;
      // A redirect without a target endpoint leaves the set-up running as if the reply never came.
      if (redirect && !EndpointIsSet(p.endpoint19)) return;  // nowhere to go: ignore
      if (!Transition(state, SETUP_FAILED)) return;
      copyTexts();
      // A short message keeps its text: a refusal is stored with what was sent.
      if (s.bearer != BEARER_SMS) s.text = Cut(p.texts[TEXT_TEXT32], 400);
      s.result = p.result[1];
      if (s.result == CAUSE_FORWARDED) s.forwardTo = Cut(p.texts[TEXT_FORWARDTO], 30);
      // An authentication refusal keeps the peer's 16-byte challenge and turns the result into
      // kResultChallenge, so the dialling side can answer it.
      if (s.result == CAUSE_AUTH && p.auth != nullptr) {
        std::memcpy(s.challenge, p.auth, 16);
        s.result = kResultChallenge;
      }
      // A redirect overwrites both the result and the peer, so the set-up record now points at the
      // new endpoint.
      if (redirect) {
        s.peer = p.endpoint19;
        s.result = kResultRedirected;
      }
      return;
    }
    default:
      return;
  }
}

// The bearer element depends on the reply: refusals carry the bearer alone, alerting and
// acceptance add the codec and a third byte that is 1 exactly when the codec is 0; a bearer below
// 0 or kBearerAbsent sends no bearer element.
void CallControl::SendReply(const Endpoint& to, uint8_t resultClass, uint8_t cause, int bearer, int codec,
                            bool withIdentity, const char* message) {
  SignalMessage reply;
  reply.BeginMessage(kUdpMessageCapacity, MSG_SETUPREPLY);
  if (withIdentity) AddIdentity(&reply, false);
  reply.AddByte2(IE_RESULT, resultClass, cause);
  if (bearer == BEARER_VOICE || bearer == BEARER_VIDEO) {
    if (resultClass == 0) {
      reply.AddByte(IE_BEARER, static_cast<uint8_t>(bearer));
    } else {
      reply.AddByte3(IE_BEARER, static_cast<uint8_t>(bearer), static_cast<uint8_t>(codec), codec == 0 ? 1 : 0);
      // The caller opens its picture for the format the callee announces
      // when ringing and when accepting: every client of this kind captures
      // VP3.1 pictures of 176 x 144.
      if (bearer == BEARER_VIDEO) reply.AddVideoFormat(kVideoCodecVP31, 176, 144);
    }
  } else if (bearer == BEARER_CHAT && resultClass == 1) {
    // mutex_ is not recursive, so no caller may hold it when sending a chat acceptance; every call
    // site shown sends with it released.
    std::lock_guard<std::mutex> lock(mutex_);
    reply.AddByte2(IE_BEARER, BEARER_CHAT, setup_->option);
  } else if (bearer >= 0 && bearer != kBearerAbsent) {
    reply.AddByte(IE_BEARER, static_cast<uint8_t>(bearer));
  }
  if (message != nullptr && message[0] != '\0') reply.AddText(IE_MESSAGE, message);
  phone_.SendMessage(to, reply);
}

// Without identity the bearer is passed as -1, so such a refusal also carries no bearer element.
void CallControl::Refuse(const Endpoint& to, const ParsedMessage& p, int cause, bool withIdentity, const char* message) {
  // Logged before the caller hears of it: whoever learns of the refusal
  // finds it in the log.
  WriteRefusedEntry(p, cause);
  SendReply(to, 0, static_cast<uint8_t>(cause), withIdentity ? p.bearer : -1, 0, withIdentity, message);
}

// Checks run cheapest first and each one ends the set-up with a refusal: engine closing, short
// message (handed off), unknown bearer, anonymous caller, duplicate bearer, codec; only then does
// the set-up compete for the single set-up record.
void CallControl::HandleSetup(const Datagram& d, const ParsedMessage& p) {
  if (threads_.closed()) return;  // the engine stops: no new set-up
  // An incoming set-up while not logged on triggers registration, but the call is still handled.
  if (!phone_.session().loggedOn()) phone_.session().RegisterNow();
  if (p.bearer == BEARER_SMS) {
    if (services.incomingShortMessage) services.incomingShortMessage(d, p);
    return;
  }
  phone_.log().Line("Incoming call from %s", p.texts[TEXT_CALLING]);
  const int bearer = p.bearer;
  if (bearer > BEARER_VIDEOMSG) {
    Refuse(d.from, p, CAUSE_NOTSUPPORTED, false, nullptr);
    return;
  }
  if (p.texts[TEXT_CALLING][0] == '\0' && phone_.settings.refuseClir != 0) {
    Refuse(d.from, p, CAUSE_ANONYMOUS, false, nullptr);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    const int slot = phone_.FindSlot(d.from);
    // A sender whose slot already carries this bearer is refused as a duplicate; a slot carrying
    // other bearers may add this one.
    if (slot >= 0 && phone_.slot(slot).Carries(bearer)) {
      Refuse(d.from, p, CAUSE_DUPLICATE, false, nullptr);
      return;
    }
  }
  int codec = 0;
  if (bearer == BEARER_VOICE || bearer == BEARER_VIDEO) {
    codec = NegotiateCodec(&p);
    // Only VP3.1 up to 176 x 144 is accepted, the same format SendReply announces; any other video
    // offer is refused like a codec failure.
    const bool videoRefused = p.videoCodec != 0 && (p.videoCodec != kVideoCodecVP31 || p.videoWidth > 176 ||
                                                    p.videoHeight > 144);
    if (codec < 0 || videoRefused) {
      Refuse(d.from, p, CAUSE_NOCODEC, true, nullptr);
      return;
    }
  }

  // A non-zero cfnaWait switches auto-answer off for this decision.
  const int autoanswer = phone_.settings.cfnaWait == 0 ? phone_.settings.autoanswer.load() : 0;
  int refusal = -1;
  bool alertAgain = false;
  // The state is judged under one lock hold and claimed under another; when another thread takes
  // the record between the two, Transition fails and the loop judges again, then usually finds a
  // set-up under way and refuses with CAUSE_SETTINGUP.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const int state = state_;
      const bool otherPeer = state != SETUP_IDLE && !FromSetupPeerLocked(d.from);
      // Auto-answer 1 refuses every call: busy while a set-up runs, otherwise CAUSE_REFUSED with
      // the user's refusal message. A second set-up from the same peer while this side is not
      // calling only re-sends alerting.
      if (autoanswer == 1) {
        refusal = state != SETUP_IDLE ? CAUSE_SETTINGUP : CAUSE_REFUSED;
      } else if ((autoanswer == 2 && otherPeer) || state == SETUP_CALLING || otherPeer) {
        refusal = CAUSE_SETTINGUP;
      } else if (state != SETUP_IDLE) {
        alertAgain = true;  // the caller repeats its set-up
      }
    }
    if (refusal >= 0 || alertAgain) break;
    At(SetupPoint::IncomingChecked);
    std::lock_guard<std::mutex> lock(mutex_);
    // The user may have dialled since the check: the record goes to whoever
    // takes it first, and the loser looks again (and finds itself busy).
    if (!Transition(SETUP_IDLE, SETUP_INCOMING)) continue;
    // The timer thread is woken while mutex_ is still held; its RunPeriodic takes mutex_ before
    // reading the record, so it sees the record only after it is filled below.
    phone_.WakeTimer();  // the ringing timers start
    Setup& s = *setup_;
    // Every field from an earlier set-up is cleared first; only bit 0 of the offered option is
    // kept, and the message text falls back to the 32-type text.
    s = Setup{};
    s.peer = d.from;
    s.bearer = bearer;
    s.codec = codec;
    s.option = p.option & 1;
    s.text = Cut(p.texts[TEXT_MESSAGE][0] ? p.texts[TEXT_MESSAGE] : p.texts[TEXT_TEXT32], 400);
    s.value30 = p.value30;
    s.value31 = p.value31;
    s.number = Cut(p.texts[TEXT_CALLING], 30);
    s.name = Cut(p.texts[TEXT_NAME], 20);
    s.extra = Cut(p.texts[TEXT_TEXT6], 30);
    s.peerVideoCodec = p.videoCodec;
    s.peerVideoWidth = p.videoWidth;
    s.peerVideoHeight = p.videoHeight;
    s.lastAlertingKeepAlive = phone_.Now();
    // Video messages get no log entry, so their logEntry stays as reset.
    if (bearer != BEARER_VIDEOMSG) s.logEntry = OpenLogEntry(false, bearer, s.number, s.name);
    ArmNoAnswerTimerLocked(bearer, phone_.Now());
    break;
  }
  if (refusal == CAUSE_REFUSED) {
    // The refusal message is copied first, so the reply does not read the setting while it may
    // change.
    const std::string message = phone_.settings.refuseMessage;
    Refuse(d.from, p, CAUSE_REFUSED, true, message.c_str());
    return;
  }
  if (refusal >= 0) {
    Refuse(d.from, p, refusal, true, nullptr);
    return;
  }

  // A repeated set-up gets alerting again but no new event and no auto-answer.
  SendReply(d.from, 2, 0, bearer, codec, true, nullptr);
  if (alertAgain) return;  // alerting again is all
  phone_.events().Post(EV_INCOMINGSETUP, 0);

  if (autoanswer == 2 && (bearer == BEARER_VOICE || (phone_.settings.autoacceptAll != 0 && bearer == BEARER_CHAT))) {
    Answer(true, kResultCodecUnusable, false);  // 0x100 marks the automatic acceptance
  }
}

void CallControl::ArmNoAnswerTimerLocked(int bearer, uint32_t now) {
  const PhoneSettings& cfg = phone_.settings;
  const int autoanswer = cfg.autoanswer;
  const int cfnaWait = cfg.cfnaWait;
  const bool autoacceptAll = cfg.autoacceptAll != 0;
  const bool media = bearer == BEARER_VOICE || bearer == BEARER_VIDEO || bearer == BEARER_CHAT;
  // The timer is armed for the answering machine (voice only), for forwarding on no answer, and
  // for either auto-answer mode; ClaimIncomingLocked disarms it, so a set-up taken any other way
  // never reaches NoAnswerExpired.
  const bool armed = (cfg.amActive != 0 && bearer == BEARER_VOICE) ||
                     (cfg.amActive == 0 && cfg.cfna != 0 && !cfg.cfnaNumber.empty() && media) || autoanswer == 1 ||
                     (autoanswer == 2 && (bearer == BEARER_VOICE || autoacceptAll));
  setup_->noAnswerArmed = armed;
  if (!armed) return;
  uint32_t wait = NoAnswerWaitMs(cfnaWait);
  // With auto-answer 2 and no forwarding wait, files and video messages are handled after a fixed
  // 1000 ms.
  if (autoanswer == 2 && (bearer == BEARER_FILE || bearer == BEARER_VIDEOMSG) && cfnaWait == 0) wait = 1000;
  setup_->noAnswerDeadline = now + wait;
}

void CallControl::RunPeriodic(uint32_t now) {
  // The unlocked check skips the lock on most ticks; the state is checked again under mutex_
  // before the record is read.
  if (state_ != SETUP_INCOMING) return;
  bool expired = false;
  bool keepAliveDue = false;
  Endpoint peer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != SETUP_INCOMING) return;
    expired = setup_->noAnswerArmed && TickReached(now, setup_->noAnswerDeadline);
    // Disarming here makes the expiry fire once; the keep-alive and the expiry handling run after
    // the lock is released.
    if (expired) setup_->noAnswerArmed = false;
    peer = setup_->peer;
    // While it rings, the callee tells the caller every 2 s that it is still
    // there, so a caller whose callee vanished does not wait forever.
    if (TickDiff(now, setup_->lastAlertingKeepAlive) >= static_cast<int32_t>(kAlertingKeepAliveMs)) {
      keepAliveDue = true;
      setup_->lastAlertingKeepAlive = now;
    }
  }
  if (keepAliveDue) {
    static constexpr uint8_t kKeepAlive = MSG_KEEPALIVE;
    phone_.SendTo(peer, &kKeepAlive, 1);
  }
  if (expired) NoAnswerExpired();
}

bool CallControl::ClaimIncoming(int to, SetupInfo* info, int* logEntry, bool byMachine) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ClaimIncomingLocked(to, info, logEntry, byMachine);
}

bool CallControl::ClaimIncomingLocked(int to, SetupInfo* info, int* logEntry, bool byMachine) {
  // Only one claimer can move the state out of INCOMING, so answer, refusal, release and timer
  // never both take the same set-up.
  if (!Transition(SETUP_INCOMING, to)) return false;
  setup_->noAnswerArmed = false;
  if (byMachine) setup_->answeringMachine = true;
  *info = InfoLocked();
  *logEntry = setup_->logEntry;
  setup_->logEntry = -1;  // the claimer closes it, or hands it to the slot
  return true;
}

// The order sets precedence: answering machine for voice, then forwarding, then automatic refusal,
// then automatic acceptance.
void CallControl::NoAnswerExpired() {
  const PhoneSettings& cfg = phone_.settings;
  const int bearer = setup().bearer;
  if (cfg.amActive != 0 && bearer == BEARER_VOICE) {
    Answer(true, 0, true);
    return;
  }
  SetupInfo info;
  int logEntry = -1;
  const std::string cfnaNumber = cfg.cfnaNumber;
  // Forwarding ends the set-up here: the entry is logged as deflected and the caller gets a
  // refusal carrying the forwarding number, with no slot created.
  if (cfg.cfna != 0 && !cfnaNumber.empty()) {
    if (!ClaimIncoming(SETUP_IDLE, &info, &logEntry, false)) return;
    UpdateLogEntry(logEntry, kLogDeflected, CAUSE_FORWARDED, true);
    SignalMessage reply;
    reply.BeginMessage(kUdpMessageCapacity, MSG_SETUPREPLY);
    reply.AddByte2(IE_RESULT, 0, CAUSE_FORWARDED);
    AddIdentity(&reply, false);
    reply.AddText(IE_FORWARDTO, cfnaNumber.c_str());
    phone_.SendMessage(info.peer, reply);
    phone_.events().Post(EV_SETUPENDED, 0);
    return;
  }
  if (cfg.autoanswer == 1) {
    if (!ClaimIncoming(SETUP_IDLE, &info, &logEntry, false)) return;
    UpdateLogEntry(logEntry, kLogAutoRefused, CAUSE_REFUSED, true);
    const std::string message = cfg.refuseMessage;
    SendReply(info.peer, 0, CAUSE_REFUSED, info.bearer, 0, true, message.c_str());
    phone_.events().Post(EV_SETUPENDED, 0);
    return;
  }
  if (cfg.autoanswer == 2 && (bearer == BEARER_VOICE || cfg.autoacceptAll != 0)) Answer(true, kResultCodecUnusable, false);
}

// The user's answer never counts as the answering machine.
int CallControl::AnswerSetup(bool accept, int cause) { return Answer(accept, cause, false); }

int CallControl::PickUpFromMachine() {
  // Without the service, or without a call the machine holds, nothing is picked up and 0 is
  // returned.
  const uint32_t callId = services.pickUpFromMachine ? services.pickUpFromMachine() : 0;
  if (callId == 0) return 0;
  StartSlotMedia(callId);
  return 1;
}

int CallControl::Answer(bool accept, int cause, bool byMachine) {
  // The user, auto-answer on the receive thread and the no-answer timer may
  // all answer at once: exactly one of them takes the set-up.
  At(SetupPoint::Answering);
  SetupInfo info;
  int logEntry = -1;
  // Accepting claims into ACCEPTING, refusing straight back to IDLE; on a failed claim, 0 or the
  // pick-up result is returned.
  if (!ClaimIncoming(accept ? SETUP_ACCEPTING : SETUP_IDLE, &info, &logEntry, byMachine)) {
    // Nothing rings: a call the machine took may be waiting for the user.
    // Refusing never picks one up.
    return accept && !byMachine ? PickUpFromMachine() : 0;
  }
  if (!accept) {
    // Only the low byte of cause goes on the wire and into the log entry.
    UpdateLogEntry(logEntry, cause == kResultCodecUnusable ? kLogAutoRefused : 0x10, cause & 0xFF, true);
    SendReply(info.peer, 0, static_cast<uint8_t>(cause & 0xFF), info.bearer, 0, true, nullptr);
    return 1;
  }

  uint32_t flags = kLogAnswered;
  if (cause == kResultCodecUnusable) flags |= kLogAutoAccepted;
  if (info.answeringMachine) flags |= kLogAnsweringMachine;
  UpdateLogEntry(logEntry, flags, 0, false);
  uint32_t callId = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    // The slot takes ownership of the log entry for its bearer; OnBearersEnded closes it when that
    // bearer ends.
    const int slot = phone_.AddSlot(info.peer, info.number.c_str(), info.bearer, SLOT_INCOMING, info.name.c_str());
    if (slot >= 0) {
      CallSlot& s = phone_.slot(slot);
      s.logEntries[info.bearer] = logEntry;
      s.codec = info.codec;
      s.answeringMachine = info.answeringMachine;
      if (info.bearer == BEARER_CHAT) s.chatOption = info.option;
      callId = s.callId;
    }
  }
  // Without a slot the entry is closed at once and the set-up ends; the caller's acceptance is
  // never sent.
  if (callId == 0) {
    UpdateLogEntry(logEntry, 0, 0, true);
    state_ = SETUP_IDLE;  // accepting is ours until the accept thread runs
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    setup_->callId = callId;
  }
  const intptr_t id = static_cast<intptr_t>(callId);
  // A video call nobody agrees to show is released and refused with CAUSE_NOCODEC after the slot
  // was already added.
  if (info.bearer == BEARER_VIDEO && phone_.events().Send(EV_VIDEOQUERY, id) == 0) {
    phone_.ReleaseLocal(&info.peer, BEARER_VIDEO);
    SendReply(info.peer, 0, CAUSE_NOCODEC, info.bearer, 0, true, nullptr);
    state_ = SETUP_IDLE;
    return 1;
  }
  if (info.bearer == BEARER_FILE) phone_.events().Send(EV_FILEQUERY, id);
  if (info.bearer == BEARER_VIDEOMSG) phone_.events().Send(EV_VIDEOMSGQUERY, id);
  if (info.bearer == BEARER_CHAT) phone_.events().Send(EV_CHATQUERY, id);
  // The accept thread copies info and the call id, because this stack frame ends before it runs.
  if (!threads_.Start([this, callId, info] { AcceptThread(callId, info); })) {
    phone_.ReleaseLocal(&info.peer, info.bearer);  // the engine stops
    state_ = SETUP_IDLE;
    return 1;
  }
  phone_.events().Post(EV_CALLSTARTED, 0);
  return 1;
}

void CallControl::AcceptThread(uint32_t callId, const SetupInfo& info) {
  // Acceptance is re-sent up to kAcceptRepeats times, each followed by a wait of up to
  // kAcceptWaitMs polled every kStepMs, until HandleConnectAck leaves ACCEPTING or the engine
  // stops.
  for (int i = 0; i < kAcceptRepeats && state_ == SETUP_ACCEPTING && !phone_.stopping(); ++i) {
    SendReply(info.peer, 1, 0, info.bearer, info.codec, true, nullptr);
    const uint32_t deadline = phone_.Now() + kAcceptWaitMs;
    while (state_ == SETUP_ACCEPTING && !TickReached(phone_.Now(), deadline) && !phone_.stopping()) SleepMs(kStepMs);
  }
  // Giving up must win against a late confirmation, or the call would start
  // after its failure was reported.
  const bool gaveUp = Transition(SETUP_ACCEPTING, SETUP_UNABLE);
  const intptr_t id = static_cast<intptr_t>(callId);
  // A confirmed call starts its media unless the machine took it; for video a size probe of
  // kSizeProbeBytes is sent, which the peer's HandleSizeProbe measures and reports back.
  if (!gaveUp && state_ == SETUP_CONFIRMED) {
    if (!info.answeringMachine) StartSlotMedia(callId);
    if (info.answeringMachine && services.answerWithMachine) services.answerWithMachine(callId);
    if (info.bearer == BEARER_VOICE) phone_.events().Send(EV_INCOMINGCONNECTED, 0);
    if (info.bearer == BEARER_VIDEO) {
      uint8_t probe[kSizeProbeBytes] = {MSG_SIZEPROBE, 0, 0x0e, 0xa4};
      phone_.SendTo(info.peer, probe, sizeof probe);
      phone_.events().Send(EV_INCOMINGCONNECTED, 0);
      phone_.events().Send(EV_VIDEOSTARTED, id);
    }
  } else if (gaveUp) {
    phone_.ReleaseLocal(&info.peer, info.bearer);
    phone_.events().Send(EV_ACCEPTFAILED, NotVoice(info.bearer, 1));
  }
  state_ = SETUP_IDLE;  // states 2, 3 and 9 belong to this thread alone
}

void CallControl::HandleConnectAck(const Datagram& d, const ParsedMessage& p) {
  uint32_t callId;
  int codec;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a confirmation from the set-up peer while we accept counts; bit 1 of codecB forces
    // codec 0 as in the caller's reading.
    if (state_ != SETUP_ACCEPTING || !FromSetupPeerLocked(d.from)) return;
    if ((setup_->bearer == BEARER_VOICE || setup_->bearer == BEARER_VIDEO) && (p.codecB & 2)) setup_->codec = 0;
    codec = setup_->codec;
    callId = setup_->callId;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    const int slot = phone_.FindSlotByCallId(callId);
    if (slot >= 0) {
      CallSlot& s = phone_.slot(slot);
      // The slot is filled before the state changes, so the accept thread starts media with the
      // endpoints and codec already in place.
      s.peerPrivate = p.endpoint20;
      s.peerSeen = p.endpoint21;
      s.codec = codec;
    }
  }
  Transition(SETUP_ACCEPTING, SETUP_CONFIRMED);  // too late when the accept thread gave up
}

void CallControl::HandleRelease(const Datagram& d, const ParsedMessage& p) {
  const int cause = p.result[1];
  // A release from an endpoint with no call while a set-up runs may belong to the set-up: the
  // caller side fails with the peer's cause, a ringing callee is claimed back to IDLE.
  if (state_ != SETUP_IDLE && phone_.CallIdOf(d.from) == 0) {
    bool ofSetup = false;
    bool endedRinging = false;
    SetupInfo info;
    int logEntry = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const int state = state_;
      ofSetup = state != SETUP_IDLE && FromSetupPeerLocked(d.from);
      if (ofSetup && (state == SETUP_CALLING || state == SETUP_ALERTING) && Transition(state, SETUP_FAILED)) {
        setup_->result = cause;
      }
      // The caller gave up while it rang here.
      if (ofSetup && state == SETUP_INCOMING) endedRinging = ClaimIncomingLocked(SETUP_IDLE, &info, &logEntry, false);
    }
    if (endedRinging) {
      UpdateLogEntry(logEntry, 0, cause, true);
      phone_.events().Post(EV_SETUPENDED, cause);
    }
    // In the other set-up states the thread that runs the set-up ends it.
    if (ofSetup) return;
  }
  bool carriesMedia = false;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    const int slot = phone_.FindSlot(d.from);
    if (slot < 0) return;
    carriesMedia = phone_.slot(slot).CarriesVoiceOrVideo();
  }
  // A release without a bearer ends every bearer; EV_CALLENDED is posted only when voice or video
  // ends, e.g. an all-bearer release of a chat-only slot posts nothing.
  const int bearer = p.bearer == kBearerAbsent ? static_cast<int>(BEARER_ALL) : p.bearer;
  if (bearer == BEARER_VOICE || bearer == BEARER_VIDEO || (bearer == BEARER_ALL && carriesMedia)) {
    phone_.events().Post(EV_CALLENDED, cause);
  }
  phone_.ReleaseLocal(&d.from, bearer);
}

void CallControl::HandleProbe(const Datagram& d, const ParsedMessage& p) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A probe answer counts only while calling and only with the session of this set-up; it stops
  // the pending probe.
  if (state_ != SETUP_CALLING) return;
  if (!p.sessionPresent || p.session != setup_->session) return;
  setup_->probePending = false;
  // An answer from another endpoint becomes the new peer; the old port is kept in probePort and
  // the attempt count restarts.
  if (!SameEndpoint(d.from, setup_->peer)) {
    setup_->probePort = EndpointPort(setup_->peer);
    setup_->peer = d.from;
    setup_->attempts = 0;
  }
}

void CallControl::HandleSizeProbe(const Datagram& d) {
  uint16_t size;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    const int slot = phone_.FindSlotOrRelease(d.from);
    if (slot < 0) return;
    // The path size is the probe's length, at least kDefaultPathSize: a probe shorter than that
    // reports kDefaultPathSize. It is stored in the slot and echoed in MSG_SIZEREPORT.
    size = static_cast<uint16_t>(std::max(kDefaultPathSize, d.length));
    phone_.slot(slot).pathSize = size;
  }
  SignalMessage report;
  report.BeginMessage(kUdpMessageCapacity, MSG_SIZEREPORT);
  report.AddU16(IE_PATHSIZE, size);
  phone_.SendMessage(d.from, report);
}

void CallControl::HandleSizeReport(const Datagram& d, const ParsedMessage& p) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  const int slot = phone_.FindSlot(d.from);
  // A report of 0 is ignored, keeping the previous peerPathSize.
  if (slot >= 0 && p.pathSize != 0) phone_.slot(slot).peerPathSize = p.pathSize;
}

// Every ended bearer's log entry gets its duration and is closed.
void CallControl::OnBearersEnded(CallSlot& slot, uint32_t endedMask) {
  for (int bearer = 0; bearer < kBearerCount; ++bearer) {
    if (!(endedMask & BearerBit(bearer)) || slot.logEntries[bearer] < 0) continue;
    UpdateLogEntry(slot.logEntries[bearer], 0, 0, true);
    slot.logEntries[bearer] = -1;
  }
  // A slot the answering machine took that no longer carries voice or video ends its set-up for
  // the client.
  if (!slot.CarriesVoiceOrVideo() && slot.answeringMachine) phone_.events().Post(EV_SETUPENDED, 0);
}
