/*
 * Resolves a dialed target to an endpoint by asking the server, and asks the server for the
 * presence of listed numbers in batches. LookupTarget first swaps a cached name for its number,
 * then sends the lookup and polls result_ until HandleLookupReply, reached through HandleParsed,
 * fills found_ and sets result_, or the deadline passes. A reply that redirects resends the
 * request elsewhere and extends the deadline. QueryPresence runs RunQuery either on the caller's
 * thread (mode 1) or on queryThread_. HandleQueryReply fills replyValues_ under batchMutex_, and
 * RunQuery copies those values into the list's entries.
 */
#include "engine/number_lookup.h"

#include <algorithm>

#include "engine/call_slot.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "engine/target_text.h"
#include "platform/sync.h"
#include "platform/thread_start.h"

namespace {

// Polling step while a reply is awaited.
constexpr int kStepMs = 10;
// Without a server endpoint, six pauses of 500 ms (3 s in all) pass before the lookup gives up
// with LOOKUP_NOANSWER.
constexpr int kNoServerRounds = 6;
constexpr int kNoServerPauseMs = 500;

}  // namespace

NumberLookup::NumberLookup(tPhone& phone) : phone_(phone), cache_(phone.dataDir) {}

// The query thread is cancelled and joined first; then each name thread is joined, so no thread
// outlives the object it uses.
NumberLookup::~NumberLookup() {
  CancelQuery();
  std::lock_guard<std::mutex> lock(nameThreadsMutex_);
  for (std::thread& t : nameThreads_) {
    if (t.joinable()) t.join();
  }
}

// Both values are copied under one lock, so the name and number always come from the same
// resolution.
std::pair<std::string, std::string> NumberLookup::lastResolved() const {
  std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(stateMutex_));
  return {lastName_, lastNumber_};
}

// --- single lookups ----------------------------------------------------------------

void NumberLookup::BuildLookup(SignalMessage* m, bool forceFlag, bool repeat) {
  // Callers hold stateMutex_. Only a first request for a name goes as an alias; a repeat always
  // sends the target as a called number and sends the bearer as a plain byte.
  m->BeginMessage(kUdpMessageCapacity, MSG_LOOKUP);
  m->AddText(IE_USER, phone_.session().ownNumber().c_str());
  if (targetIsName_ && !repeat) {
    m->AddText(IE_ALIAS, target_.c_str());
  } else {
    m->AddText(IE_CALLED, target_.c_str());
  }
  m->AddU32(IE_SESSION, session_);
  if (session_ != 0 || forceFlag || repeat) m->AddByte(IE_LOOKUPFLAG, 1);
  if (bearer_ == BEARER_VOICE && !repeat) {
    m->AddBearer(BEARER_VOICE, static_cast<uint8_t>(phone_.settings.codec % 32), 0,
                 static_cast<uint16_t>(phone_.codecMask));
  } else {
    m->AddByte(IE_BEARER, bearer_);
  }
  m->AddByte(IE_GATEWAY, viaServer_);
}

int NumberLookup::LookupTarget(const std::string& target, Endpoint* endpoint, uint32_t session, uint8_t bearer,
                               uint8_t viaServer, LookupFound* foundOut) {
  // askedAsName records what the user typed before the cache may turn the name into a number.
  const std::string requested = target.substr(0, kMaxTarget);
  const bool askedAsName = IsNameTarget(requested);
  // The target, the answer and the deadline below belong to one lookup at a
  // time: a second lookup (the data service's at logon, a name lookup) that
  // set them up before waiting for this lock would hand its own target to a
  // redirect of the first, or wipe the answer the first is about to read.
  std::lock_guard<std::mutex> lookupLock(phone_.lookupLock());
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    found_ = LookupFound{};
    target_ = requested;
    // On a cache hit, target_ becomes the cached number, so targetIsName_ turns false.
    cache_.Lookup(&target_);
    targetIsName_ = IsNameTarget(target_);
  }

  int round = 0;
  for (;;) {
    std::optional<Endpoint> server = phone_.serverEndpoint();
    if (!server) {
      if (round == 0) phone_.session().ServerLost();
      SleepMs(kNoServerPauseMs);
      if (++round >= kNoServerRounds || phone_.stopping()) return LOOKUP_NOANSWER;
      continue;
    }

    SignalMessage request;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      session_ = session;
      bearer_ = bearer;
      viaServer_ = viaServer;
      BuildLookup(&request, false, false);
    }
    // Clears any redirect left over from an earlier lookup before this request goes out.
    phone_.SetLookupRedirect(std::nullopt);
    // Setting kWaiting opens the window in which HandleLookupReply accepts replies.
    result_ = kWaiting;

    // The deadline is set before each send. A redirect reply moves deadline_ forward, and the
    // inner loop reloads it on every step, so the wait stretches without a new send.
    for (int sent = 0; sent < kRequestsPerRound && result_ == kWaiting && !phone_.stopping(); ++sent) {
      deadline_ = phone_.Now() + kRequestWaitMs;  // before the send, so a fast reply meets a set deadline
      if ((server = phone_.serverEndpoint())) {
        phone_.DirectSend(request.data, static_cast<int>(request.MessageLength()), *server);
      }
      while (result_ == kWaiting && !TickReached(phone_.Now(), deadline_.load()) && !phone_.stopping()) {
        SleepMs(kStepMs);
      }
    }

    const uint8_t result = result_;
    bool stale;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      // The answer is stale when the user typed a name, the cache supplied a number, and the
      // server's name differs. For example, "anna" cached as 555 is answered as "bob", so the
      // lookup is retried with "anna" as an alias. A not-found answer has an empty name, so it
      // retries too. The second pass has targetIsName_ set, so the loop runs at most twice.
      stale = (result == kFound || result == kViaServer || result == kNotFound) && askedAsName && !targetIsName_ &&
              !EqualsIgnoringCase(found_.name, requested);
      if (stale) {
        // The cached number belongs to someone else now: ask by name.
        target_ = requested;
        targetIsName_ = true;
      }
    }
    if (!stale) break;
    // round = 1 keeps ServerLost from being reported again on the retry.
    round = 1;
  }

  const uint8_t result = result_;
  LookupFound found;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    found = found_;
  }
  // Only answers carrying both a name and a number are cached and announced.
  if ((result == kFound || result == kViaServer) && !found.number.empty() && !found.name.empty()) {
    cache_.Store(found.name, found.number);
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      lastName_ = found.name;
      lastNumber_ = found.number;
    }
    phone_.events().Send(EV_NAMERESOLVED, 0);
  }
  if (foundOut) *foundOut = found;

  switch (result) {
    case kFound:
      // A zero address means no direct endpoint was given, so the call goes through the server
      // instead.
      if (found.endpoint.sin_addr.s_addr != 0) {
        *endpoint = found.endpoint;
        return LOOKUP_FOUND;
      }
      if (auto server = phone_.serverEndpoint()) *endpoint = *server;
      return LOOKUP_VIASERVER;
    case kViaServer:
      *endpoint = found.endpoint;
      return LOOKUP_VIASERVER;
    case kNotFound:
      return LOOKUP_NOTFOUND;
    case kUnreachable:
      phone_.session().ServerLost();
      return LOOKUP_UNREACHABLE;
    // Also reached when the wait ran out or the phone stopped while result_ was still kWaiting.
    default:
      phone_.session().ServerLost();
      return LOOKUP_NOANSWER;
  }
}

// Sends one forced repeat request for the target_ left by the last lookup and does not wait for an
// answer. Returns -1 when no server is known.
int NumberLookup::RepeatLookup(uint32_t session, uint8_t bearer, uint8_t viaServer) {
  const std::optional<Endpoint> server = phone_.serverEndpoint();
  if (!server) return -1;
  SignalMessage request;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    session_ = session;
    bearer_ = bearer;
    viaServer_ = viaServer;
    BuildLookup(&request, true, true);
  }
  phone_.DirectSend(request.data, static_cast<int>(request.MessageLength()), *server);
  return 0;
}

void NumberLookup::LookupName(const std::string& text) {
  std::lock_guard<std::mutex> lock(nameThreadsMutex_);
  // Finished threads are joined here, so they do not pile up.
  for (auto it = nameThreads_.begin(); it != nameThreads_.end();) {
    if (it->joinable()) {
      ++it;
    } else {
      it = nameThreads_.erase(it);
    }
  }
  // The text is captured by value, so the caller's string may go away. The result is dropped: the
  // lookup's effect is the cache entry and EV_NAMERESOLVED.
  nameThreads_.push_back(StartThread([this, copy = text] {
    Endpoint ignored{};
    LookupTarget(copy, &ignored, 0, 0, 0);
  }));
}

void NumberLookup::HandleParsed(const Datagram& datagram, const ParsedMessage& parsed) {
  if (datagram.type() == MSG_LOOKUPREPLY) HandleLookupReply(datagram, parsed);
  if (datagram.type() == MSG_QUERYREPLY) HandleQueryReply(parsed);
}

void NumberLookup::HandleLookupReply(const Datagram&, const ParsedMessage& parsed) {
  if (result_ != kWaiting) return;  // nobody waits: a late or foreign reply
  // found_ is filled before result_ changes, so a waiter that sees kFound reads a complete answer.
  // The name is cut to 20 characters and the number to 30.
  if (parsed.result[0] == 1) {
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      found_.endpoint = parsed.endpoint19;
      found_.name = std::string(parsed.texts[TEXT_ALIAS]).substr(0, 20);
      found_.number = NormalizeNumber(parsed.texts[TEXT_CALLING]).substr(0, 30);
      found_.second = parsed.endpoint20;
      found_.third = parsed.endpoint21;
    }
    result_ = parsed.flag40 != 0 ? kViaServer : kFound;
    return;
  }
  // Result 17 with an endpoint is a redirect. The same request is rebuilt with the forced flag and
  // sent there, and result_ stays kWaiting.
  if (parsed.result[1] == 17 && EndpointIsSet(parsed.endpoint19)) {
    SignalMessage request;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      BuildLookup(&request, true, false);
    }
    phone_.SetLookupRedirect(parsed.endpoint19);
    deadline_ = phone_.Now() + kRedirectWaitMs;
    phone_.DirectSend(request.data, static_cast<int>(request.MessageLength()), parsed.endpoint19);
    return;
  }
  // Any other reply ends the wait as not found.
  result_ = kNotFound;
}

// --- presence query --------------------------------------------------------------

int NumberLookup::BatchCapacity(const std::string& ownNumber) {
  // The fixed part of the message, then the list in its long form.
  SignalMessage probe;
  probe.BeginMessage(kUdpMessageCapacity, MSG_QUERY);
  probe.AddText(IE_USER, ownNumber.c_str());
  probe.AddU32(IE_REQUEST, 999);
  probe.AddU32(IE_MSGID, 0xFFFFFFFFu);
  probe.AddByte(IE_MODE, 0);
  // The remaining space, less three bytes, divided by four bytes per value gives the batch size.
  // For example, 203 bytes of space gives 200 / 4 = 50, then clamped to kMaxBatch.
  const int room = static_cast<int>(probe.space) - 3;
  return std::clamp(room / 4, 0, kMaxBatch);
}

void NumberLookup::CancelQuery() {
  // queryMutex_ is held while joining; RunQuery never takes it, so the join cannot block on the
  // thread it waits for.
  std::lock_guard<std::mutex> lock(queryMutex_);
  queryCancel_ = true;
  if (queryThread_.joinable()) queryThread_.join();
  queryCancel_ = false;
}

void NumberLookup::QueryPresence(QueryList* list) {
  CancelQuery();
  std::lock_guard<std::mutex> lock(queryMutex_);
  queryRunning_ = true;
  queryCancel_ = false;
  runningList_ = list;
  // Mode 1 runs on the caller's thread and sends each batch once without waiting, so it reads only
  // replies that have already arrived.
  if (list->mode == 1) {
    RunQuery(list);
  } else {
    queryThread_ = StartThread([this, list] { RunQuery(list); });
  }
}

// Callers hold batchMutex_.
void NumberLookup::BuildQuery(SignalMessage* m) {
  m->BeginMessage(kUdpMessageCapacity, MSG_QUERY);
  m->AddText(IE_USER, phone_.session().ownNumber().c_str());
  m->AddU32(IE_REQUEST, queryPrefix_);
  m->AddU32(IE_MSGID, queryBatch_);
  m->AddByte(IE_MODE, queryMode_);
  m->AddU32List(batchValues_.data(), static_cast<uint32_t>(batchValues_.size()));
}

void NumberLookup::SendQuery(const Endpoint& to) {
  SignalMessage m;
  {
    std::lock_guard<std::mutex> lock(batchMutex_);
    BuildQuery(&m);
  }
  phone_.SendMessage(to, m);
}

void NumberLookup::RunQuery(QueryList* list) {
  std::vector<QueryEntry>& entries = list->entries;
  const int capacity = std::max(1, BatchCapacity(phone_.session().ownNumber()));
  size_t next = 0;
  {
    std::lock_guard<std::mutex> lock(batchMutex_);
    queryPrefix_ = entries.empty() ? 0 : entries[0].prefix;
    queryBatch_ = 1;
    queryMode_ = list->mode;
  }
  while (next < entries.size() && !queryCancel_) {
    size_t end = next;
    // A batch is a run of consecutive entries with the same prefix, at most capacity long. With
    // prefixes A,A,A,B and capacity 2, the batches are [A,A], [A] and [B].
    while (end < entries.size() && entries[end].prefix == queryPrefix_ && static_cast<int>(end - next) < capacity) {
      ++end;
    }
    const std::optional<Endpoint> server = phone_.serverEndpoint();
    // Batches with prefix 0 are skipped unsent but still advance queryBatch_.
    if (queryPrefix_ != 0 && server) {
      {
        std::lock_guard<std::mutex> lock(batchMutex_);
        replyValues_.clear();
        batchValues_.clear();
        for (size_t i = next; i < end; ++i) batchValues_.push_back(entries[i].local);
        replyReceived_ = false;
      }
      // The batch is resent every 10 pauses of 50 ms, up to 10 sends over 5 s, until a reply
      // arrives.
      for (int round = 0; round < 100 && !queryCancel_ && !replyReceived_; ++round) {
        if (round % 10 == 0) {
          SendQuery(*server);
          if (list->mode == 1) break;
        }
        SleepMs(50);
      }
      std::lock_guard<std::mutex> lock(batchMutex_);
      for (size_t i = 0; i < replyValues_.size() && next + i < end; ++i) {
        const uint32_t value = replyValues_[i];
        QueryEntry& entry = entries[next + i];
        // Values are matched by position. The low 24 bits must equal entry.local. A top byte of 0
        // gives result 1 and 1 gives result 2; any other value leaves the entry unchanged.
        if ((value & 0xFFFFFF) != entry.local) continue;
        if ((value >> 24) == 0) entry.result = 1;
        if ((value >> 24) == 1) entry.result = 2;
      }
    }
    if (list->mode != 1 && !queryCancel_) phone_.events().Post(EV_QUERYDONE, 1);
    next = end;
    std::lock_guard<std::mutex> lock(batchMutex_);
    // The prefix advances under batchMutex_, so HandleQueryReply checks replies against the
    // current batch.
    if (next < entries.size()) queryPrefix_ = entries[next].prefix;
    ++queryBatch_;
  }
  runningList_ = nullptr;  // the list is not read again
  if (!queryCancel_) phone_.events().Post(EV_QUERYDONE, 0);
  queryRunning_ = false;
}

void NumberLookup::HandleQueryReply(const ParsedMessage& parsed) {
  std::unique_lock<std::mutex> lock(batchMutex_);
  // Replies count only while a query runs and when their request id matches the current prefix.
  if (!queryRunning_ || parsed.requestId != queryPrefix_) return;
  if (parsed.listCount > 0 && parsed.list != nullptr) {
    replyValues_.clear();
    const int n = std::min<int>(parsed.listCount, kMaxBatch);
    for (int i = 0; i < n; ++i) replyValues_.push_back(ListValue(parsed, i));
    replyReceived_ = true;
    return;
  }
  if (parsed.result[1] == 17 && parsed.endpoint19.sin_addr.s_addr != 0) {
    const Endpoint to = parsed.endpoint19;
    phone_.SetLookupRedirect(to);
    // The lock is released first because SendQuery takes batchMutex_ itself, and std::mutex cannot
    // be locked twice by one thread.
    lock.unlock();
    SendQuery(to);
  }
}
