/*
 * Runs a call's set-up over a single shared Setup record. StartCall claims that record by moving
 * state_ from idle to calling, then starts OutgoingThread. The thread resolves the callee
 * (ResolveCallee), builds MSG_SETUP (BuildSetup) and resends it in SendLoop until state_ leaves
 * calling. CancelSetup, or an answer or refusal arriving through code outside this file, moves the
 * state. The outcome is then handled: Failed may answer a challenge, follow a redirect or a
 * forward and retry; Accepted adds the call slot and starts its media. EndOutgoing hands the
 * record back. state_ is atomic, the Setup fields are guarded by mutex_, and the slot table by the
 * phone's mediaLock. Call-log entries are written through the log's writer thread.
 */
#include "engine/call_control.h"
#include "engine/call_setup_record.h"

#include <arpa/inet.h>

#include <cstring>

#include "audio/codec_choice.h"
#include "audio/codec_coder.h"
#include "data/call_log.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/number_lookup.h"
#include "engine/phone.h"
#include "engine/server_address.h"
#include "engine/server_session.h"
#include "engine/target_text.h"
#include "platform/sync.h"

using namespace call_detail;


// The single Setup record is owned here for the object's whole life.
CallControl::CallControl(tPhone& phone) : phone_(phone), setup_(std::make_unique<Setup>()) {}

CallControl::~CallControl() { Stop(); }

void CallControl::Close() { threads_.Close(); }

// Closing first stops StartCall from starting new threads. The cancel moves a calling or ringing
// set-up out of its wait loops, so the join can finish.
void CallControl::Stop() {
  threads_.Close();
  CancelSetup();
  threads_.CloseAndJoin();
}

SetupInfo CallControl::setup() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return InfoLocked();
}

// The caller holds mutex_. The copy lets the caller read the set-up after releasing it.
SetupInfo CallControl::InfoLocked() const {
  SetupInfo info;
  info.state = state_;
  info.bearer = setup_->bearer;
  info.number = setup_->number;
  info.name = setup_->name;
  info.extra = setup_->extra;
  info.text = setup_->text;
  info.value30 = setup_->value30;
  info.value31 = setup_->value31;
  info.codec = setup_->codec;
  info.peer = setup_->peer;
  info.result = setup_->result;
  info.answeringMachine = setup_->answeringMachine;
  info.option = setup_->option;
  return info;
}

// --- helpers -----------------------------------------------------------------------

bool CallControl::CodecUsable(int codec) const {
  // A codec must fit a bit of the 32-bit mask. When the codecUsable hook is set, it replaces the
  // check entirely.
  if (codec < 0 || codec > 31) return false;
  if (services.codecUsable) return services.codecUsable(codec);
  // Offered and really working here: a codec without a coder carries no audio.
  return ((phone_.codecMask >> codec) & 1u) != 0 && ::CodecUsable(codec);
}

int CallControl::NegotiateCodec(const ParsedMessage* offer) const {
  const uint32_t own = phone_.codecMask;
  // The preferred codec is taken modulo 32, so a setting of 33 means codec 1.
  const int preferred = static_cast<int>(static_cast<uint32_t>(phone_.settings.codec.load()) % 32u);
  if (offer == nullptr) return ChooseCodec(nullptr, own, preferred);
  const CodecOffer peer{offer->codecA, offer->codecB, offer->codecMask};
  return ChooseCodec(&peer, own, preferred);
}

void CallControl::AddIdentity(SignalMessage* m, bool always) const {
  // With CLIR set, the number and name are left out unless always is true. BuildSetup passes true
  // for SMS.
  if (phone_.settings.clir && !always) return;
  m->AddText(IE_CALLING, phone_.session().usernum().c_str());
  m->AddText(IE_NAME, phone_.session().userName().c_str());
}

namespace {
// What SendLoop returns when five sends went unanswered (not a state).
constexpr int kSendLoopGaveUp = -1;
}  // namespace

bool CallControl::FromSetupPeer(const Endpoint& from) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return FromSetupPeerLocked(from);
}

bool CallControl::FromSetupPeerLocked(const Endpoint& from) const {
  if (!SameAddress(from, setup_->peer)) return false;
  // For example, with the set-up peer on port 4000 and probePort 4001, a message from the same
  // address on either port matches.
  return from.sin_port == setup_->peer.sin_port ||
         (setup_->probePort != 0 && EndpointPort(from) == setup_->probePort);
}

int CallControl::OpenLogEntry(bool outgoing, int bearer, const std::string& number, const std::string& name) {
  // Without a call log, -1 is returned, and UpdateLogEntry ignores that value.
  if (callLog == nullptr) return -1;
  LogEntry entry;
  entry.number = NormalizeNumber(number);
  entry.kName = name;
  entry.time = callLog->Now();
  // A duration of -1 marks the entry as still open until UpdateLogEntry closes it.
  entry.duration = -1;
  entry.flags = (outgoing ? kLogOutgoing : 0) | LogTypeFlags(LogTypeOfBearer(bearer));
  return callLog->AppendEntry(entry);
}

// Sets flags on an open entry; `close` completes it with its duration (0
// when it was never answered) and the cause. The change is handed to the
// log's writer thread, so no engine thread (the media path under mediaLock
// included) waits for the log's lock or for a slow or full disk.
void CallControl::UpdateLogEntry(int number, uint32_t setFlags, int cause, bool close) {
  if (callLog == nullptr || number < 0) return;
  // The time is taken now rather than when the writer runs, so the duration ends at the event and
  // not at the disk write.
  const uint32_t now = callLog->Now();
  callLog->EditEntryLater(number, [=](LogEntry* entry) {
    entry->flags |= setFlags;
    if (!close) return;
    // A positive cause replaces the whole cause field. A cause of 0 keeps the cause written
    // earlier.
    if (cause > 0) entry->flags = (entry->flags & ~LogCauseFlags(0xFF)) | LogCauseFlags(cause);
    const uint32_t started = entry->time - entry->movedBy;
    // For example, with time 400, movedBy 0 and now 1000, an answered entry lasts 600. An
    // unanswered one gets 0.
    entry->duration = (entry->flags & kLogAnswered) ? static_cast<int32_t>(now - started) : 0;
  });
}

void CallControl::WriteRefusedEntry(const ParsedMessage& p, int cause) {
  // An absent bearer is logged as bearer 0.
  const int entry = OpenLogEntry(false, p.bearer == kBearerAbsent ? 0 : p.bearer, p.texts[TEXT_CALLING],
                                 p.texts[TEXT_NAME]);
  // Every check of an incoming set-up refuses on the user's behalf.
  UpdateLogEntry(entry, kLogAutoRefused, cause, true);
}

void CallControl::StartSlotMedia(uint32_t callId) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  const int slot = phone_.FindSlotByCallId(callId);
  // The lookup by call id is done under mediaLock, so a slot released meanwhile is simply skipped.
  if (slot < 0) return;  // the call ended meanwhile
  CallSlot& s = phone_.slot(slot);
  phone_.ArmMediaDeadline(s);
  // Only voice or video slots are marked audio-active. Then the startMedia chain runs, the audio
  // bridge's hook among them.
  if (s.CarriesVoiceOrVideo()) s.audioActive = true;
  if (services.startMedia) services.startMedia(s);
}

// --- operations --------------------------------------------------------------------

int CallControl::StartCall(const std::string& rawTarget, const std::string& extra, int bearer, const std::string& text,
                           uint32_t value30, uint32_t value31) {
  // Only whether a set-up runs counts: a finished set-up thread that still
  // reports its end does not make a redial busy.
  if (state_ != SETUP_IDLE || threads_.closed()) return kStartCallBusy;
  std::string target = rawTarget;
  const int cls = NormalizeTarget(&target);
  const std::string usernum = phone_.session().usernum();
  // A seven-digit number takes the first three digits of the user's own number: own 1000001 with
  // target 2345678 dials 1002345678.
  if (cls == TARGET_NUMBER && target.size() == 7 && usernum.size() >= 3) target = usernum.substr(0, 3) + target;
  // Calling oneself, by number or by name in any case, is refused unless the bearer is SMS.
  if (bearer != BEARER_SMS && (target == usernum || EqualsIgnoringCase(target, phone_.session().userName()))) {
    phone_.events().Send(EV_LOOPCALL, 0);
    return kStartCallLoop;
  }
  // Registration is started but not waited for; the lookup may still fail.
  if (!phone_.session().loggedOn()) phone_.session().RegisterNow();

  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The window, a missed-call notice and an incoming set-up may all reach
    // for the record at once: only one of them gets it.
    if (!Transition(SETUP_IDLE, SETUP_CALLING)) return kStartCallBusy;
    Setup& s = *setup_;
    const Endpoint keepPeer = s.peer;
    s = Setup{};
    // The record is reset completely, except that the peer is kept when the target is "###", which
    // calls that endpoint back.
    if (target == "###") s.peer = keepPeer;  // call the last peer endpoint back
    s.target = target;
    if (cls == TARGET_NAME) {
      // Names are cut to 20 characters, numbers and extra text to 30, and the message text to 400.
      s.name = Cut(target, 20);
    } else {
      s.number = Cut(target, 30);
    }
    s.extra = Cut(extra, 30);
    s.text = Cut(text, 400);
    s.bearer = bearer;
    s.value30 = value30;
    s.value31 = value31;
  }
  // If no thread can be started, the state goes back to idle, because this caller still owns the
  // record.
  if (!threads_.Start([this] { OutgoingThread(0); })) {
    state_ = SETUP_IDLE;  // shutting down; the record was ours
    return kStartCallBusy;
  }
  return 0;
}

// Only a calling or ringing set-up can be cancelled; anything else returns -3. OutgoingThread sees
// the cancelled state and sends the release itself.
int CallControl::CancelSetup() {
  int expected = SETUP_CALLING;
  if (state_.compare_exchange_strong(expected, SETUP_CANCELLED)) return 0;
  expected = SETUP_ALERTING;
  if (state_.compare_exchange_strong(expected, SETUP_CANCELLED)) return 0;
  return -3;
}

void CallControl::HangUp(const Endpoint* endpoint, int cause, int bearer) {
  // A set-up still calling or ringing is what the user hangs up. One that
  // was just answered is a call already (its slot may be there before the
  // set-up thread hands the record back): that call is released below.
  if (state_ != SETUP_IDLE && CancelSetup() == 0) return;
  SignalMessage release;
  release.BeginMessage(kUdpMessageCapacity, MSG_RELEASE);
  release.AddByte(IE_CAUSE, static_cast<uint8_t>(cause));
  // Without a bearer element, the release covers every bearer.
  if (bearer != BEARER_ALL) release.AddByte(IE_BEARER, static_cast<uint8_t>(bearer));
  if (endpoint != nullptr) {
    phone_.SendMessage(*endpoint, release);
  } else {
    // With no endpoint given, each slot's peer gets the release. The slot table is locked so it
    // cannot change during the loop.
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) phone_.SendMessage(phone_.slot(i).peer, release);
  }
  phone_.ReleaseLocal(endpoint, bearer);
}

bool CallControl::NoteMergeCall(uint32_t callId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Until the call came through the outgoing thread still reads the note;
  // an incoming set-up never makes a call this client could join.
  const int state = state_;
  // The accepted state still counts, because Accepted reads the note after the slot is added.
  const bool outgoing = state == SETUP_CALLING || state == SETUP_ALERTING || state == SETUP_ACCEPTED;
  // Once Accepted has set mergeTaken, later notes are refused.
  if (!outgoing || setup_->bearer != BEARER_VOICE || setup_->mergeTaken) return false;
  setup_->mergeCall = callId;
  return true;
}

int CallControl::GetSetupStatusText(std::string* text) const {
  const int state = state_;
  text->clear();
  auto entry = [this](int i) { return stateTexts[static_cast<size_t>(i)]; };
  auto with = [](std::string format, const std::string& who) {
    const size_t at = format.find("%s");
    if (at != std::string::npos) format.replace(at, 2, who);
    return format;
  };
  std::lock_guard<std::mutex> lock(mutex_);
  // The name is shown in preference to the number.
  const std::string who = !setup_->name.empty() ? setup_->name : setup_->number;
  switch (state) {
    case SETUP_IDLE:
    case SETUP_INCOMING:
    case SETUP_ACCEPTED:
      break;
    case SETUP_CALLING:
      *text = with(entry(setup_->peer.sin_addr.s_addr != 0 ? 4 : 11), who);
      break;
    case SETUP_ALERTING: {
      const bool transferring = setup_->mergeCall != 0 && setup_->bearer == BEARER_VOICE;
      *text = with(entry(transferring ? 14 : 5), who.empty() ? entry(13) : who);
      break;
    }
    case SETUP_ACCEPTING:
    case SETUP_CONFIRMED:
    case SETUP_CANCELLED:
    case SETUP_FAILED:
    case 9:
      *text = entry(state);
      break;
    default:
      *text = entry(10);
  }
  // state_ is read once before the lock, so the returned state always matches the text chosen.
  return state;
}

// --- outgoing set-up ---------------------------------------------------------------

int CallControl::ResolveCallee(bool* offline, bool* relay) {
  std::string target;
  int bearer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target = setup_->target;
    bearer = setup_->bearer;
    // The flag stays set until the peer's endpoint is known. SendLoop repeats the lookup while it
    // is set.
    setup_->probePending = true;
  }
  // "###" needs no lookup: it succeeds only if a peer was kept from before.
  if (target == "###") {
    std::lock_guard<std::mutex> lock(mutex_);
    setup_->probePending = false;
    return EndpointIsSet(setup_->peer) ? LOOKUP_FOUND : LOOKUP_NOTFOUND;
  }
  // A direct-address target is resolved here, without the directory.
  if (StartsWithIgnoringCase(target, kDirectAddressPrefix)) {
    Endpoint e{};
    if (!ResolveServer(target.substr(std::strlen(kDirectAddressPrefix)), &e)) return LOOKUP_NOTFOUND;
    std::lock_guard<std::mutex> lock(mutex_);
    setup_->peer = e;
    setup_->probePending = false;
    return LOOKUP_FOUND;
  }
  uint32_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = phone_.random32();
    while (session == lastSession_) session = phone_.random32();
    lastSession_ = session;
    setup_->session = session;
  }
  Endpoint resolved{};
  LookupFound found;
  const int result = phone_.lookup().LookupTarget(target, &resolved, session, static_cast<uint8_t>(bearer), 0, &found);
  // Reaching the callee through the server means the callee is offline and the set-up is relayed.
  if (result == LOOKUP_VIASERVER) *offline = *relay = true;
  // Targets starting with '+' or '#' always go through the relay.
  if (!target.empty() && (target[0] == '+' || target[0] == '#')) *relay = true;
  if (result != LOOKUP_FOUND && result != LOOKUP_VIASERVER) return result;
  std::lock_guard<std::mutex> lock(mutex_);
  Setup& s = *setup_;
  // A probe may have taught the callee's port already.
  if (!(SameAddress(s.peer, resolved) && s.peer.sin_port != 0)) s.peer = resolved;
  s.found = found;
  if (!found.number.empty()) s.number = Cut(found.number, 30);
  if (!found.name.empty()) s.name = Cut(found.name, 20);
  return LOOKUP_FOUND;
}

void CallControl::BuildSetup(SignalMessage* m, bool relay, const uint8_t* auth) {
  // setup() locks mutex_ itself, so it is called before taking the lock here.
  SetupInfo info = setup();
  uint32_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = setup_->session;
  }
  m->BeginMessage(kUdpMessageCapacity, MSG_SETUP);
  if (relay) m->AddText(IE_USER, phone_.session().ownNumber().c_str());
  // Only the low 16 bits of the codec mask are offered.
  const uint16_t mask = static_cast<uint16_t>(phone_.codecMask);
  switch (info.bearer) {
    case BEARER_VOICE:
    case BEARER_VIDEO: {
      const int codec = NegotiateCodec(nullptr);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The negotiated codec is kept in the record, so the slot and the connect acknowledgement
        // use the same one.
        setup_->codec = codec;
      }
      m->AddBearer(static_cast<uint8_t>(info.bearer), static_cast<uint8_t>(codec), 1, mask);
      // Every client of this kind captures VP3.1 pictures of 176 x 144.
      if (info.bearer == BEARER_VIDEO) m->AddVideoFormat(kVideoCodecVP31, 176, 144);
      break;
    }
    case BEARER_CHAT:
      m->AddByte2(IE_BEARER, BEARER_CHAT, 1);
      if (!info.text.empty()) m->AddText(IE_MESSAGE, info.text.c_str());
      break;
    case BEARER_SMS:
      if (services.addShortMessageElements) {
        services.addShortMessageElements(m, info);
      } else {
        m->AddByte(IE_BEARER, BEARER_SMS);
        if (!info.text.empty()) m->AddText(IE_MESSAGE, info.text.c_str());
      }
      break;
    case BEARER_FILE:
      m->AddByte(IE_BEARER, BEARER_FILE);
      m->AddText(IE_TEXT32, info.text.c_str());
      m->AddU32(IE_VALUE30, info.value30);
      m->AddU32(IE_VALUE31, info.value31);
      break;
    case BEARER_VIDEOMSG:
      m->AddByte3(IE_BEARER, BEARER_VIDEOMSG, static_cast<uint8_t>(NegotiateCodec(nullptr)), 1);
      m->AddU32(IE_VALUE30, info.value30);
      m->AddU32(IE_VALUE31, info.value31);
      break;
    default:
      m->AddByte(IE_BEARER, static_cast<uint8_t>(info.bearer));
  }
  m->AddU32(IE_SESSION, session);
  m->AddText(IE_CALLED, (!info.number.empty() ? info.number : info.name).c_str());
  // SMS always carries the sender's identity, even with CLIR set.
  AddIdentity(m, info.bearer == BEARER_SMS);
  // The 16-byte response to a challenge, supplied by Failed.
  if (auth != nullptr) m->AddBytes(IE_AUTH, auth, 16);
}

// Sends MSG_SETUP until the callee answers or five attempts went unanswered.
int CallControl::SendLoop(SignalMessage* m, bool* offline, bool* relay) {
  int bearer;
  uint32_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bearer = setup_->bearer;
    session = setup_->session;
    // The count is reset on entry. A probe that moves the peer may reset it again while the loop
    // runs.
    setup_->attempts = 0;
  }
  for (;;) {
    int attempts;
    bool probePending;
    Endpoint peer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      attempts = setup_->attempts;
      probePending = setup_->probePending;
      peer = setup_->peer;
    }
    // Sending stops after kSetupAttempts tries, or when the socket closes or the engine stops.
    if (attempts >= kSetupAttempts || !phone_.socketOpen() || phone_.stopping()) {
      // Giving up must win against an answer landing now, or the callee
      // would ring for a caller that has left.
      if (Transition(SETUP_CALLING, SETUP_FAILED)) return kSendLoopGaveUp;
      return state_;
    }
    // From the second try on, the lookup is repeated while the peer's endpoint is still pending.
    if (attempts > 0 && probePending) phone_.lookup().RepeatLookup(session, static_cast<uint8_t>(bearer), *relay);
    const uint32_t deadline = phone_.Now() + kAttemptWaitMs;  // before the send: an answer may be quick
    phone_.SendMessage(peer, *m);
    while (state_ == SETUP_CALLING && !TickReached(phone_.Now(), deadline) && !phone_.stopping()) SleepMs(kStepMs);
    if (state_ != SETUP_CALLING) return state_;

    std::unique_lock<std::mutex> lock(mutex_);
    if (setup_->attempts != attempts) continue;  // a probe moved the peer and restarted the count
    // On the last direct try, the server is asked whether it can carry the set-up. If it can, the
    // message is rebuilt for the relay and counting restarts at 1, which allows kSetupAttempts - 1
    // further sends.
    if (attempts == kSetupAttempts - 1 && !*offline) {
      // Last try: ask the server whether it carries the set-up instead.
      const std::string target = setup_->target;
      // The lock is released because the lookup waits on the network.
      lock.unlock();
      Endpoint relayPoint{};
      const int result = phone_.lookup().LookupTarget(target, &relayPoint, session, static_cast<uint8_t>(bearer), 1);
      if (result == LOOKUP_VIASERVER) {
        *offline = *relay = true;
        BuildSetup(m, true, nullptr);
        lock.lock();
        setup_->peer = relayPoint;
        setup_->attempts = 1;
        continue;
      }
      lock.lock();
    }
    ++setup_->attempts;
  }
}

void CallControl::OutgoingThread(int hops) {
  // challengeAnswered lives across retries, so a second challenge ends as an authentication
  // failure.
  bool offline = false, relay = false, challengeAnswered = false;
  const int lookup = ResolveCallee(&offline, &relay);
  SetupInfo info = setup();
  if (lookup != LOOKUP_FOUND) {
    EndOutgoing();
    if (info.bearer == BEARER_VIDEOMSG) {
      phone_.events().Send(EV_VIDEOMSGFAILED, 0);
    } else if (info.bearer == BEARER_SMS) {
      if (services.shortMessageNotSent) services.shortMessageNotSent(info);
      phone_.events().Send(EV_SMSNOTSENT, 0);
    } else {
      // The lookup result is negated to index the table. A result of -2 logs CAUSE_OFFLINE and
      // reports 2 in the event's low bits.
      static constexpr int kCauseOfLookup[] = {0, CAUSE_INVALIDNUMBER, CAUSE_OFFLINE, CAUSE_NOSERVER, CAUSE_SERVERDOWN};
      const int entry = OpenLogEntry(true, info.bearer, info.number, info.name);
      UpdateLogEntry(entry, 0, kCauseOfLookup[-lookup], true);
      phone_.events().Send(EV_SETUPNOTREACHED, NotVoice(info.bearer, 0x10000) | -lookup);
    }
    return;
  }

  bool carries;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    // A slot to the same peer that already carries this bearer makes the call redundant.
    const int existing = phone_.FindSlot(info.peer);
    carries = existing >= 0 && phone_.slot(existing).Carries(info.bearer);
  }
  if (carries) {
    EndOutgoing();
    phone_.events().Send(EV_ALREADYCONNECTED, NotVoice(info.bearer, 0x10000));
    return;
  }
  // SMS and video messages get no call-log entry from this thread.
  if (info.bearer != BEARER_SMS && info.bearer != BEARER_VIDEOMSG) {
    const int entry = OpenLogEntry(true, info.bearer, info.number, info.name);
    std::lock_guard<std::mutex> lock(mutex_);
    setup_->logEntry = entry;
  }

  SignalMessage m;
  // The message is built once. SendLoop and Failed rebuild it in place when the relay or a
  // challenge changes it.
  BuildSetup(&m, relay, nullptr);
  for (;;) {
    const int state = SendLoop(&m, &offline, &relay);
    if (state == kSendLoopGaveUp) {
      EndUnanswered(info.bearer);  // five sends without an answer
      return;
    }
    if (state == SETUP_ALERTING) {
      phone_.events().Post(EV_ALERTING, 0);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The timer starts when ringing begins; the callee's signs of life update it elsewhere.
        setup_->lastPeerSign = phone_.Now();
      }
      // A ringing callee shows every 2 s that it is still there; 15 s of
      // silence means it went away.
      bool vanished = false;
      while (state_ == SETUP_ALERTING && !phone_.stopping()) {
        uint32_t lastSign;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          lastSign = setup_->lastPeerSign;
        }
        if (TickDiff(phone_.Now(), lastSign) >= static_cast<int32_t>(kMediaTimeoutMs)) {
          // Failing only from the ringing state, so an answer or a cancel that got there first
          // wins.
          vanished = Transition(SETUP_ALERTING, SETUP_FAILED);  // an answer or a cancel may win
          break;
        }
        SleepMs(kStepMs);
      }
      if (vanished || state_ == SETUP_ALERTING) {  // the callee vanished, or the engine stops
        EndUnanswered(info.bearer);
        return;
      }
    }
    // The state is read again: ringing may have ended in an answer, a refusal or a cancel.
    const int now = state_;
    if (now == SETUP_FAILED) {
      // A retry re-enters SendLoop with the rebuilt message.
      if (Failed(offline, relay, &m, &challengeAnswered, hops)) continue;  // retry with the same thread
      return;
    }
    if (now == SETUP_ACCEPTED) {
      Accepted(offline, relay);
      FinishOutgoing(info.bearer == BEARER_SMS);
      return;
    }
    if (now == SETUP_CANCELLED) {
      SignalMessage release;
      Endpoint peer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        release.BeginMessage(kUdpMessageCapacity, MSG_RELEASE);
        release.AddByte(IE_BEARER, static_cast<uint8_t>(setup_->bearer));
        peer = setup_->peer;
      }
      phone_.SendMessage(peer, release);
      FinishOutgoing(false);
      return;
    }
    // Any other state ends the set-up as unanswered.
    EndUnanswered(info.bearer);
    return;
  }
}

// The outgoing thread hands the record back. Nothing of the record is
// touched after this: a new set-up may own it at once.
void CallControl::EndOutgoing() {
  // The record is handed back here, and this thread touches it no further.
  state_ = SETUP_IDLE;  // states 4 to 8 belong to this thread alone
  At(SetupPoint::OutgoingOver);
}

void CallControl::EndUnanswered(int bearer) {
  phone_.events().Post(EV_NOANSWER, NotVoice(bearer, 1));
  CloseSetupLogEntry(0, CAUSE_NOANSWER);
  // The missed-call notice is sent only when offlineCallSMS is set.
  if (phone_.settings.offlineCallSMS != 0 && services.sendMissedCallNotice) services.sendMissedCallNotice(setup());
  FinishOutgoing(false);
}

void CallControl::CloseSetupLogEntry(uint32_t setFlags, int cause) {
  std::lock_guard<std::mutex> lock(mutex_);
  UpdateLogEntry(setup_->logEntry, setFlags, cause, true);
  // After this, the entry is -1, so a second close does nothing.
  setup_->logEntry = -1;
}

// Returns true when the set-up goes on (challenge answered, redirected).
bool CallControl::Failed(bool offline, bool relay, SignalMessage* m, bool* challengeAnswered, int hops) {
  int result;
  SetupInfo info = setup();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result = setup_->result;
  }
  // A challenge is answered only once, and only on a relayed set-up.
  if (result == kResultChallenge && relay && !*challengeAnswered) {
    uint8_t challenge[16], response[16];
    uint8_t key[16];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::memcpy(challenge, setup_->challenge, 16);
      setup_->attempts = 0;
    }
    phone_.session().CopyAuthKey(key);
    // The response is the challenge enciphered with the session's authentication key.
    AesEncryptBlock(key, challenge, response);
    BuildSetup(m, relay, response);
    *challengeAnswered = true;
    // Going back to calling lets OutgoingThread's loop resend with the response.
    Transition(SETUP_FAILED, SETUP_CALLING);
    return true;
  }
  if (result == kResultChallenge) result = CAUSE_AUTH;
  if (result == kResultRedirected) {
    BuildSetup(m, relay, nullptr);
    Transition(SETUP_FAILED, SETUP_CALLING);
    return true;
  }

  // A refused SMS has no log entry to close. It reports and finishes here.
  if (info.bearer == BEARER_SMS && !info.text.empty()) {
    if (services.shortMessageNotSent) services.shortMessageNotSent(info);
    phone_.events().Send(EV_SMSREFUSED, 0);
    FinishOutgoing(false);
    return false;
  }
  // Only the low byte of the result is logged as the cause, and an offline callee overrides it.
  CloseSetupLogEntry(0, offline ? CAUSE_OFFLINE : (result & 0xFF));
  // A forward resets the record to the forward-to number and runs the whole set-up again in this
  // thread, up to kMaxForwardHops deep. False is returned because the nested run has already
  // finished the set-up.
  if (result == CAUSE_FORWARDED && hops < kMaxForwardHops) {
    // Called again at the forward-to number, with the same bearer and text.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Setup& s = *setup_;
      s.target = s.forwardTo;
      NormalizeTarget(&s.target);
      s.number = Cut(s.target, 30);
      s.name.clear();
      s.peer = Endpoint{};
      s.found = LookupFound{};
      s.logEntry = -1;
      s.result = 0;
    }
    phone_.events().Post(EV_FORWARDED, 0);
    Transition(SETUP_FAILED, SETUP_CALLING);
    OutgoingThread(hops + 1);
    return false;
  }
  // An offline callee skips FinishOutgoing, so no EV_SETUPDONE is sent.
  if (offline) {
    EndOutgoing();
    phone_.events().Send(EV_SETUPNOTREACHED, NotVoice(info.bearer, 0x10000) | 2);
    if (services.sendMissedCallNotice) services.sendMissedCallNotice(info);
    return false;
  }
  phone_.events().Post(EV_REFUSED, NotVoice(info.bearer, 1));
  FinishOutgoing(false);
  return false;
}

void CallControl::Accepted(bool offline, bool) {
  SetupInfo info = setup();
  // A delivered SMS makes no slot. OutgoingThread then calls FinishOutgoing with smsDelivered
  // true.
  if (info.bearer == BEARER_SMS) {
    if (services.shortMessageSent) services.shortMessageSent(info, offline);
    phone_.events().Send(EV_SMSSENT, offline ? 1 : 0);
    return;
  }
  uint32_t callId = 0;
  uint8_t option;
  int logEntry;
  LookupFound found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entry is marked answered but stays open. The slot takes it over and closes it later.
    UpdateLogEntry(setup_->logEntry, kLogAnswered, 0, false);
    option = setup_->option;
    logEntry = setup_->logEntry;
    setup_->logEntry = -1;  // the slot owns it now
    found = setup_->found;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    // If AddSlot fails, callId stays 0 and the answered entry is closed at once.
    const int slot = phone_.AddSlot(info.peer, info.number.c_str(), info.bearer, SLOT_OUTGOING, info.name.c_str());
    if (slot >= 0) {
      CallSlot& s = phone_.slot(slot);
      s.logEntries[info.bearer] = logEntry;
      s.peerPrivate = found.second;
      s.peerSeen = found.third;
      s.codec = info.codec;
      if (info.bearer == BEARER_CHAT) s.chatOption = option & 1;
      callId = s.callId;
    }
  }
  if (callId == 0) {
    UpdateLogEntry(logEntry, 0, 0, true);
    return;
  }
  const intptr_t id = static_cast<intptr_t>(callId);
  switch (info.bearer) {
    case BEARER_VOICE:
      phone_.events().Send(EV_CALLSTARTED, 0);
      break;
    case BEARER_VIDEO:
      phone_.events().Send(EV_VIDEOCALL, id);
      break;
    case BEARER_CHAT:
      phone_.events().Send(EV_CHATSTARTED, id);
      break;
    case BEARER_FILE:
      phone_.events().Post(EV_FILESTART, id);
      break;
    case BEARER_VIDEOMSG:
      phone_.events().Post(EV_VIDEOMSGSTART, id);
      break;
    default:
      break;
  }
  // The acknowledgement goes out only after the slot exists.
  SendConnectAck(info.peer, 0);
  At(SetupPoint::SlotAdded);
  // Media starts by call id, so a slot released in the meantime is skipped.
  StartSlotMedia(callId);
  if (info.bearer == BEARER_VOICE) {
    uint32_t merge;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      merge = setup_->mergeCall;
      // mergeTaken is set together with reading the note, so NoteMergeCall refuses any later note.
      setup_->mergeTaken = true;
    }
    if (merge != 0 && services.transferOnConnect) services.transferOnConnect(merge, callId);
  }
  if (info.bearer == BEARER_VIDEO) {
    uint8_t probe[kSizeProbeBytes] = {MSG_SIZEPROBE, 0, 0x0e, 0xa4};
    phone_.SendTo(info.peer, probe, sizeof probe);
    phone_.events().Send(EV_VIDEOSTARTED, id);
  }
}

void CallControl::SendConnectAck(const Endpoint& to, int cause30) {
  SetupInfo info = setup();
  bool unusable;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unusable = setup_->codecUnusable;
  }
  SignalMessage ack;
  ack.BeginMessage(kUdpMessageCapacity, MSG_CONNECTACK);
  if (info.bearer == BEARER_VOICE || info.bearer == BEARER_VIDEO) {
    // The bearer's third byte is 3 when the set-up marked the codec unusable, and 0 otherwise.
    ack.AddByte3(IE_BEARER, static_cast<uint8_t>(info.bearer), static_cast<uint8_t>(info.codec), unusable ? 3 : 0);
  }
  ack.AddEndpoint(IE_PRIVATEEP, htonl(phone_.session().localAddress()), htons(phone_.port()));
  const Endpoint seen = phone_.session().seenEndpoint();
  ack.AddEndpoint(IE_ALTEP, seen.sin_addr.s_addr, seen.sin_port);
  // The cause element is added only for cause 30.
  if (cause30 == 30) ack.AddByte(IE_CAUSE, 30);
  phone_.SendMessage(to, ack);
}

void CallControl::FinishOutgoing(bool smsDelivered) {
  SetupInfo info = setup();
  // The entry is closed only if this record still owns it; Accepted already moved it to -1.
  CloseSetupLogEntry(0, 0);
  // Idle before the window hears of it, so a hang-up it answers with acts on
  // the call and not on a set-up that is over, and a redial is not busy.
  EndOutgoing();
  phone_.events().Send(EV_SETUPDONE, 0);
  if (info.bearer == BEARER_SMS && !smsDelivered) phone_.events().Send(EV_SMSNOTSENT, 0);
}
