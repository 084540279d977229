#pragma once
// File transfer inside calls of bearer 4 (and video messages, bearer 6).
//
// Sending: paths wait in a queue of at most 100 entries; one sender thread
// offers the head file (MSG_FILEOFFER), waits for the receiver's answer,
// resumes from the receiver's copy when its size and CRC-32 match the start
// of the local file, announces the start (MSG_FILESTART), streams the bytes
// through a ReliableStream in MSG_FILEDATA datagrams and closes with
// MSG_FILEEND / MSG_FILEENDACK.
//
// Receiving: one file at a time. The offered name is outside input: it is
// checked (receive_path.h) before the user is ever asked, the file is
// opened below the receive folder without following links, and no byte
// beyond the offered size is written.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/call_slot.h"
#include "engine/endpoint.h"
#include "engine/engine_hooks.h"
#include "engine/receive_path.h"
#include "engine/reliable_stream.h"

class tPhone;
struct ParsedMessage;
struct SignalMessage;

// offerState of the file being sent.
enum OfferState : int {
  OFFER_WAITING = 0,   // offered, no answer yet
  OFFER_HELD = 1,      // the receiver asked to wait (its user decides)
  OFFER_ACCEPTED = 2,
  OFFER_SKIPPED = 3,   // refused, busy, cancelled
};

// Refusal causes of MSG_FILEREPLY class 0.
enum FileRefusal : uint8_t {
  FILE_REFUSED = 0,
  FILE_BUSY = 6,
  FILE_IDENTICAL = 7,
};
constexpr uint8_t kFileEndOfferTimeout = 8;  // IE_CAUSE of MSG_FILEEND

enum ReceiveStage : int {
  RECEIVE_IDLE = 0,
  RECEIVE_OFFERED = 1,    // waiting for the user
  RECEIVE_ACCEPTED = 2,   // accepted, waiting for MSG_FILESTART
  RECEIVE_RUNNING = 3,
};

// QueueFile's failure: 100 entries are queued, or no call has the id.
constexpr int kQueueRefused = -1;
// AnswerFileOffer / SetReceiveTarget results.
constexpr int kNoPendingOffer = -1;
constexpr int kNoReceiveTarget = -2;

struct FileSendInfo {
  bool running = false;
  int offerState = OFFER_WAITING;
  uint32_t callId = 0;
  std::string name;
  uint64_t fileLength = 0;
  uint64_t resumeOffset = 0;
  uint64_t bytesSent = 0;  // from the resume offset on
  int queued = 0;
  bool paused = false;
  int chunkSize = 0;
};

struct FileReceiveInfo {
  int stage = RECEIVE_IDLE;
  Endpoint from{};
  uint32_t callId = 0;
  uint32_t expectedSize = 0;
  uint64_t bytesReceived = 0;  // counts the start offset
  uint32_t startOffset = 0;
  std::string offeredName;     // as offered, '\' between folders
  std::string targetPath;      // receive folder and name, once set
  std::string number, name;
  bool videoMessage = false;
  // Where the last file received whole was stored; kept after the reception
  // ends, so a handler of EV_FILEDONE (which runs later) can still name it.
  uint32_t lastStoredCallId = 0;
  std::string lastStoredPath;
};

class FileTransfer final : public SlotObserver, public ShutdownStep {
 public:
  static constexpr int kMaxQueued = 100;
  static constexpr uint32_t kOfferIntervalMs = 500;
  static constexpr int kOfferAttempts = 10;
  static constexpr int kEndAttempts = 10;
  static constexpr int kReadBlock = 3000;
  static constexpr uint32_t kProgressIntervalMs = 100;
  // Chunk sizes follow the path size the receiver measured, kept to what a
  // datagram of the engine can carry.
  static constexpr int kDefaultChunk = 544;
  static constexpr int kMinChunk = 544;
  static constexpr int kMaxChunk = 1444;
  static constexpr int kReceiveChunk = 504;
  static constexpr int kSizeProbeBytes = 1448;
  // How long a refusal is repeated to the same offer coming again: a little
  // more than the sender's repetition, so a user who queues the same file
  // again later is asked again.
  static constexpr uint32_t kAnswerMemoryMs = 1500;
  // How long late packets of a finished transfer are recognised as such.
  static constexpr uint32_t kStaleMemoryMs = 30000;

  explicit FileTransfer(tPhone& phone);
  ~FileTransfer() override;
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // Registers the message handler, the slot observer and the shutdown step.
  // Call before the engine's OpenSocket.
  void Install();

  // --- sending ---------------------------------------------------------------
  // Queues a path for the call (0: every call in use) and starts the sender
  // thread. Returns 0 or kQueueRefused.
  int QueueFile(uint32_t callId, const std::string& path);
  // Empties the queue and abandons the file being offered or sent.
  void CancelSend();
  void SetPaused(bool paused);
  FileSendInfo sendInfo() const;

  // --- receiving -------------------------------------------------------------
  // Places the pending offer's file below `folder` (its sub-folders are made
  // when the data starts). Returns 0 or kNoPendingOffer.
  int SetReceiveFolder(const std::string& folder);
  // Answers the pending offer. Accepting needs a receive folder. Returns 0,
  // kNoPendingOffer or kNoReceiveTarget.
  int AnswerFileOffer(bool accept);
  // Stops the reception and forgets it.
  void CancelReceive();
  FileReceiveInfo receiveInfo() const;

  // Options of the sending streams (tests shorten the retransmission timer).
  void SetStreamOptions(const ReliableStreamOptions& options);

  // Video messages travel like files; these store them when done.
  std::function<void(uint32_t callId, const std::string& localPath)> videoMessageSent;
  std::function<void(const FileReceiveInfo& info)> videoMessageReceived;

  // The engine's hooks.
  bool HandleSessionMessage(Datagram& datagram, const ParsedMessage& parsed, int slot);
  void OnBearersEnded(CallSlot& slot, uint32_t endedMask) override;
  void OnEngineShutdown() override;

 private:
  struct QueueEntry {
    std::string path;
    Endpoint peer{};
    uint32_t callId = 0;
    std::string peerText;  // number or name, for the log
    uint64_t serial = 0;
  };
  // What the receiver's accepting reply said.
  struct PeerCopy {
    uint16_t pathSize = 0;
    uint32_t size = 0;
    uint32_t crc = 0;
  };
  enum SendPhase : int { PHASE_IDLE, PHASE_OFFERING, PHASE_SENDING, PHASE_ENDING };
  struct SlotFacts;
  struct Reception;
  struct Finished;

  // sender (file_sender.cpp)
  void SenderThread();
  bool TakeHead(QueueEntry* entry);
  void DropHead(uint64_t serial);
  void SendOne(const QueueEntry& entry);
  void OfferLoop(const QueueEntry& entry, const std::string& name, uint32_t size);
  void GiveUpOffer(const QueueEntry& entry, const std::string& name);
  bool SendFile(const QueueEntry& entry, int fd, const std::string& name, uint64_t length);
  bool StreamFile(const QueueEntry& entry, ReliableStream& stream, int fd, uint64_t offset, uint64_t length);
  void RepeatFileEnd(const QueueEntry& entry, bool timedOut);
  void SendSizeProbe(const Endpoint& to);
  void PostSendProgress(uint32_t callId, bool force);
  bool SenderShouldStop() const;
  bool WaitUntil(uint32_t deadline, const std::function<bool()>& done) const;
  void HandleFileReply(const Datagram& d, const ParsedMessage& p);
  void HandleFileEndAck(const Datagram& d);
  void HandleAck(const Datagram& d);
  void ResendFileStart();

  // receiver (file_receiver.cpp)
  void HandleFileOffer(const Datagram& d, const ParsedMessage& p, const SlotFacts& slot);
  void HandleFileStart(const Datagram& d, const ParsedMessage& p);
  void HandleFileEnd(const Datagram& d, const ParsedMessage& p);
  void HandleData(const Datagram& d);
  bool StartReceptionLocked(uint32_t offset, uint32_t following);
  Finished EndReceptionLocked();
  void ForgetReceptionLocked();
  void CloseFileLocked();
  void AfterReception(const Finished& finished);
  bool TakeReceivedBytes(const uint8_t* data, int length);
  void ReplyToOffer(const Endpoint& to, uint8_t resultClass, uint8_t cause);
  void SendAcceptReply();
  bool RepeatRememberedAnswer(const Datagram& d, const ParsedMessage& p);
  bool StaleFromLastPeer(const Endpoint& from, uint32_t now) const;

  // shared
  SlotFacts FactsOf(const Endpoint& peer);
  void SendEndMarker(const Endpoint& to, uint8_t direction);

  tPhone& phone_;
  std::atomic<bool> stop_{false};

  // --- sending state (sendMutex_, taken after mediaLock, never before) ---
  mutable std::mutex sendMutex_;
  std::vector<QueueEntry> queue_;
  uint64_t nextSerial_ = 1;
  std::thread senderThread_;
  std::atomic<bool> senderRunning_{false};
  std::atomic<int> offerState_{OFFER_WAITING};
  std::atomic<int> phase_{PHASE_IDLE};
  std::atomic<bool> endAcked_{false};
  std::atomic<bool> paused_{false};
  QueueEntry current_;
  bool currentActive_ = false;
  PeerCopy peerCopy_;
  std::string currentName_;
  uint32_t startOffset_ = 0;
  uint32_t startFollowing_ = 0;
  bool startSent_ = false;
  uint64_t fileLength_ = 0;
  std::atomic<uint64_t> bytesSent_{0};
  int chunkSize_ = 0;
  std::shared_ptr<ReliableStream> sendStream_;
  ReliableStreamOptions streamOptions_;
  uint32_t lastSendProgress_ = 0;
  // The peer of the last finished transfer: its late acknowledgements are
  // dropped rather than answered with an end marker.
  Endpoint lastSendPeer_{};
  bool hasLastSendPeer_ = false;

  // --- receiving state (receiveMutex_, taken after mediaLock) ---
  mutable std::mutex receiveMutex_;
  std::unique_ptr<Reception> rx_;
};
