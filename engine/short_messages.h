#pragma once
// Short messages ride on call control as one-shot set-ups (bearer 3): the
// text travels inside MSG_SETUP and the accepted MSG_SETUPREPLY is the
// receipt. The same set-up carries the automatic missed-call notice. This
// module adds the set-up's elements, receives messages (each stored once
// however often the sender repeats it), stores what was sent, and sends the
// missed-call notices that call control asks for.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "engine/endpoint.h"
#include "engine/engine_hooks.h"

class tPhone;
class LogClock;
struct ParsedMessage;
struct SignalMessage;
struct SetupInfo;

// The texts a received missed-call notice is built from. The application
// fills them from the string table (STR_ONEMISSEDCALL, STR_MOREMISSEDCALLS,
// STR_VOICE ... STR_UNKNOWN, and the language's code page); these are the
// English defaults.
struct MissedCallTexts {
  std::string oneMissedCall = "I have called you on %s (%s).";
  std::string moreMissedCalls = "I have called you %d times. Last call was on %s (%s).";
  std::string voice = "Voice";
  std::string video = "Video";
  std::string chat = "Chat";
  std::string sms = "SMS";
  std::string file = "File";
  std::string videoMessage = "Video message";
  std::string unknown = "Unknown";
  int codePage = 1252;
};

// The notice for `count` missed calls of `bearer`, the last at `time`
// (seconds since 1970) in the clock's local date and time; an empty text
// when the time cannot be converted. The templates' placeholders are filled
// in order (%d the count, %s the date and time, %s the bearer's name); they
// come from a language file and are never handed to printf.
std::string BuildMissedCallNotice(const MissedCallTexts& texts, int count, uint32_t time, int bearer,
                                  const LogClock& clock);

// What the short-message window shows of the last message received.
struct ReceivedShortMessage {
  std::string number;
  std::string name;
  std::string text;
  int codePage = 0;
};

class ShortMessages final : public PeriodicTask {
 public:
  static constexpr uint32_t kRepeatWindowMs = 10000;
  static constexpr size_t kMaxWaitingNotices = 8;
  // Flag values of the stored messages (call log direction and answer bits).
  static constexpr uint32_t kStoredReceived = 2;
  static constexpr uint32_t kStoredDelivered = 3;
  static constexpr uint32_t kStoredByServer = 1;
  static constexpr uint32_t kStoredNotSent = 0x51;

  explicit ShortMessages(tPhone& phone);
  ShortMessages(const ShortMessages&) = delete;
  ShortMessages& operator=(const ShortMessages&) = delete;

  // Sets call control's short-message hooks and registers the periodic
  // task that starts missed-call notices; call before OpenSocket.
  void Install();

  void SetMissedCallTexts(const MissedCallTexts& texts);
  // Where "now" of a sent notice and the local date of a received one come
  // from; the system's clock unless set. It must outlive this object.
  void SetLogClock(const LogClock* clock);
  ReceivedShortMessage lastReceived() const;
  int waitingNotices() const;

  // --- call control's hooks ---
  void AddSetupElements(SignalMessage* message, const SetupInfo& setup);
  void Incoming(const Datagram& datagram, const ParsedMessage& parsed);
  void Sent(const SetupInfo& setup, bool storedByServer);
  void NotSent(const SetupInfo& setup);
  // Call control asks for the notice from inside the set-up that just
  // failed, while its state is not idle yet, so StartCall would refuse: the
  // notice waits here until the set-up record is free.
  void QueueMissedCallNotice(const SetupInfo& setup);
  void RunPeriodic(uint32_t now) override;
  // A waiting notice looks every beat for the set-up to become free.
  int32_t MsUntilDue(uint32_t) override { return noticeCount_.load() == 0 ? kNothingDue : kBeatMs; }

 private:
  struct Notice {
    std::string target;
    uint32_t value30 = 0;
  };

  uint32_t MessageIdOfThisSetup();
  bool IsRepeat(const ParsedMessage& parsed, const Endpoint& from, uint32_t now);
  bool ReceiptAllowed() const;
  void SendReceipt(const Endpoint& to, const ParsedMessage& parsed);
  void Store(uint32_t flags, const std::string& number, const std::string& name, const std::string& text,
             int codePage);
  const LogClock& logClock() const;

  tPhone& phone_;
  std::atomic<uint32_t> nextOutgoingId_;
  std::atomic<const LogClock*> logClock_{nullptr};

  mutable std::mutex mutex_;
  MissedCallTexts texts_;
  bool lastIdKnown_ = false;
  uint32_t lastId_ = 0;
  Endpoint lastFrom_{};
  uint32_t lastExpiry_ = 0;
  ReceivedShortMessage last_;
  std::deque<Notice> notices_;
  std::atomic<int> noticeCount_{0};
};
