#pragma once
// Joining calls: a transfer joins two of this client's calls to each other
// and leaves them, and a conference makes every member call every other
// directly. The inviting client asks each party (MSG_CONFINVITE), collects
// the answers (MSG_CONFREPLY), then sends each accepted party the list of
// the others; the invited parties call each other with a short handshake
// (MSG_CONFJOIN, steps 0 to 2) that needs no server.
//
// One run at a time at the inviting side, one invitation at a time at the
// invited side. The progress of each call lives in its slot (confState,
// under mediaLock); the run's own state is under mutex_, taken after
// mediaLock. The run and the join each have a thread, joined at shutdown.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/endpoint.h"
#include "engine/engine_hooks.h"
#include "engine/messages.h"

class tPhone;
struct CallSlot;

// CallSlot::confState at the inviting client.
enum ConfProgress : uint8_t {
  CONF_NONE = 0,
  CONF_INVITED = 1,
  CONF_ASKING = 2,   // the invited user is being asked
  CONF_DECLINED = 3, // or cancelled
  CONF_ACCEPTED = 4,
  CONF_LISTED = 5,   // the member list was acknowledged
  CONF_JOINED = 6,
};

// The invited side's part in a run.
enum MemberRole : int {
  MEMBER_NONE = 0,
  MEMBER_RELEASED = 1,  // a conference call was released
  MEMBER_ASKING = 2,
  MEMBER_ACCEPTED = 3,
  MEMBER_JOINING = 4,
};

constexpr uint8_t kTransferCause = 20;

class Conference final : public ShutdownStep, public SlotObserver {
 public:
  static constexpr uint32_t kRepeatMs = 500;
  static constexpr uint32_t kInviteMs = 5000;
  static constexpr uint32_t kAnswerMs = 15000;
  static constexpr uint32_t kListMs = 5000;
  static constexpr uint32_t kJoinMs = 5000;
  // An invitation whose run never went on is forgotten after this long (a
  // run lasts at most about 20 s), so a lost inviter does not make every
  // later invitation look like a second one.
  static constexpr uint32_t kMemberStaleMs = 30000;

  explicit Conference(tPhone& phone);
  ~Conference() override;
  Conference(const Conference&) = delete;
  Conference& operator=(const Conference&) = delete;

  // Registers the message handler, the shutdown step and the slot observer;
  // before OpenSocket.
  void Install();

  // Joins two voice calls to each other and leaves them (either id may be
  // 0: the calls are then chosen as the main window means them). While an
  // outgoing voice call is still being set up, one call (a, or the only
  // one) is noted instead and joined to the new call once it is through.
  // 0 when the transfer starts or is noted, -1 otherwise.
  int TransferCall(uint32_t a, uint32_t b);
  // Whether the transfer TransferCall(callId, 0) would make -- or, with a
  // number, the transfer of the one voice call to that number -- joins a
  // telephone number reached through the gateway ("+"): the transferring
  // subscriber pays for a conversation without being in it.
  bool TransferNeedsGateway(const std::string& number, uint32_t callId) const;
  // Answers a pending conference invitation; -1 when none is pending.
  int AnswerConference(bool accept);
  // The video calls selected here (a peer address known) are invited to a
  // conference; fewer than two start nothing. 0 when a run starts, -1 not.
  int StartVideoConference();
  // Takes one call out of the running conference (it was held or
  // deselected); the others are told to drop it, or the conference ends
  // when fewer than two would remain.
  void RemoveFromConference(uint32_t callId);
  // Every member is told the conference is over.
  void EndConference();
  uint32_t confSession() const;
  bool running() const { return running_.load(); }
  int memberState() const;

  bool HandleMessage(Datagram& datagram, const ParsedMessage& parsed);
  void OnEngineShutdown() override;
  void OnBearersEnded(CallSlot& slot, uint32_t endedMask) override;

 private:
  struct Member {
    Endpoint endpoint{};
    bool answered = false;
  };

  // Picks the two calls of a transfer; false when they are not clear.
  bool ChooseTransferCallsLocked(uint32_t a, uint32_t b, std::vector<int>* chosen) const;
  // The call a transfer during an outgoing voice set-up would join to the
  // new call: a, or the only voice call; 0 when there is none such.
  uint32_t MergeCandidateLocked(uint32_t a) const;
  // Starts the run that joins the two calls (ids as TransferCall takes
  // them, no set-up considered).
  int StartTransfer(uint32_t a, uint32_t b);
  void RunThread(bool transfer);
  // Sleeps until the deadline or a stop; false when stopped.
  bool Pause(uint32_t ms);
  int CountAt(uint8_t state) const;
  bool AnyAt(uint8_t a, uint8_t b) const;
  void SendInvitations(uint32_t session, bool transfer, bool withList);
  void AddRunBearer(SignalMessage* m, bool transfer) const;
  // Sends MSG_CONFCANCEL (or MSG_CONFDROP naming `dropped`) of the running
  // conference to the peer.
  void SendConferenceEnd(const Endpoint& to, uint32_t session, const Endpoint* dropped);
  // Whether a conference (not a transfer) of this client is set up.
  bool OwnConferenceLocked() const { return confSession_ != 0 && !transferMode_; }
  // The endpoint of a member as another member should call it.
  static Endpoint MemberEndpoint(const CallSlot& member, const CallSlot& receiver);

  // invited side
  void HandleInvite(const Datagram& d, const ParsedMessage& p);
  void HandleReply(const Datagram& d, const ParsedMessage& p);
  void HandleJoin(const Datagram& d, const ParsedMessage& p);
  void HandleCancel(const Datagram& d, const ParsedMessage& p, bool drop);
  void HandleRedirect(const Datagram& d, const ParsedMessage& p);
  void Reply(const Endpoint& to, uint8_t bearer, uint32_t session, uint8_t resultClass, uint8_t cause);
  void JoinThread(bool transfer, uint32_t session);
  void AddOwnEndpoints(SignalMessage* m) const;
  // Adds (or finds) the member call; its call id, 0 when the table is full.
  uint32_t AddMemberCall(const Endpoint& from, const ParsedMessage& p, int bearer, int codec);
  void StartMedia(uint32_t callId);
  bool MemberStateLiveLocked() const;

  tPhone& phone_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;  // everything below; taken after mediaLock
  std::condition_variable wake_;
  uint32_t confSession_ = 0;
  bool transferMode_ = false;
  int memberState_ = MEMBER_NONE;
  uint32_t memberSession_ = 0;
  uint32_t memberSince_ = 0;
  Endpoint inviter_{};
  Member members_[kMaxEndpointList];
  int ownCodec_ = 0;
  std::thread runThread_;
  std::thread joinThread_;
};
