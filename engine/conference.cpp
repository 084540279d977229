/*
 * Runs video conferences and call transfers over the engine's signalling. On the inviting side,
 * StartVideoConference marks the selected video calls and starts RunThread, which repeats
 * invitations, waits for answers, cancels parties that stay silent and then sends each accepted
 * party a list of the others; HandleReply moves each slot's confState along as replies arrive. On
 * the invited side, HandleInvite keeps one membership (memberState_, inviter_, memberSession_),
 * asks the user, and on receiving the list starts JoinThread, whose MSG_CONFJOIN steps HandleJoin
 * answers by creating member calls. Slots are guarded by the phone's mediaLock and conference
 * state by mutex_; when both are held together, mediaLock is taken first.
 */
#include "engine/conference.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstring>

#include "engine/call_control.h"
#include "engine/call_hold.h"
#include "engine/events.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/thread_start.h"
#include "platform/tick_clock.h"

namespace {

// Only the IP address is checked: a zero address means none, whatever the port.
bool HasAddress(const sockaddr_in& e) { return e.sin_addr.s_addr != 0; }

// A transfer travels as bearer 0 with the conference flag, a conference as
// bearer 5 without it; any other pair is no invitation of ours.
bool ValidRun(const ParsedMessage& p, bool* transfer) {
  // The flag is written to *transfer before validation, so callers see it even when the pair is
  // rejected.
  const bool flag = p.result[RESULT_CONFFLAG] != 0;
  *transfer = flag;
  return (p.bearer == BEARER_CONFERENCE && !flag) || (p.bearer == BEARER_VOICE && flag);
}

void CopyText(char* to, size_t size, const char* from) {
  // strncpy leaves the buffer unterminated when the source fills it, so the last byte is forced to
  // zero. Text longer than size - 1 is cut off, and size must be at least 1.
  std::strncpy(to, from, size - 1);
  to[size - 1] = 0;
}

}  // namespace

Conference::Conference(tPhone& phone) : phone_(phone) {}

// Shutdown runs here as well, so neither thread outlives the object. A second run is harmless
// because a thread is joined only while joinable.
Conference::~Conference() { OnEngineShutdown(); }

void Conference::Install() {
  // The third argument is ignored. The bool result reports whether the datagram was one of the
  // conference types.
  phone_.calls().services.sessionHandlers.push_back(
      [this](Datagram& d, const ParsedMessage& p, uint32_t) { return HandleMessage(d, p); });
  phone_.AddShutdownStep(this);
  phone_.AddSlotObserver(this);
  // A transfer noted while the third party was being called starts once
  // that call is through.
  phone_.calls().services.transferOnConnect = [this](uint32_t mergeCall, uint32_t newCall) {
    StartTransfer(mergeCall, newCall);
  };
}

void Conference::OnEngineShutdown() {
  {
    // Threads start under mutex_ after a look at stopping_: none starts
    // after this.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  // Joining happens after mutex_ is released, because both threads take mutex_ in Pause and
  // elsewhere; joining under it could deadlock.
  if (runThread_.joinable()) runThread_.join();
  if (joinThread_.joinable()) joinThread_.join();
}

// A membership that has gone stale reads as MEMBER_NONE, even though memberState_ itself has not
// been reset yet.
int Conference::memberState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return MemberStateLiveLocked() ? memberState_ : MEMBER_NONE;
}

bool Conference::MemberStateLiveLocked() const {
  // TickDiff gives a signed difference, so a membership counts as live only for the first
  // kMemberStaleMs after its last change.
  return memberState_ != MEMBER_NONE && TickDiff(phone_.Now(), memberSince_) < static_cast<int32_t>(kMemberStaleMs);
}

// The wait ends early only when stopping_ is set. A false result, meaning the conference or the
// whole phone is stopping, is what makes the send loops quit.
bool Conference::Pause(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
  return !stopping_ && !phone_.stopping();
}

// --- the video conference at the inviting side ------------------------------------------

namespace {
// A call the conference can invite: video, selected here, and an address
// the other members can reach it at (the one the server saw, or for a call
// made without the server the peer's own).
bool ConferenceCandidate(const CallSlot& slot) {
  return slot.Carries(BEARER_VIDEO) && (slot.confSelect & kSelectedHere) &&
         (HasAddress(slot.peerSeen) || HasAddress(slot.peer));
}
}  // namespace

uint32_t Conference::confSession() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return confSession_;
}

int Conference::StartVideoConference() {
  // Only one run may be active at a time, so a second call returns -1 until RunThread clears
  // running_ at its end.
  if (running_.exchange(true)) return -1;
  {
    std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
    int candidates = 0;
    for (int i = 0; i < phone_.slotCount(); ++i) candidates += ConferenceCandidate(phone_.slot(i)) ? 1 : 0;
    // A conference needs at least two candidates. Otherwise running_ is reset and the start is
    // refused.
    if (candidates < 2) {
      running_ = false;
      return -1;
    }
    // Members already in the conference keep their progress; new ones are
    // invited.
    for (int i = 0; i < phone_.slotCount(); ++i) {
      CallSlot& slot = phone_.slot(i);
      if (!ConferenceCandidate(slot)) {
        // Slots that are no longer candidates drop out of the conference state altogether.
        slot.confState = CONF_NONE;
      } else if (slot.confState != CONF_JOINED) {
        slot.confState = CONF_INVITED;
      }
    }
  }
  // The previous run has already cleared running_, but its thread may still be posting its last
  // event, so it is joined before runThread_ is reused.
  if (runThread_.joinable()) runThread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked under mutex_, which OnEngineShutdown also takes to set stopping_, so no thread starts
  // once shutdown has begun.
  if (stopping_) {
    running_ = false;
    return -1;
  }
  transferMode_ = false;
  runThread_ = StartThread([this] { RunThread(false); });
  return 0;
}

void Conference::SendConferenceEnd(const Endpoint& to, uint32_t session, const Endpoint* dropped) {
  SignalMessage m;
  // With a dropped endpoint this is a MSG_CONFDROP that names that one member. Without one it is a
  // MSG_CONFCANCEL, which ends the conference for the receiver.
  m.BeginMessage(kUdpMessageCapacity, dropped != nullptr ? MSG_CONFDROP : MSG_CONFCANCEL);
  m.AddByte(IE_BEARER, BEARER_CONFERENCE);
  m.AddU32(IE_SESSION, session);
  if (dropped != nullptr) m.AddEndpointList(IE_EPLIST, dropped, 1);
  phone_.SendMessage(to, m);
}

void Conference::RemoveFromConference(uint32_t callId) {
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  std::unique_lock<std::mutex> lock(mutex_);
  // Only the owner of a conference removes members from it.
  if (!OwnConferenceLocked()) return;
  const uint32_t session = confSession_;
  const int index = phone_.FindSlotByCallId(callId);
  if (index < 0 || phone_.slot(index).confState == CONF_NONE) return;
  CallSlot& removed = phone_.slot(index);
  removed.confState = CONF_NONE;
  SendConferenceEnd(removed.peer, session, nullptr);
  std::vector<int> remaining;
  for (int i = 0; i < phone_.slotCount(); ++i) {
    if (phone_.slot(i).confState != CONF_NONE) remaining.push_back(i);
  }
  // With two or more members left, the conference goes on, and each of them is told to drop the
  // removed member at the address by which that member is reached from them. For example, removing
  // one of three leaves two, who each get a MSG_CONFDROP. Removing one of two leaves one, so the
  // code below ends the conference.
  if (remaining.size() >= 2) {
    for (int i : remaining) {
      const Endpoint dropped = MemberEndpoint(removed, phone_.slot(i));
      SendConferenceEnd(phone_.slot(i).peer, session, &dropped);
    }
    return;
  }
  // The session is cleared, so replies still arriving for it are ignored by HandleReply.
  confSession_ = 0;
  for (int i : remaining) {
    SendConferenceEnd(phone_.slot(i).peer, session, nullptr);
    phone_.slot(i).confState = CONF_NONE;
  }
}

void Conference::EndConference() {
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  std::lock_guard<std::mutex> lock(mutex_);
  // Every member that is still in the conference gets a cancel, after which the session is cleared
  // so this client owns no conference any more.
  if (!OwnConferenceLocked()) return;
  for (int i = 0; i < phone_.slotCount(); ++i) {
    CallSlot& slot = phone_.slot(i);
    if (slot.confState == CONF_NONE) continue;
    SendConferenceEnd(slot.peer, confSession_, nullptr);
    slot.confState = CONF_NONE;
  }
  confSession_ = 0;
  wake_.notify_all();
}

// --- the run at the inviting side ----------------------------------------------------------

int Conference::CountAt(uint8_t state) const {
  // mediaLock is recursive, so callers that already hold it may count. Each call is a separate
  // snapshot, and AnyAt's two counts come from two of them.
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  int n = 0;
  for (int i = 0; i < phone_.slotCount(); ++i) n += phone_.slot(i).confState == state ? 1 : 0;
  return n;
}

bool Conference::AnyAt(uint8_t a, uint8_t b) const { return CountAt(a) + CountAt(b) > 0; }

void Conference::AddRunBearer(SignalMessage* m, bool transfer) const {
  // Mirrors ValidRun: a transfer goes out as the voice bearer plus the flag, a conference as the
  // conference bearer alone.
  if (transfer) {
    m->AddByte(IE_BEARER, BEARER_VOICE);
    m->AddByte(IE_CONFFLAG, 1);
  } else {
    m->AddByte(IE_BEARER, BEARER_CONFERENCE);
  }
}

Endpoint Conference::MemberEndpoint(const CallSlot& member, const CallSlot& receiver) {
  // Behind the same address translator the member is reached at its own
  // private address; elsewhere at the address the server sees. A call made
  // without the server knows neither: the peer's address is all there is.
  if (!HasAddress(member.peerSeen)) return member.peer;
  if (SameAddress(member.peerSeen, receiver.peerSeen)) {
    return HasAddress(member.peerPrivate) ? member.peerPrivate : member.peerSeen;
  }
  return member.peerSeen;
}

void Conference::SendInvitations(uint32_t session, bool transfer, bool withList) {
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  // The first phase (withList false) repeats a plain invitation to slots still in CONF_INVITED.
  // The list phase goes to slots in CONF_ACCEPTED.
  const uint8_t target = withList ? CONF_ACCEPTED : CONF_INVITED;
  for (int i = 0; i < phone_.slotCount(); ++i) {
    const CallSlot& receiver = phone_.slot(i);
    if (receiver.confState != target) continue;
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_CONFINVITE);
    AddRunBearer(&m, transfer);
    m.AddU32(IE_SESSION, session);
    if (withList) {
      // Zero-filled, so entries past n carry no address. HandleInvite reads an empty first entry
      // as an invitation without a list.
      sockaddr_in list[kMaxEndpointList] = {};
      uint32_t n = 0;
      for (int j = 0; j < phone_.slotCount() && n < kMaxEndpointList; ++j) {
        const CallSlot& member = phone_.slot(j);
        // A receiver never finds itself in its own list. Every other accepted or listed member is
        // given at the address that suits this receiver.
        if (j == i || (member.confState != CONF_ACCEPTED && member.confState != CONF_LISTED)) continue;
        list[n++] = MemberEndpoint(member, receiver);
      }
      m.AddEndpointList(IE_EPLIST, list, n);
    }
    phone_.SendMessage(receiver.peer, m);
  }
}

void Conference::RunThread(bool transfer) {
  uint32_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (confSession_ == 0) confSession_ = phone_.random32();
    session = confSession_;
  }
  const uint32_t start = phone_.Now();
  auto elapsed = [&] { return static_cast<uint32_t>(TickDiff(phone_.Now(), start)); };

  // Invitations until every party answered, for at most 5 s.
  while (elapsed() < kInviteMs && CountAt(CONF_INVITED) > 0) {
    SendInvitations(session, transfer, false);
    // A stop ends this loop at once. Otherwise it runs until no party is still CONF_INVITED or
    // kInviteMs has passed.
    if (!Pause(kRepeatMs)) break;
  }
  // The users being asked have until 15 s from the start.
  while (!stopping_ && elapsed() < kAnswerMs && AnyAt(CONF_INVITED, CONF_ASKING)) Pause(100);

  // Parties that did not answer in time are told so.
  std::vector<Endpoint> cancelled;
  {
    // Parties still invited or being asked are marked declined under the lock, and their cancels
    // are sent once the lock is released.
    std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) {
      CallSlot& slot = phone_.slot(i);
      if (slot.confState != CONF_INVITED && slot.confState != CONF_ASKING) continue;
      slot.confState = CONF_DECLINED;
      cancelled.push_back(slot.peer);
    }
  }
  for (const Endpoint& peer : cancelled) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_CONFCANCEL);
    AddRunBearer(&m, transfer);
    m.AddU32(IE_SESSION, session);
    phone_.SendMessage(peer, m);
  }

  // With two accepted parties or more, each gets the list of the others.
  if (CountAt(CONF_ACCEPTED) >= 2) {
    // The list is repeated until every accepted party has replied with class 3, which moves it to
    // CONF_LISTED, or until kListMs has passed.
    const uint32_t listStart = phone_.Now();
    while (!stopping_ && TickDiff(phone_.Now(), listStart) < static_cast<int32_t>(kListMs) &&
           CountAt(CONF_ACCEPTED) > 0) {
      SendInvitations(session, transfer, true);
      if (!Pause(kRepeatMs)) break;
    }
  }

  std::vector<uint32_t> joined;
  {
    std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) {
      CallSlot& slot = phone_.slot(i);
      // A listed party counts as joined from here on.
      if (slot.confState == CONF_LISTED) slot.confState = CONF_JOINED;
      if (slot.confState == CONF_JOINED) joined.push_back(slot.callId);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    transferMode_ = false;
    // A transfer session ends with its run, so later replies are ignored. A conference keeps its
    // session for RemoveFromConference and EndConference.
    if (transfer) confSession_ = 0;
  }
  // The two parties talk to each other now; this client leaves them. A
  // transfer where one party never took the list keeps both calls.
  if (transfer && joined.size() >= 2) {
    // Both transferred parties joined, so the first two joined calls are released with
    // kTransferCause. With fewer than two joined, both calls stay up.
    for (size_t i = 0; i < 2; ++i) phone_.ReleaseCall(joined[i], kTransferCause, BEARER_ALL);
  }
  // Cleared before the event is posted, so a new StartVideoConference can already begin; it joins
  // this thread before starting its own.
  running_ = false;
  phone_.events().Post(EV_CALLSCHANGED, 0);
}

void Conference::HandleReply(const Datagram& d, const ParsedMessage& p) {
  if (p.bearer != BEARER_CONFERENCE && p.bearer != BEARER_VOICE) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A reply counts only when it carries the session currently being run.
    if (confSession_ == 0 || !p.sessionPresent || p.session != confSession_) return;
  }
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  const int index = phone_.FindSlot(d.from);
  if (index < 0) return;
  CallSlot& slot = phone_.slot(index);
  // The classes match what HandleInvite and AnswerConference send: 2 means the user is being
  // asked, 1 accepted, 0 refused, 3 the list was taken. An "asking" reply moves only a slot that
  // is still invited, so a late repeat does not undo an acceptance.
  switch (p.result[RESULT_CLASS]) {
    case 2:
      if (slot.confState == CONF_INVITED) slot.confState = CONF_ASKING;
      break;
    case 1:
      slot.confState = CONF_ACCEPTED;
      break;
    case 0:
      slot.confState = CONF_DECLINED;
      break;
    case 3:
      slot.confState = CONF_LISTED;
      break;
    default:
      break;
  }
}

// --- the invited side ----------------------------------------------------------------------

void Conference::Reply(const Endpoint& to, uint8_t bearer, uint32_t session, uint8_t resultClass, uint8_t cause) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_CONFREPLY);
  m.AddByte(IE_BEARER, bearer);
  m.AddU32(IE_SESSION, session);
  // A cause is carried only with a refusal (class 0).
  if (resultClass == 0) {
    m.AddByte2(IE_RESULT, resultClass, cause);
  } else {
    m.AddByte(IE_RESULT, resultClass);
  }
  phone_.SendMessage(to, m);
}

void Conference::HandleInvite(const Datagram& d, const ParsedMessage& p) {
  if (phone_.CallIdOf(d.from) == 0) return;  // only a party of a call invites
  bool transfer = false;
  // A missing bearer is treated as voice, so that the reply still names a bearer.
  const uint8_t bearer = p.bearer == kBearerAbsent ? uint8_t{BEARER_VOICE} : p.bearer;
  if (!ValidRun(p, &transfer)) {
    // Any bearer and flag pair other than the two valid ones is refused as not supported.
    Reply(d.from, bearer, p.session, 0, CAUSE_NOTSUPPORTED);
    return;
  }
  bool startJoin = false;
  uint8_t resultClass = 0, cause = 0;
  bool askUser = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stale membership is cleared first, so the invitation is judged as if there were none.
    if (!MemberStateLiveLocked()) memberState_ = MEMBER_NONE;
    // While a membership is live, any other session or inviter is refused with CAUSE_SETTINGUP.
    // The same inviter repeating its invitation gets the answer that fits the current state.
    if (memberState_ != MEMBER_NONE && (p.session != memberSession_ || !SameEndpoint(d.from, inviter_))) {
      resultClass = 0;
      cause = CAUSE_SETTINGUP;
    } else if (!HasAddress(p.endpointList[0])) {
      // An invitation whose list has no first address is the first phase, and asks to take part.
      if (transfer) {
        // A transfer is taken without asking: the user is in the call. A
        // repeated invitation changes nothing.
        if (memberState_ < MEMBER_ACCEPTED) {
          inviter_ = d.from;
          memberSession_ = p.session;
          memberState_ = MEMBER_ACCEPTED;
          memberSince_ = phone_.Now();
        }
        resultClass = 1;
      } else {
        // The user is asked only for a fresh membership, or after the earlier inviter's call has
        // ended. Repeats are answered 2 while the user is still asking and 1 after acceptance.
        if (memberState_ == MEMBER_NONE || memberState_ == MEMBER_RELEASED) {
          inviter_ = d.from;
          memberSession_ = p.session;
          memberState_ = MEMBER_ASKING;
          memberSince_ = phone_.Now();
          askUser = true;
        }
        resultClass = memberState_ < MEMBER_ACCEPTED ? 2 : 1;
      }
    } else if (memberState_ < MEMBER_ACCEPTED) {
      // A list that arrives before this side has accepted is refused.
      resultClass = 0;
    } else {
      // Only the first list starts the join and copies the list into members_. Repeated lists are
      // answered 3 and change nothing.
      if (memberState_ == MEMBER_ACCEPTED) {
        memberState_ = MEMBER_JOINING;
        memberSince_ = phone_.Now();
        for (int i = 0; i < kMaxEndpointList; ++i) members_[i] = Member{p.endpointList[i], false};
        startJoin = true;
      }
      resultClass = 3;
    }
  }
  // Posted after mutex_ is released, with the inviter's call id as its value.
  if (askUser) phone_.events().Post(EV_CONFREQUEST, static_cast<intptr_t>(phone_.CallIdOf(d.from)));
  if (startJoin) {
    // An earlier join thread is joined before joinThread_ is replaced. stopping_ is checked under
    // mutex_, so shutdown cannot miss the new thread.
    if (joinThread_.joinable()) joinThread_.join();
    const uint32_t session = p.session;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) joinThread_ = StartThread([this, transfer, session] { JoinThread(transfer, session); });
  }
  Reply(d.from, transfer ? uint8_t{BEARER_VOICE} : bearer, p.session, resultClass, cause);
}

int Conference::AnswerConference(bool accept) {
  Endpoint inviter;
  uint32_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Works only while the user is still being asked and the membership has not gone stale;
    // otherwise the result is -1.
    if (memberState_ != MEMBER_ASKING || !MemberStateLiveLocked()) return -1;
    memberState_ = accept ? MEMBER_ACCEPTED : MEMBER_NONE;
    memberSince_ = phone_.Now();
    inviter = inviter_;
    session = memberSession_;
  }
  // Acceptance is class 1 and refusal class 0, with cause 0.
  Reply(inviter, BEARER_CONFERENCE, session, accept ? 1 : 0, 0);
  return 0;
}

void Conference::AddOwnEndpoints(SignalMessage* m) const {
  // The local address and port are converted to network order. The server-seen endpoint is added
  // as it is stored.
  m->AddEndpoint(IE_PRIVATEEP, htonl(phone_.session().localAddress()), htons(phone_.port()));
  const Endpoint seen = phone_.session().seenEndpoint();
  m->AddEndpoint(IE_ALTEP, seen.sin_addr.s_addr, seen.sin_port);
}

void Conference::JoinThread(bool transfer, uint32_t session) {
  // No peer message is passed, so this is the codec this side proposes. It is kept in ownCodec_.
  const int codec = phone_.calls().NegotiateCodec(nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ownCodec_ = codec;
  }
  const uint32_t start = phone_.Now();
  // Step-0 joins are repeated every kRepeatMs to each listed member that has not answered, for at
  // most kJoinMs.
  while (!stopping_ && TickDiff(phone_.Now(), start) < static_cast<int32_t>(kJoinMs)) {
    std::vector<Endpoint> open;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Member& m : members_) {
        if (HasAddress(m.endpoint) && !m.answered) open.push_back(m.endpoint);
      }
    }
    // Every listed member has answered with step 1, so nothing remains to send.
    if (open.empty()) break;
    for (const Endpoint& to : open) {
      SignalMessage m;
      m.BeginMessage(kUdpMessageCapacity, MSG_CONFJOIN);
      if (transfer) {
        m.AddBearer(BEARER_VOICE, static_cast<uint8_t>(codec), 1, static_cast<uint16_t>(phone_.codecMask.load()));
        m.AddByte(IE_CONFFLAG, 1);
      } else {
        m.AddByte(IE_BEARER, BEARER_CONFERENCE);
      }
      m.AddU32(IE_SESSION, session);
      m.AddByte(IE_CONFROLE, 0);
      AddOwnEndpoints(&m);
      if (!phone_.settings.clir) {
        m.AddText(IE_CALLING, phone_.session().usernum().c_str());
        m.AddText(IE_NAME, phone_.session().userName().c_str());
      }
      phone_.SendMessage(to, m);
    }
    if (!Pause(kRepeatMs)) break;
  }
  // A conference member stays in its membership. A transfer member leaves it and releases its call
  // to the inviter, since it now talks to the other party directly.
  if (!transfer) return;
  Endpoint inviter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    memberState_ = MEMBER_NONE;
    inviter = inviter_;
  }
  const uint32_t callId = phone_.CallIdOf(inviter);
  if (callId != 0) phone_.ReleaseCall(callId, kTransferCause, BEARER_ALL);
}

uint32_t Conference::AddMemberCall(const Endpoint& from, const ParsedMessage& p, int bearer, int codec) {
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  // Callers treat 0 as "no call added", since no slot was available.
  const int index = phone_.AddSlot(from, p.texts[TEXT_CALLING], bearer, SLOT_MEMBER, p.texts[TEXT_NAME]);
  if (index < 0) return 0;
  CallSlot& slot = phone_.slot(index);
  CopyText(slot.number, sizeof slot.number, p.texts[TEXT_CALLING]);
  CopyText(slot.name, sizeof slot.name, p.texts[TEXT_NAME]);
  // The peer's own addresses are stored only when the join carried them, so that existing values
  // are not overwritten with zeros.
  if (HasAddress(p.endpoint20)) slot.peerPrivate = p.endpoint20;
  if (HasAddress(p.endpoint21)) slot.peerSeen = p.endpoint21;
  if (bearer == BEARER_VOICE) slot.codec = codec;
  return slot.callId;
}

void Conference::StartMedia(uint32_t callId) {
  std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
  const int index = phone_.FindSlotByCallId(callId);
  if (index < 0) return;
  CallSlot& slot = phone_.slot(index);
  // The media deadline is armed before media starts, and the startMedia hook runs only when one is
  // installed.
  phone_.ArmMediaDeadline(slot);
  if (slot.CarriesAudio()) slot.audioActive = true;
  if (phone_.calls().services.startMedia) phone_.calls().services.startMedia(slot);
}

void Conference::HandleJoin(const Datagram& d, const ParsedMessage& p) {
  bool transfer = false;
  if (!ValidRun(p, &transfer)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Joins are accepted only for this side's membership session, so a zero session never matches.
    if (!p.sessionPresent || p.session != memberSession_ || memberSession_ == 0) return;
  }
  const int bearer = transfer ? BEARER_VOICE : BEARER_CONFERENCE;
  // The join runs in three steps. Step 0 comes from JoinThread: the receiver adds the member call
  // and answers with step 1. Step 1 adds the call on the starter's side, starts its media, marks
  // the member answered and sends step 2. Step 2 starts media at the receiver.
  const int step = p.result[RESULT_CONFROLE];
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_CONFJOIN);
  if (step == 0) {
    int codec = 0;
    if (transfer) {
      codec = phone_.calls().NegotiateCodec(&p);
      // If no codec can be agreed, codec 0 is used.
      if (codec < 0) codec = 0;
      std::lock_guard<std::mutex> lock(mutex_);
      ownCodec_ = codec;
    }
    const uint32_t callId = AddMemberCall(d.from, p, bearer, codec);
    if (callId == 0) return;
    if (!transfer) phone_.events().Send(EV_VIDEOCALL, static_cast<intptr_t>(callId));
    if (transfer) {
      m.AddByte3(IE_BEARER, BEARER_VOICE, static_cast<uint8_t>(codec), codec == 0 ? 1 : 0);
    } else {
      m.AddByte(IE_BEARER, BEARER_CONFERENCE);
    }
    if (transfer) m.AddByte(IE_CONFFLAG, 1);
    m.AddU32(IE_SESSION, p.session);
    m.AddByte(IE_CONFROLE, 1);
    AddOwnEndpoints(&m);
  } else if (step == 1) {
    // The answerer chose the codec; a codec this side cannot run falls back
    // to codec 0, which every client has.
    int codec = p.codecA;
    if (transfer && (p.codecB & 1)) codec = 0;
    const uint32_t callId = AddMemberCall(d.from, p, bearer, codec);
    if (callId == 0) return;
    StartMedia(callId);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Marking the sender answered stops JoinThread from repeating its join to it.
      for (int i = 0; i < 4; ++i) {
        if (SameEndpoint(members_[i].endpoint, d.from)) members_[i].answered = true;
      }
    }
    if (transfer) {
      m.AddByte3(IE_BEARER, BEARER_VOICE, static_cast<uint8_t>(codec), 0);
      m.AddByte(IE_CONFFLAG, 1);
    } else {
      m.AddByte(IE_BEARER, BEARER_CONFERENCE);
    }
    m.AddU32(IE_SESSION, p.session);
    m.AddByte(IE_CONFROLE, 2);
  } else {
    // Step 2, or any higher step, starts media on the call that already exists and sends no reply.
    const uint32_t callId = phone_.CallIdOf(d.from);
    if (callId != 0) StartMedia(callId);
    return;
  }
  if (!phone_.settings.clir) {
    m.AddText(IE_CALLING, phone_.session().usernum().c_str());
    m.AddText(IE_NAME, phone_.session().userName().c_str());
  }
  phone_.SendMessage(d.from, m);
}

void Conference::HandleCancel(const Datagram& d, const ParsedMessage& p, bool drop) {
  // Every cancel or drop is acknowledged, echoing its session and any message id, even when it is
  // then ignored.
  SignalMessage ack;
  ack.BeginMessage(kUdpMessageCapacity, MSG_ACK);
  ack.AddU32(IE_SESSION, p.session);
  if (p.idPresent) ack.AddU32(IE_MSGID, p.id);
  phone_.SendMessage(d.from, ack);
  bool withdrawn = false;
  std::vector<Endpoint> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the current inviter can end or change the membership, and only for its own session.
    if (memberState_ == MEMBER_NONE || !SameEndpoint(d.from, inviter_) || p.session != memberSession_) return;
    if (drop) {
      // A drop releases only the local calls to the listed members and sends them nothing.
      for (int i = 0; i < 4; ++i) {
        if (HasAddress(p.endpointList[i])) ended.push_back(p.endpointList[i]);
      }
    } else {
      // A cancel ends the membership. If the user was still being asked, the request is withdrawn.
      withdrawn = memberState_ == MEMBER_ASKING;
      memberState_ = MEMBER_NONE;
    }
  }
  if (!drop) {
    std::lock_guard<std::recursive_mutex> media(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) {
      const CallSlot& slot = phone_.slot(i);
      // On a cancel, every member call that carries the conference bearer is sent MSG_RELEASE and
      // then released locally.
      if (slot.direction == SLOT_MEMBER && slot.Carries(BEARER_CONFERENCE)) ended.push_back(slot.peer);
    }
  }
  for (const Endpoint& peer : ended) {
    if (!drop) {
      SignalMessage release;
      release.BeginMessage(kUdpMessageCapacity, MSG_RELEASE);
      release.AddByte(IE_BEARER, BEARER_CONFERENCE);
      phone_.SendMessage(peer, release);
    }
    phone_.ReleaseLocal(&peer, BEARER_CONFERENCE);
  }
  if (withdrawn) phone_.events().Post(EV_CONFWITHDRAWN, 0);
}

void Conference::OnBearersEnded(CallSlot& slot, uint32_t endedMask) {
  // Only the end of a voice, video or conference bearer matters here.
  if (!(endedMask & (kVoiceOrVideo | BearerBit(BEARER_CONFERENCE)))) return;
  // Called under mediaLock. A conference of one is none: the last member
  // is told so.
  bool endOwn = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (OwnConferenceLocked()) {
      int selected = 0;
      for (int i = 0; i < phone_.slotCount(); ++i) {
        const CallSlot& s = phone_.slot(i);
        selected += s.Carries(BEARER_VIDEO) && (s.confSelect & kSelectedHere) ? 1 : 0;
      }
      // Fewer than two selected video calls leave a conference of one, so the conference this side
      // owns is ended.
      endOwn = selected < 2;
    }
  }
  // Called only after mutex_ is released, because EndConference takes mutex_, which is not
  // recursive. mediaLock is recursive, so holding it here is allowed.
  if (endOwn) EndConference();
  bool withdrawn = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The inviter's call ended while the user was being asked. MEMBER_RELEASED lets a later
    // invitation ask the user afresh.
    if (memberState_ == MEMBER_ASKING && SameEndpoint(slot.peer, inviter_)) {
      withdrawn = true;
      memberState_ = MEMBER_RELEASED;
    }
  }
  if (withdrawn) phone_.events().Post(EV_CONFWITHDRAWN, 0);
}

// --- redirection ----------------------------------------------------------------------------

void Conference::HandleRedirect(const Datagram& d, const ParsedMessage& p) {
  const uint32_t callId = phone_.CallIdOf(d.from);
  // Only a party to a call can redirect it.
  if (callId == 0) return;
  const int bearer = p.bearer == kBearerAbsent ? uint8_t{BEARER_VOICE} : p.bearer;
  // The call is released with CAUSE_REFUSED on the bearer named in the message (voice when none is
  // given), and a new call is started on the same bearer.
  phone_.ReleaseCall(callId, CAUSE_REFUSED, bearer);
  std::string target = p.texts[TEXT_CALLED];
  if (target.empty() && HasAddress(p.endpoint19) && p.endpoint19.sin_port != 0) {
    char text[64];
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &p.endpoint19.sin_addr, address, sizeof address);
    std::snprintf(text, sizeof text, "ipaddr:%s:%u", address, EndpointPort(p.endpoint19));
    target = text;
  }
  if (!target.empty()) phone_.calls().StartCall(target, "", bearer, "", 0, 0);
}

// --- dispatch -------------------------------------------------------------------------------

bool Conference::HandleMessage(Datagram& datagram, const ParsedMessage& parsed) {
  // Error datagrams are not taken. Every conference type returns true whether or not it was acted
  // on, and any other type returns false.
  if (datagram.IsError()) return false;
  switch (datagram.type()) {
    case MSG_CONFINVITE:
      HandleInvite(datagram, parsed);
      return true;
    case MSG_CONFREPLY:
      HandleReply(datagram, parsed);
      return true;
    case MSG_CONFJOIN:
      HandleJoin(datagram, parsed);
      return true;
    case MSG_CONFCANCEL:
      HandleCancel(datagram, parsed, false);
      return true;
    case MSG_CONFDROP:
      HandleCancel(datagram, parsed, true);
      return true;
    case MSG_REDIRECT:
      HandleRedirect(datagram, parsed);
      return true;
    default:
      return false;
  }
}
