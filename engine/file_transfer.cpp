// File transfer: the operations the window calls, the message dispatch and
// the engine hooks. The sending half is in file_sender.cpp, the receiving
// half in file_receiver.cpp.

#include "engine/file_transfer.h"

#include <unistd.h>

#include <algorithm>

#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/file_transfer_state.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/queued_path.h"
#include "platform/thread_start.h"

namespace file_detail {

// Posts events gathered while a lock was held, in the order they were gathered; HandleFileReply
// calls it only after releasing sendMutex_, so no event is posted under that lock.
void PostAll(tPhone& phone, const PendingEvents& events) {
  for (const auto& [code, value] : events) phone.events().Post(code, value);
}

}  // namespace file_detail

using file_detail::PendingEvents;
using file_detail::PostAll;

namespace {

// A slot counts as carrying file traffic when either bearer is set, so video messages pass every
// check that files pass.
constexpr uint32_t kFileBearers = BearerBit(BEARER_FILE) | BearerBit(BEARER_VIDEOMSG);

}  // namespace

// Reception is allocated here and never reset, so receiveInfo and the hooks can dereference rx_
// without a null check.
FileTransfer::FileTransfer(tPhone& phone) : phone_(phone), rx_(std::make_unique<Reception>()) {}

// Stops and joins the sender thread before the members it reads are destroyed.
FileTransfer::~FileTransfer() { OnEngineShutdown(); }

void FileTransfer::Install() {
  // The handler captures this, so the object must outlive the phone's dispatch.
  phone_.calls().services.sessionHandlers.push_back(
      [this](Datagram& d, const ParsedMessage& p, int slot) { return HandleSessionMessage(d, p, slot); });
  phone_.AddSlotObserver(this);
  phone_.AddShutdownStep(this);
}

// --- operations ----------------------------------------------------------------

int FileTransfer::QueueFile(uint32_t callId, const std::string& path) {
  // Entries are built under mediaLock alone and queued under sendMutex_ alone, so neither lock is
  // held while waiting for the other.
  std::vector<QueueEntry> adds;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) {
      const CallSlot& slot = phone_.slot(i);
      if (callId != 0 && slot.callId != callId) continue;
      QueueEntry entry;
      entry.path = path;
      entry.peer = slot.peer;
      entry.callId = slot.callId;
      // An empty number falls back to the slot name.
      entry.peerText = slot.number[0] != '\0' ? slot.number : slot.name;
      adds.push_back(std::move(entry));
    }
  }
  // Refused when no slot matches the id, or when there are no slots at all.
  if (adds.empty()) return kQueueRefused;
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // A full queue refuses everything, but a nearly full one takes only what fits and still
    // returns 0: with 98 queued and three matching calls, two are added and one is dropped.
    if (queue_.size() >= kMaxQueued) return kQueueRefused;
    for (QueueEntry& entry : adds) {
      if (queue_.size() >= kMaxQueued) break;
      entry.serial = nextSerial_++;
      queue_.push_back(std::move(entry));
    }
    // TakeHead clears senderRunning_ under this same lock when it finds the queue empty, so
    // entries added afterwards always get a new thread; stop_ keeps one from starting during
    // shutdown.
    if (!senderRunning_ && !stop_) {
      senderRunning_ = true;
      finished = std::move(senderThread_);  // a thread that has just left
      senderThread_ = StartThread([this] { SenderThread(); });
    }
  }
  // Joined after sendMutex_ is released, so the old thread is never waited on while this thread
  // holds the lock.
  if (finished.joinable()) finished.join();
  return 0;
}

void FileTransfer::CancelSend() {
  uint32_t callId;
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    queue_.clear();
    // SKIPPED ends OfferLoop's wait and makes SendFile return before streaming. Stopping the
    // stream makes StreamFile's next write fail.
    offerState_ = OFFER_SKIPPED;
    if (sendStream_) sendStream_->Stop();
    callId = current_.callId;
  }
  // The id is that of the last head taken, even when nothing is being sent now.
  phone_.events().Post(EV_FILEPROGRESS, static_cast<intptr_t>(callId));
}

void FileTransfer::SetPaused(bool paused) { paused_ = paused; }

void FileTransfer::SetStreamOptions(const ReliableStreamOptions& options) {
  std::lock_guard<std::mutex> lock(sendMutex_);
  streamOptions_ = options;
}

FileSendInfo FileTransfer::sendInfo() const {
  std::lock_guard<std::mutex> lock(sendMutex_);
  FileSendInfo info;
  info.running = senderRunning_;
  info.offerState = offerState_;
  info.callId = current_.callId;
  info.name = currentName_;
  info.fileLength = fileLength_;
  info.resumeOffset = startOffset_;
  info.bytesSent = bytesSent_;
  info.queued = static_cast<int>(queue_.size());
  info.paused = paused_;
  info.chunkSize = chunkSize_;
  return info;
}

FileReceiveInfo FileTransfer::receiveInfo() const {
  std::lock_guard<std::mutex> lock(receiveMutex_);
  const Reception& r = *rx_;
  FileReceiveInfo info;
  info.stage = r.stage;
  info.from = r.from;
  info.callId = r.callId;
  info.expectedSize = r.expectedSize;
  info.bytesReceived = r.received;
  info.startOffset = r.startOffset;
  info.offeredName = r.offeredName;
  info.targetPath = r.TargetPath();
  info.number = r.number;
  info.name = r.peerName;
  info.videoMessage = r.video;
  info.lastStoredCallId = r.lastStoredCallId;
  info.lastStoredPath = r.lastStoredPath;
  return info;
}

// --- dispatch ------------------------------------------------------------------

FileTransfer::SlotFacts FileTransfer::FactsOf(const Endpoint& peer) {
  SlotFacts facts;
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  const int index = phone_.FindSlot(peer);
  if (index < 0) return facts;
  const CallSlot& slot = phone_.slot(index);
  facts.found = true;
  facts.carriesFile = (slot.bearers & kFileBearers) != 0;
  facts.video = slot.Carries(BEARER_VIDEOMSG);
  facts.callId = slot.callId;
  facts.number = slot.number;
  facts.name = slot.name;
  facts.pathSize = slot.pathSize;
  return facts;
}

bool FileTransfer::HandleSessionMessage(Datagram& d, const ParsedMessage& p, int) {
  const uint8_t type = d.type();
  const bool ours = type == MSG_FILEDATA || (type >= MSG_FILEOFFER && type <= MSG_FILEENDACK);
  if (stop_) return ours;  // shutting down: nothing new may start
  if (type == MSG_FILEDATA) {
    // Too short to hold a direction: dropped, but still claimed.
    if (d.length < ReliableStream::kFrameHeader) return true;
    const uint8_t direction = d.data[1];
    // Any frame with a payload from a peer without a file bearer, or with an unknown direction, is
    // answered with an end marker for the opposite direction. Bare markers get no answer, so two
    // sides never trade markers.
    if (!FactsOf(d.from).carriesFile || direction > ReliableStream::DIRECTION_ACK) {
      if (d.length > ReliableStream::kFrameHeader) SendEndMarker(d.from, direction == 0 ? 1 : 0);
      return true;
    }
    if (direction == ReliableStream::DIRECTION_DATA) {
      HandleData(d);
    } else {
      HandleAck(d);
    }
    return true;
  }
  // Other types are left for the remaining session handlers.
  if (type < MSG_FILEOFFER || type > MSG_FILEENDACK) return false;
  const SlotFacts facts = FactsOf(d.from);
  if (!facts.found) return false;  // call control answers a stranger
  switch (type) {
    case MSG_FILEOFFER:
      HandleFileOffer(d, p, facts);
      break;
    case MSG_FILEREPLY:
      HandleFileReply(d, p);
      break;
    case MSG_FILESTART:
      HandleFileStart(d, p);
      break;
    case MSG_FILEEND:
      // An end is only handled while the slot still carries a file bearer.
      if (facts.carriesFile) HandleFileEnd(d, p);
      break;
    case MSG_FILEENDACK:
      HandleFileEndAck(d);
      break;
    default:
      break;
  }
  return true;
}

// The 4-byte packet that ends the other side's stream.
void FileTransfer::SendEndMarker(const Endpoint& to, uint8_t direction) {
  // Type, direction and two zero bytes, with no payload.
  const uint8_t marker[ReliableStream::kFrameHeader] = {MSG_FILEDATA, direction, 0, 0};
  phone_.SendTo(to, marker, sizeof marker);
}

// --- engine hooks --------------------------------------------------------------

// Called under mediaLock: only flags are set and streams stopped here; the
// sender thread notices and winds down by itself.
void FileTransfer::OnBearersEnded(CallSlot& slot, uint32_t endedMask) {
  // Acts only when a file bearer ended and none remains on the slot.
  if ((endedMask & kFileBearers) == 0 || (slot.bearers & kFileBearers) != 0) return;
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // This may erase the head being sent; DropHead's serial check then keeps it from erasing the
    // next entry.
    std::erase_if(queue_, [&](const QueueEntry& e) { return e.callId == slot.callId; });
    if (currentActive_ && current_.callId == slot.callId) {
      offerState_ = OFFER_SKIPPED;
      if (sendStream_) sendStream_->Stop();
    }
  }
  std::lock_guard<std::mutex> lock(receiveMutex_);
  if (rx_->stage != RECEIVE_IDLE && SameEndpoint(rx_->from, slot.peer)) ForgetReceptionLocked();
}

void FileTransfer::OnEngineShutdown() {
  // Set first, so that QueueFile starts no thread and HandleSessionMessage starts nothing new
  // while the sender winds down.
  stop_ = true;
  std::thread sender;
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    queue_.clear();
    offerState_ = OFFER_SKIPPED;
    if (sendStream_) sendStream_->Stop();
    sender = std::move(senderThread_);
  }
  // Joined outside sendMutex_, because the sender thread takes that lock itself.
  if (sender.joinable()) sender.join();
  std::lock_guard<std::mutex> lock(receiveMutex_);
  ForgetReceptionLocked();
}
