// The sending half of file transfer: the sender thread that works through
// the queue, and the receive thread's handling of the receiver's answers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "engine/crc32.h"
#include "engine/events.h"
#include "engine/file_transfer.h"
#include "engine/file_transfer_state.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/queued_path.h"
#include "platform/sync.h"

using file_detail::PendingEvents;
using file_detail::PostAll;

namespace {

constexpr int kStepMs = 10;

// The receiver reports the largest datagram it has seen from us; a chunk
// follows it, but never below what any path carries nor above what one
// datagram of the engine holds, whatever the report says.
int ChunkForPathSize(uint16_t pathSize) {
  const int chunk = pathSize >= 4 ? pathSize - 4 : FileTransfer::kDefaultChunk;
  return std::clamp(chunk, FileTransfer::kMinChunk, FileTransfer::kMaxChunk);
}

}  // namespace

bool FileTransfer::SenderShouldStop() const { return stop_ || phone_.stopping() || !phone_.socketOpen(); }

bool FileTransfer::WaitUntil(uint32_t deadline, const std::function<bool()>& done) const {
  for (;;) {
    if (done()) return true;
    if (SenderShouldStop() || TickReached(phone_.Now(), deadline)) return false;
    SleepMs(kStepMs);
  }
}

// --- the sender thread ---------------------------------------------------------

void FileTransfer::SenderThread() {
  Endpoint first{};
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (!queue_.empty()) first = queue_.front().peer;
  }
  SendSizeProbe(first);
  QueueEntry entry;
  for (;;) {
    if (SenderShouldStop()) {
      std::lock_guard<std::mutex> lock(sendMutex_);
      senderRunning_ = false;
      return;
    }
    if (!TakeHead(&entry)) break;
    SendOne(entry);
    DropHead(entry.serial);
  }
  phone_.events().Post(EV_FILEQUEUEDONE, 0);
}

// The head stays queued while it is worked on, as the window counts it. An
// empty queue ends the thread; the flag drops under the same lock that
// QueueFile looks at it, so no entry is ever left without a thread.
bool FileTransfer::TakeHead(QueueEntry* entry) {
  std::lock_guard<std::mutex> lock(sendMutex_);
  if (queue_.empty()) {
    senderRunning_ = false;
    return false;
  }
  *entry = queue_.front();
  current_ = *entry;
  currentActive_ = true;
  currentName_ = SplitQueuedPath(entry->path).name;
  offerState_ = OFFER_WAITING;
  phase_ = PHASE_OFFERING;
  endAcked_ = false;
  startSent_ = false;
  peerCopy_ = PeerCopy{};
  fileLength_ = 0;
  startOffset_ = 0;
  startFollowing_ = 0;
  bytesSent_ = 0;
  chunkSize_ = 0;
  return true;
}

void FileTransfer::DropHead(uint64_t serial) {
  std::lock_guard<std::mutex> lock(sendMutex_);
  if (!queue_.empty() && queue_.front().serial == serial) queue_.erase(queue_.begin());
  currentActive_ = false;
  phase_ = PHASE_IDLE;
  lastSendPeer_ = current_.peer;
  hasLastSendPeer_ = true;
}

void FileTransfer::SendOne(const QueueEntry& entry) {
  const QueuedPath queued = SplitQueuedPath(entry.path);
  const intptr_t callId = static_cast<intptr_t>(entry.callId);
  const int fd = open(queued.local.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  // IE_FILESIZE has 32 bits: a larger file cannot be announced.
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > std::numeric_limits<uint32_t>::max()) {
    if (fd >= 0) close(fd);
    phone_.log().Line("Error opening file");
    phone_.events().Post(EV_FILEFAILED, callId);
    return;
  }
  const auto length = static_cast<uint64_t>(info.st_size);
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    fileLength_ = length;
  }
  OfferLoop(entry, queued.name, static_cast<uint32_t>(length));
  while (paused_ && !SenderShouldStop()) SleepMs(kStepMs);
  switch (offerState_.load()) {
    case OFFER_ACCEPTED:
      SendFile(entry, fd, queued.name, length);
      break;
    case OFFER_WAITING:
      if (!SenderShouldStop()) GiveUpOffer(entry, queued.name);
      break;
    default:  // skipped, or held when the engine stops
      break;
  }
  close(fd);
}

// Offers every 500 ms: at most 10 times while nobody answers, and for as
// long as the receiver's user is deciding. Offers go on while held, so that
// a lost acceptance is asked for again rather than waited for forever.
void FileTransfer::OfferLoop(const QueueEntry& entry, const std::string& name, uint32_t size) {
  SignalMessage offer;
  offer.BeginMessage(kUdpMessageCapacity, MSG_FILEOFFER);
  offer.AddU32(IE_FILESIZE, size);
  offer.AddText(IE_FILENAME, name.c_str());
  auto answered = [this] {
    const int state = offerState_;
    return state != OFFER_WAITING && state != OFFER_HELD;
  };
  int attempts = 0;
  while (!SenderShouldStop() && !answered()) {
    const bool waiting = offerState_ == OFFER_WAITING;
    if (waiting && attempts >= kOfferAttempts) break;
    const uint32_t deadline = phone_.Now() + kOfferIntervalMs;
    phone_.SendMessage(entry.peer, offer);
    if (waiting) ++attempts;
    WaitUntil(deadline, answered);
  }
}

void FileTransfer::GiveUpOffer(const QueueEntry& entry, const std::string& name) {
  phone_.log().Line("Timeout for sending %s", name.c_str());
  phone_.events().Post(EV_FILETIMEOUT, static_cast<intptr_t>(entry.callId));
  RepeatFileEnd(entry, true);
}

// MSG_FILEEND every 500 ms, at most 10 times, until the receiver
// acknowledges it (or, after an offer timeout, answers the offer after all).
void FileTransfer::RepeatFileEnd(const QueueEntry& entry, bool timedOut) {
  phase_ = PHASE_ENDING;
  SignalMessage end;
  end.BeginMessage(kUdpMessageCapacity, MSG_FILEEND);
  if (timedOut) end.AddByte(IE_CAUSE, kFileEndOfferTimeout);
  const int expected = timedOut ? OFFER_WAITING : OFFER_ACCEPTED;
  auto settled = [&] { return endAcked_.load() || offerState_ != expected; };
  for (int i = 0; i < kEndAttempts && !SenderShouldStop() && !settled(); ++i) {
    const uint32_t deadline = phone_.Now() + kOfferIntervalMs;
    phone_.SendMessage(entry.peer, end);
    WaitUntil(deadline, settled);
  }
}

void FileTransfer::SendSizeProbe(const Endpoint& to) {
  if (!EndpointIsSet(to)) return;
  uint8_t probe[kSizeProbeBytes] = {MSG_SIZEPROBE, 0, 0x0e, 0xa4};
  phone_.SendTo(to, probe, sizeof probe);
}

void FileTransfer::PostSendProgress(uint32_t callId, bool force) {
  const uint32_t now = phone_.Now();
  if (!force && TickDiff(now, lastSendProgress_) < static_cast<int32_t>(kProgressIntervalMs)) return;
  lastSendProgress_ = now;
  phone_.events().Post(EV_FILEPROGRESS, static_cast<intptr_t>(callId));
}

// --- sending one accepted file -------------------------------------------------

bool FileTransfer::SendFile(const QueueEntry& entry, int fd, const std::string& name, uint64_t length) {
  const intptr_t callId = static_cast<intptr_t>(entry.callId);
  PeerCopy copy;
  ReliableStreamOptions options;
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    copy = peerCopy_;
    options = streamOptions_;
  }
  if (!options.pathKbps) options.pathKbps = [this] { return phone_.pacer().rate(); };
  // Resume when the receiver's copy is the start of ours.
  uint64_t offset = 0;
  uint32_t crc = 0;
  if (copy.size > 0 && length >= copy.size && Crc32OfDescriptor(fd, copy.size, &crc) && crc == copy.crc) {
    offset = copy.size;
  }
  const int chunk = ChunkForPathSize(copy.pathSize);
  auto stream = std::make_shared<ReliableStream>(
      phone_.clock(), chunk - ReliableStream::kDataHeader,
      [this, to = entry.peer](const uint8_t* datagram, int n) { phone_.SendTo(to, datagram, n); },
      ReliableStream::DataFunction{}, options);
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (offerState_ != OFFER_ACCEPTED) return false;  // cancelled meanwhile
    sendStream_ = stream;
    startOffset_ = static_cast<uint32_t>(offset);
    startFollowing_ = static_cast<uint32_t>(length - offset);
    startSent_ = true;
    chunkSize_ = chunk;
    phase_ = PHASE_SENDING;
    ResendFileStart();
  }
  PostSendProgress(entry.callId, true);
  if (offset > 0) {
    phone_.log().Line("Sending file %s starting from position %d", name.c_str(), static_cast<int>(offset));
  } else {
    phone_.log().Line("Sending file %s", name.c_str());
  }

  bool ok = StreamFile(entry, *stream, fd, offset, length) && stream->Write(nullptr, 0) == 0;
  if (ok) {
    phone_.events().Post(EV_FILEDONE, callId);
    if (videoMessageSent && (FactsOf(entry.peer).video)) videoMessageSent(entry.callId, SplitQueuedPath(entry.path).local);
    phone_.log().Line("File transmitted ok");
  }
  stream->Stop();
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    sendStream_.reset();
  }
  stream.reset();
  if (ok) {
    RepeatFileEnd(entry, false);
  } else {
    phone_.events().Post(EV_FILEFAILED, callId);
    phone_.log().Line("Transmission failed");
  }
  return ok;
}

bool FileTransfer::StreamFile(const QueueEntry& entry, ReliableStream& stream, int fd, uint64_t offset,
                              uint64_t length) {
  std::vector<uint8_t> block(kReadBlock);
  uint64_t position = offset;
  while (position < length) {
    if (SenderShouldStop()) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), length - position));
    const ssize_t n = pread(fd, block.data(), want, static_cast<off_t>(position));
    if (n <= 0) return false;  // the file shrank under us
    while (paused_ && !SenderShouldStop() && !stream.stopped()) SleepMs(kStepMs);
    if (stream.Write(block.data(), static_cast<int>(n)) < 0) return false;
    position += static_cast<uint64_t>(n);
    bytesSent_ += static_cast<uint64_t>(n);
    PostSendProgress(entry.callId, false);
  }
  return true;
}

// Under sendMutex_. Also answers a repeated acceptance: the receiver asks
// again when our first MSG_FILESTART was lost.
void FileTransfer::ResendFileStart() {
  SignalMessage start;
  start.BeginMessage(kUdpMessageCapacity, MSG_FILESTART);
  start.AddU32(IE_FILEOFFSET, startOffset_);
  start.AddU32(IE_FILESIZE, startFollowing_);
  phone_.SendMessage(current_.peer, start);
}

// --- the receiver's answers (receive thread) ---------------------------------

void FileTransfer::HandleFileReply(const Datagram& d, const ParsedMessage& p) {
  PendingEvents events;
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (!senderRunning_ || !currentActive_ || !SameEndpoint(d.from, current_.peer)) return;
    const int state = offerState_;
    const bool open = state == OFFER_WAITING || state == OFFER_HELD;
    const intptr_t callId = static_cast<intptr_t>(current_.callId);
    const char* peer = current_.peerText.c_str();
    const char* name = currentName_.c_str();
    switch (p.result[RESULT_CLASS]) {
      case 0:
        if (!open) break;
        offerState_ = OFFER_SKIPPED;
        if (p.result[RESULT_CAUSE] == FILE_BUSY) {
          phone_.log().Line("Cannot send file because the receiving Lumatel (%s) is busy with another file %s", peer,
                            name);
          events.emplace_back(EV_FILEBUSY, callId);
        } else if (p.result[RESULT_CAUSE] == FILE_IDENTICAL) {
          phone_.log().Line("%s did not accept the file %s, because there is an identical copy there", peer, name);
        } else {
          phone_.log().Line("%s did not accept the file %s", peer, name);
          events.emplace_back(EV_FILEREFUSED, callId);
        }
        break;
      case 1:
        if (open) {
          peerCopy_ = PeerCopy{p.pathSize, p.fileSize, p.fileCrc};
          offerState_ = OFFER_ACCEPTED;
        } else if (state == OFFER_ACCEPTED && startSent_ && phase_ == PHASE_SENDING) {
          ResendFileStart();
        }
        break;
      case 2:
        if (state == OFFER_WAITING) offerState_ = OFFER_HELD;
        break;
      default:
        break;
    }
  }
  PostAll(phone_, events);
}

// Only while the ends are being repeated: a late acknowledgement of the
// previous file must not stop the next file's offers.
void FileTransfer::HandleFileEndAck(const Datagram& d) {
  std::lock_guard<std::mutex> lock(sendMutex_);
  if (currentActive_ && phase_ == PHASE_ENDING && SameEndpoint(d.from, current_.peer)) endAcked_ = true;
}

void FileTransfer::HandleAck(const Datagram& d) {
  std::shared_ptr<ReliableStream> stream;
  bool late = false;
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    const bool fromCurrent = currentActive_ && SameEndpoint(d.from, current_.peer);
    if (fromCurrent) stream = sendStream_;
    late = fromCurrent || (hasLastSendPeer_ && SameEndpoint(d.from, lastSendPeer_));
  }
  if (stream) {
    stream->OnAck(d.data + ReliableStream::kFrameHeader, d.length - ReliableStream::kFrameHeader);
    return;
  }
  // Late acknowledgements of our own finished stream are dropped: an end
  // marker in answer would end the receiver's next stream.
  if (!late && d.length > ReliableStream::kFrameHeader) SendEndMarker(d.from, ReliableStream::DIRECTION_DATA);
}
