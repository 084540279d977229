/*
 * Carries short messages and missed-call notices as SMS-bearer set-ups of call control. Install
 * hands call control lambdas for adding set-up elements, taking incoming messages and recording
 * sent or failed ones, and registers a periodic task. Each outgoing set-up thread draws one
 * message id that all its sends reuse. Incoming messages are filtered for repeats by id, sender
 * and a 10 s window before they are stored and posted as EV_SMSRECEIVED, and a receipt is sent
 * back while the media load allows. Missed-call notices wait in a mutex-guarded queue until
 * RunPeriodic finds call control idle.
 */
#include "engine/short_messages.h"

#include <ctime>
#include <initializer_list>
#include <string_view>

#include "data/call_log.h"
#include "data/log_clock.h"
#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_session.h"

namespace {

// The receipt is refused once there are 99 or more slots, or six or more slots carrying voice or
// video.
constexpr int kMaxSlotsForReceipt = 99;
constexpr int kMaxMediaCallsForReceipt = 6;

// Fills %s and %d in order from `args` ("%%" is a percent sign); anything
// else is copied as it stands, and a placeholder without an argument
// becomes nothing.
std::string FillPlaceholders(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t at = 0; at < format.size(); ++at) {
    const char c = format[at];
    // A '%' as the very last character is copied as it stands.
    if (c != '%' || at + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    const char kind = format[at + 1];
    if (kind == '%') {
      out.push_back('%');
      ++at;
    } else if (kind == 's' || kind == 'd') {
      // Surplus placeholders become nothing and surplus arguments are ignored. For example, "%d
      // times on %s" with {"3", "Mon"} gives "3 times on Mon".
      if (next != args.end()) out += *next++;
      ++at;
    } else {
      // Only the '%' is copied here; the character after it is copied on the next pass, so "%x"
      // stays "%x".
      out.push_back(c);
    }
  }
  return out;
}

// Any bearer not listed falls back to texts.unknown.
const std::string& BearerName(const MissedCallTexts& texts, int bearer) {
  switch (bearer) {
    case BEARER_VOICE:
      return texts.voice;
    case BEARER_VIDEO:
      return texts.video;
    case BEARER_CHAT:
      return texts.chat;
    case BEARER_SMS:
      return texts.sms;
    case BEARER_FILE:
      return texts.file;
    case BEARER_VIDEOMSG:
      return texts.videoMessage;
    default:
      return texts.unknown;
  }
}

// The local date in the locale's short form, a space, and the time.
bool FormatLocalTime(uint32_t time, const LogClock& clock, std::string* out) {
  CivilTime local;
  // On a failed conversion BuildMissedCallNotice returns an empty text.
  if (!clock.ToLocal(time, &local)) return false;
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // A value of -1 lets the C library decide whether daylight saving applies.
  tm.tm_isdst = -1;
  char date[64], clockText[64];
  // strftime returns 0 when the text does not fit the buffer, which is treated as failure.
  if (std::strftime(date, sizeof date, "%x", &tm) == 0) return false;
  if (std::strftime(clockText, sizeof clockText, "%X", &tm) == 0) return false;
  *out = std::string(date) + " " + clockText;
  return true;
}

// The id of the set-up being built on this thread. Every outgoing set-up
// runs on a thread of its own and may be built more than once (relayed,
// answering a challenge, redirected); all of its sends carry the one id,
// so that the receiver can tell repeats from new messages.
struct SetupMessageId {
  // The object that issued the id, so another ShortMessages used on the same thread draws an id of
  // its own.
  const void* owner = nullptr;
  uint32_t id = 0;
};
// A new thread starts with a null owner and so draws a fresh id; the same thread keeps its id for
// its whole life.
thread_local SetupMessageId tSetupMessageId;

}  // namespace

std::string BuildMissedCallNotice(const MissedCallTexts& texts, int count, uint32_t time, int bearer,
                                  const LogClock& clock) {
  std::string when;
  if (!FormatLocalTime(time, clock, &when)) return {};
  const std::string& name = BearerName(texts, bearer);
  if (count == 1) return FillPlaceholders(texts.oneMissedCall, {when, name});
  return FillPlaceholders(texts.moreMissedCalls, {std::to_string(count), when, name});
}

// Outgoing ids start at the phone's current tick and go up by one for each set-up thread.
ShortMessages::ShortMessages(tPhone& phone) : phone_(phone), nextOutgoingId_(phone.Now()) {}

void ShortMessages::Install() {
  CallServices& services = phone_.calls().services;
  // The hooks capture this, so this object must outlive call control's use of them.
  services.addShortMessageElements = [this](SignalMessage* m, const SetupInfo& s) { AddSetupElements(m, s); };
  services.incomingShortMessage = [this](const Datagram& d, const ParsedMessage& p) { Incoming(d, p); };
  services.shortMessageSent = [this](const SetupInfo& s, bool stored) { Sent(s, stored); };
  services.shortMessageNotSent = [this](const SetupInfo& s) { NotSent(s); };
  services.sendMissedCallNotice = [this](const SetupInfo& s) { QueueMissedCallNotice(s); };
  // The phone then polls MsUntilDue and calls RunPeriodic.
  phone_.AddPeriodicTask(this);
}

void ShortMessages::SetMissedCallTexts(const MissedCallTexts& texts) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_ = texts;
}

void ShortMessages::SetLogClock(const LogClock* clock) { logClock_ = clock; }

const LogClock& ShortMessages::logClock() const {
  const LogClock* clock = logClock_.load();
  return clock != nullptr ? *clock : SystemLogClock::Instance();
}

ReceivedShortMessage ShortMessages::lastReceived() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

int ShortMessages::waitingNotices() const { return noticeCount_.load(); }

// --- sending ---------------------------------------------------------------------

uint32_t ShortMessages::MessageIdOfThisSetup() {
  // Example: the first set-up thread gets id N and every later call on it returns N; the next
  // thread gets N+1.
  if (tSetupMessageId.owner != this) tSetupMessageId = {this, nextOutgoingId_.fetch_add(1)};
  return tSetupMessageId.id;
}

void ShortMessages::AddSetupElements(SignalMessage* m, const SetupInfo& setup) {
  m->AddU32(IE_MSGID, MessageIdOfThisSetup());
  m->AddByte(IE_BEARER, BEARER_SMS);
  // With text, the code page (if nonzero) and the text are sent. Without text, a nonzero value30
  // makes the set-up a notice of one missed call now, of bearer value30 - 1, matching the +1 in
  // QueueMissedCallNotice.
  if (!setup.text.empty()) {
    if (setup.value30 != 0) m->AddU16(IE_CODEPAGE, static_cast<uint16_t>(setup.value30));
    m->AddText(IE_MESSAGE, setup.text.c_str());
  } else if (setup.value30 != 0) {
    m->AddMissedCalls(logClock().Now(), 1, static_cast<uint8_t>(setup.value30 - 1));
  }
}

void ShortMessages::Sent(const SetupInfo& setup, bool storedByServer) {
  // A missed-call notice is no message of the user's: it is not kept.
  if (setup.text.empty()) return;
  // Flagged as stored by the server or as delivered, according to the receipt.
  Store(storedByServer ? kStoredByServer : kStoredDelivered, setup.number, setup.name, setup.text,
        static_cast<int>(setup.value30));
}

void ShortMessages::NotSent(const SetupInfo& setup) {
  // Without text, value30 holds the notice's bearer rather than a code page, so 0 is stored
  // instead.
  Store(kStoredNotSent, setup.number, setup.name, setup.text, setup.text.empty() ? 0 : static_cast<int>(setup.value30));
}

void ShortMessages::Store(uint32_t flags, const std::string& number, const std::string& name, const std::string& text,
                          int codePage) {
  CallLog* log = phone_.calls().callLog;
  // With no call log, nothing is stored.
  if (log != nullptr) log->StoreShortMessage(flags, number, name, text, codePage);
}

// --- missed-call notices -----------------------------------------------------------

void ShortMessages::QueueMissedCallNotice(const SetupInfo& setup) {
  if (setup.bearer == BEARER_SMS) return;  // a notice is never sent about a notice
  Notice notice;
  // The name is preferred to the number as the call target.
  notice.target = !setup.name.empty() ? setup.name : setup.number;
  // Adding one keeps 0 free to mean "no notice" in AddSetupElements.
  notice.value30 = static_cast<uint32_t>(setup.bearer) + 1;
  if (notice.target.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // With 8 notices already waiting, a new one is dropped.
  if (notices_.size() >= kMaxWaitingNotices) return;
  notices_.push_back(std::move(notice));
  // The count mirrors the queue size so MsUntilDue and RunPeriodic can check it without taking the
  // mutex.
  noticeCount_ = static_cast<int>(notices_.size());
  // Waking the timer makes the phone ask MsUntilDue again, which now returns a beat.
  phone_.WakeTimer();
}

void ShortMessages::RunPeriodic(uint32_t) {
  if (noticeCount_.load() == 0) return;
  CallControl& calls = phone_.calls();
  // Waits while a set-up is in progress, a set-up thread still runs, or the phone is stopping.
  if (calls.state() != SETUP_IDLE || calls.setupThreadRunning() || phone_.stopping()) return;
  Notice notice;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (notices_.empty()) return;
    // The front notice is only copied; it leaves the queue after StartCall has accepted it.
    notice = notices_.front();
  }
  // Busy again (the user or a caller was quicker): the notice keeps waiting.
  if (calls.StartCall(notice.target, "", BEARER_SMS, "", notice.value30, 0) == kStartCallBusy) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked again because the queue could have changed while the mutex was released for StartCall.
  if (!notices_.empty()) notices_.pop_front();
  noticeCount_ = static_cast<int>(notices_.size());
}

// --- receiving ---------------------------------------------------------------------

bool ShortMessages::IsRepeat(const ParsedMessage& parsed, const Endpoint& from, uint32_t now) {
  // A repeat needs an id in both messages, the same id, the same sender, and a time before the
  // window closes.
  if (parsed.idPresent && lastIdKnown_ && parsed.id == lastId_ && SameEndpoint(from, lastFrom_) &&
      !TickReached(now, lastExpiry_)) {
    return true;
  }
  // Every message that is not a repeat replaces the remembered one. A message without an id clears
  // lastIdKnown_, so the next message cannot count as its repeat.
  lastIdKnown_ = parsed.idPresent != 0;
  lastId_ = parsed.id;
  lastFrom_ = from;
  // The window runs from the last new message; repeats do not extend it. Example: id 5 from A at
  // tick 0 is a repeat at 9999, but at 10000 the expiry is reached and it is stored again.
  lastExpiry_ = now + kRepeatWindowMs;
  return false;
}

void ShortMessages::Incoming(const Datagram& datagram, const ParsedMessage& parsed) {
  ReceivedShortMessage message;
  message.number = parsed.texts[TEXT_CALLING];
  message.name = parsed.texts[TEXT_NAME];
  const bool hasText = parsed.texts[TEXT_MESSAGE][0] != '\0';
  // A notice is built only when there is a missed-call count and no text; a text always wins.
  if (parsed.missedCount != 0 && !hasText) {
    MissedCallTexts texts;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The texts are copied under the lock so the notice is built without holding it.
      texts = texts_;
    }
    message.text = BuildMissedCallNotice(texts, parsed.missedCount, parsed.missedTime, parsed.missedBearer, logClock());
    // A built notice uses the code page of the language texts, not the sender's.
    message.codePage = texts.codePage;
  } else {
    message.text = parsed.texts[TEXT_MESSAGE];
    message.codePage = parsed.codePage;
  }

  bool repeat;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The repeat check and the update of last_ happen under one lock, so the check and the window
    // state stay consistent.
    repeat = IsRepeat(parsed, datagram.from, phone_.Now());
    if (!repeat) last_ = message;
  }
  if (!repeat) {
    Store(kStoredReceived, message.number, message.name, message.text, message.codePage);
    phone_.events().Post(EV_SMSRECEIVED, 0);
  }
  // The receipt goes out for repeats too, so every copy the sender sends gets an answer.
  if (ReceiptAllowed()) SendReceipt(datagram.from, parsed);
}

bool ShortMessages::ReceiptAllowed() const {
  // The media lock is held while counting slots, so the count stays consistent during the loop.
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  if (phone_.slotCount() >= kMaxSlotsForReceipt) return false;
  int mediaCalls = 0;
  for (int i = 0; i < phone_.slotCount(); ++i) mediaCalls += phone_.slot(i).CarriesVoiceOrVideo() ? 1 : 0;
  return mediaCalls < kMaxMediaCallsForReceipt;
}

void ShortMessages::SendReceipt(const Endpoint& to, const ParsedMessage& parsed) {
  SignalMessage receipt;
  receipt.BeginMessage(kUdpMessageCapacity, MSG_SETUPREPLY);
  receipt.AddByte(IE_BEARER, BEARER_SMS);
  receipt.AddByte2(IE_RESULT, 1, 0);
  // Session and id are echoed only when the incoming message carried them.
  if (parsed.sessionPresent) receipt.AddU32(IE_SESSION, parsed.session);
  if (parsed.idPresent) receipt.AddU32(IE_MSGID, parsed.id);
  // With CLIR set, the own number and name are left out of the receipt.
  if (!phone_.settings.clir) {
    receipt.AddText(IE_CALLING, phone_.session().usernum().c_str());
    receipt.AddText(IE_NAME, phone_.session().userName().c_str());
  }
  phone_.SendMessage(to, receipt);
}
