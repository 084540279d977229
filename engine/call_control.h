#pragma once
// Call control: every session between two clients is set up the same way,
// whatever it carries. The caller sends MSG_SETUP, the callee alerts and
// accepts (or refuses, or forwards), the caller confirms with
// MSG_CONNECTACK, and either side ends it with MSG_RELEASE. Established
// sessions live in the engine's call slots.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/call_slot.h"
#include "engine/endpoint.h"
#include "engine/engine_hooks.h"
#include "engine/setup_threads.h"

class tPhone;
struct ParsedMessage;
struct SignalMessage;
class CallLog;

enum SetupState : int {
  SETUP_IDLE = 0,
  SETUP_INCOMING = 1,      // alerting, waiting for the user or the no-answer timer
  SETUP_ACCEPTING = 2,     // accepted, repeating the accepted reply
  SETUP_CONFIRMED = 3,
  SETUP_CALLING = 4,       // MSG_SETUP sent
  SETUP_ALERTING = 5,      // the callee rings
  SETUP_ACCEPTED = 6,
  SETUP_CANCELLED = 7,
  SETUP_FAILED = 8,
  SETUP_UNABLE = 9,        // an accepted incoming set-up was never confirmed; the accept thread ends it
};

// StartCall results.
constexpr int kStartCallBusy = -2;
constexpr int kStartCallLoop = -6;

// Release and refusal causes call control sends and tells apart by number.
enum Cause : int {
  CAUSE_REFUSED = 0,
  CAUSE_NOTSUPPORTED = 1,
  CAUSE_NOCODEC = 2,
  CAUSE_SETTINGUP = 3,
  CAUSE_ANONYMOUS = 4,
  CAUSE_FORWARDED = 5,
  CAUSE_BUSY = 6,
  CAUSE_AUTH = 10,
  CAUSE_INVALIDNUMBER = 13,
  CAUSE_DUPLICATE = 15,
  CAUSE_REDIRECT = 17,
  CAUSE_OFFLINE = 22,
  CAUSE_NOSERVER = 23,
  CAUSE_SERVERDOWN = 24,
  CAUSE_NOANSWER = 25,
  CAUSE_UNREACHABLE = 26,
  CAUSE_NOMEDIA = 28,
};
constexpr int kResultCodecUnusable = 0x100;
constexpr int kResultChallenge = 0x101;
constexpr int kResultRedirected = 0x102;

constexpr uint32_t kVideoCodecVP31 = 0x31335056;  // "VP31" in memory order

// What the window shows about the set-up (number, name, texts).
struct SetupInfo {
  int state = SETUP_IDLE;
  int bearer = 0;
  std::string number, name, extra, text;
  uint32_t value30 = 0, value31 = 0;
  int codec = 0;
  Endpoint peer{};
  int result = 0;
  bool answeringMachine = false;
  uint8_t option = 0;
};

// Hooks for the services that ride on call control (chat and short
// messages, files, audio, video); each is optional.
struct CallServices {
  // Adds the bearer-specific elements of an outgoing short message set-up.
  std::function<void(SignalMessage*, const SetupInfo&)> addShortMessageElements;
  // An incoming short message set-up (bearer 3); handled entirely there.
  std::function<void(const Datagram&, const ParsedMessage&)> incomingShortMessage;
  // A short message's fate: stored as sent (1 stored by the server, 0
  // delivered), or not sent.
  std::function<void(const SetupInfo&, bool stored)> shortMessageSent;
  std::function<void(const SetupInfo&)> shortMessageNotSent;
  // The missed-call notice to the party that did not answer.
  std::function<void(const SetupInfo&)> sendMissedCallNotice;
  // Whether this side can run an audio codec.
  std::function<bool(int codec)> codecUsable;
  // An incoming voice call answered for the answering machine was confirmed.
  std::function<void(uint32_t callId)> answerWithMachine;
  // The person takes a call the answering machine is greeting or recording:
  // the machine lets go of it. The call's id, or 0 when it has none.
  std::function<uint32_t()> pickUpFromMachine;
  // Starts and stops a slot's media (called with mediaLock held).
  std::function<void(CallSlot&)> startMedia;
  // An outgoing voice call that was to be joined to another call of this
  // client (NoteMergeCall) came through: the two are joined now.
  std::function<void(uint32_t mergeCall, uint32_t newCall)> transferOnConnect;
  // Peer messages call control does not handle itself (chat, files, ...),
  // tried in order until one returns true. `callId` is the sender's call, 0
  // when it has none (an id, not a slot index: slots move when one ends);
  // `parsed` is empty for raw data datagrams (first byte below 0x80).
  std::vector<std::function<bool(Datagram&, const ParsedMessage& parsed, uint32_t callId)>> sessionHandlers;
};

class CallControl final : public DatagramHandler, public PeriodicTask, public SlotObserver {
 public:
  static constexpr int kSetupAttempts = 5;
  static constexpr uint32_t kAttemptWaitMs = 1000;
  static constexpr int kAcceptRepeats = 10;
  static constexpr uint32_t kAcceptWaitMs = 500;
  static constexpr uint32_t kAlertingKeepAliveMs = 2000;
  static constexpr int kMaxForwardHops = 5;
  static constexpr int kSizeProbeBytes = 1448;

  explicit CallControl(tPhone& phone);
  ~CallControl() override;

  CallServices services;
  CallLog* callLog = nullptr;
  // The 15 call-state texts, filled from the string table.
  std::array<std::string, 15> stateTexts;

  // --- operations --------------------------------------------------------------
  int StartCall(const std::string& target, const std::string& extra, int bearer, const std::string& text,
                uint32_t value30, uint32_t value31);
  int CancelSetup();
  int AnswerSetup(bool accept, int cause);
  // Takes over a voice call the answering machine greets or records: the
  // machine stops (what it recorded is kept as a message) and the call's
  // audio starts as for any answered call. 1 when there was such a call.
  int PickUpFromMachine();
  // The outgoing voice set-up that runs now is to be joined to the call
  // `callId` once it comes through (a transfer to a party still being
  // called). False when no outgoing voice set-up runs or it is through.
  bool NoteMergeCall(uint32_t callId);
  // endpoint null means every slot; bearer BEARER_ALL every bearer.
  void HangUp(const Endpoint* endpoint, int cause, int bearer);
  int NegotiateCodec(const ParsedMessage* offer) const;
  // The text the main window shows for the set-up; returns the state.
  int GetSetupStatusText(std::string* text) const;

  int state() const { return state_.load(); }
  SetupInfo setup() const;
  bool setupThreadRunning() const { return threads_.running() > 0; }
  // Shutdown, first step: no set-up and no set-up thread starts any more.
  void Close();
  // Shutdown, once nothing can start set-ups: cancels the outgoing set-up
  // and waits until the set-up threads have left.
  void Stop();
  // Tests replay races through these points; null for none.
  void SetSetupObserver(SetupObserver* observer) { observer_ = observer; }

  void HandleDatagram(Datagram& datagram) override;
  void RunPeriodic(uint32_t now) override;
  // Only a ringing incoming set-up has timers here (the no-answer time and
  // the alerting keep-alives).
  int32_t MsUntilDue(uint32_t) override { return state_ == SETUP_INCOMING ? kBeatMs : kNothingDue; }
  void OnBearersEnded(CallSlot& slot, uint32_t endedMask) override;

 private:
  struct Setup;

  // The one way the set-up state changes: from the state the caller saw to
  // the next one, failing when another thread moved it first. Who may leave
  // which state: StartCall takes idle to 4; states 4 to 8 go back to idle
  // only through the outgoing thread; an incoming set-up takes idle to 1;
  // state 1 is left by one answer, refusal, forwarding or release; states 2,
  // 3 and 9 go back to idle only through the accept thread.
  bool Transition(int from, int to) { return state_.compare_exchange_strong(from, to); }
  void At(SetupPoint point) {
    if (SetupObserver* observer = observer_.load()) observer->AtSetupPoint(point);
  }
  SetupInfo InfoLocked() const;
  bool FromSetupPeerLocked(const Endpoint& from) const;
  // Takes the ringing set-up out of state 1 for this thread (to idle or to
  // accepting) with what it needs to finish it; false when it is not ringing.
  bool ClaimIncoming(int to, SetupInfo* info, int* logEntry, bool byMachine);
  bool ClaimIncomingLocked(int to, SetupInfo* info, int* logEntry, bool byMachine);
  int Answer(bool accept, int cause, bool byMachine);
  void EndOutgoing();

  // outgoing
  void OutgoingThread(int hops);
  int ResolveCallee(bool* offline, bool* relay);
  void BuildSetup(SignalMessage* m, bool relay, const uint8_t* auth);
  int SendLoop(SignalMessage* m, bool* offline, bool* relay);
  void Accepted(bool offline, bool relay);
  bool Failed(bool offline, bool relay, SignalMessage* m, bool* challengeAnswered, int hops);
  void FinishOutgoing(bool smsDelivered);
  void EndUnanswered(int bearer);
  void CloseSetupLogEntry(uint32_t setFlags, int cause);
  void HandleSetupReply(const Datagram& d, const ParsedMessage& p);

  // incoming
  void HandleSetup(const Datagram& d, const ParsedMessage& p);
  void Refuse(const Endpoint& to, const ParsedMessage& p, int cause, bool withIdentity, const char* message);
  void SendReply(const Endpoint& to, uint8_t resultClass, uint8_t cause, int bearer, int codec,
                 bool withIdentity, const char* message);
  void ArmNoAnswerTimerLocked(int bearer, uint32_t now);
  void NoAnswerExpired();
  void AcceptThread(uint32_t callId, const SetupInfo& info);
  void HandleConnectAck(const Datagram& d, const ParsedMessage& p);
  void HandleRelease(const Datagram& d, const ParsedMessage& p);
  void HandleProbe(const Datagram& d, const ParsedMessage& p);
  void HandleSizeProbe(const Datagram& d);
  void HandleSizeReport(const Datagram& d, const ParsedMessage& p);

  // helpers
  void AddIdentity(SignalMessage* m, bool always) const;
  bool FromSetupPeer(const Endpoint& from) const;
  int OpenLogEntry(bool outgoing, int bearer, const std::string& number, const std::string& name);
  void UpdateLogEntry(int entry, uint32_t setFlags, int cause, bool close);
  void WriteRefusedEntry(const ParsedMessage& p, int cause);
  bool CodecUsable(int codec) const;
  void SendConnectAck(const Endpoint& to, int cause30);
  void StartSlotMedia(uint32_t callId);

  tPhone& phone_;
  // Read without a lock by the polling threads; changed only through
  // Transition. Whoever changes the record together with the state holds
  // mutex_; mutex_ is never held while mediaLock is taken.
  std::atomic<int> state_{SETUP_IDLE};
  mutable std::mutex mutex_;  // the set-up record
  std::unique_ptr<Setup> setup_;
  uint32_t lastSession_ = 0;  // under mutex_
  std::atomic<SetupObserver*> observer_{nullptr};
  SetupThreads threads_;  // last member: its threads use everything above
};
