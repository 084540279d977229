// The receiving half of file transfer: offers, the user's answer, the start
// and end of a file, and the data stream written to disk.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "engine/crc32.h"
#include "engine/events.h"
#include "engine/file_transfer.h"
#include "engine/file_transfer_state.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "platform/durable_file.h"

using file_detail::PendingEvents;
using file_detail::PostAll;

namespace {

// How often data arriving before our acceptance took effect asks again.
constexpr uint32_t kAcceptRepeatMs = 200;

// Size and CRC-32 of the copy already here; 0 when there is none (or one
// too large to describe in 32 bits).
void LocalCopy(const std::string& folder, const OfferedName& name, uint32_t* size, uint32_t* crc) {
  *size = 0;
  *crc = 0;
  const int fd = OpenReceiveFile(folder, name, O_RDONLY);
  if (fd < 0) return;
  struct stat info {};
  uint32_t sum = 0;
  if (fstat(fd, &info) == 0 && info.st_size > 0 &&
      static_cast<uint64_t>(info.st_size) <= std::numeric_limits<uint32_t>::max() &&
      Crc32OfDescriptor(fd, static_cast<uint64_t>(info.st_size), &sum)) {
    *size = static_cast<uint32_t>(info.st_size);
    *crc = sum;
  }
  close(fd);
}

}  // namespace

// --- replies -----------------------------------------------------------------------

void FileTransfer::ReplyToOffer(const Endpoint& to, uint8_t resultClass, uint8_t cause) {
  SignalMessage reply;
  reply.BeginMessage(kUdpMessageCapacity, MSG_FILEREPLY);
  reply.AddByte2(IE_RESULT, resultClass, cause);
  phone_.SendMessage(to, reply);
}

// Under receiveMutex_.
void FileTransfer::SendAcceptReply() {
  Reception& r = *rx_;
  SignalMessage reply;
  reply.BeginMessage(kUdpMessageCapacity, MSG_FILEREPLY);
  reply.AddByte2(IE_RESULT, 1, 0);
  reply.AddU16(IE_PATHSIZE, r.pathSize);
  reply.AddU32(IE_FILESIZE, r.reportedSize);
  if (r.reportedSize != 0) reply.AddU32(IE_FILECRC, r.reportedCrc);
  phone_.SendMessage(r.from, reply);
  r.lastAcceptReply = phone_.Now();
}

// Under receiveMutex_. A refusal is repeated to the same offer coming again
// (our first answer may have been lost) instead of asking the user twice.
bool FileTransfer::RepeatRememberedAnswer(const Datagram& d, const ParsedMessage& p) {
  Reception::Answer& a = rx_->answer;
  const uint32_t now = phone_.Now();
  if (!a.valid || !SameEndpoint(a.from, d.from) || a.name != p.texts[TEXT_FILENAME] || a.size != p.fileSize ||
      TickDiff(now, a.at) >= static_cast<int32_t>(kAnswerMemoryMs)) {
    return false;
  }
  ReplyToOffer(d.from, 0, a.cause);
  a.at = now;  // the sender repeats every half second while it hears nothing
  return true;
}

// --- offers ------------------------------------------------------------------------

void FileTransfer::HandleFileOffer(const Datagram& d, const ParsedMessage& p, const SlotFacts& slot) {
  if (!slot.carriesFile) return;
  PendingEvents events;
  {
    std::lock_guard<std::mutex> lock(receiveMutex_);
    Reception& r = *rx_;
    if (r.stage != RECEIVE_IDLE) {
      if (!SameEndpoint(d.from, r.from)) {
        ReplyToOffer(d.from, 0, FILE_BUSY);
      } else if (r.stage == RECEIVE_ACCEPTED && r.offeredName == p.texts[TEXT_FILENAME]) {
        SendAcceptReply();  // our acceptance was lost
      } else {
        ReplyToOffer(d.from, 2, 0);
      }
      return;
    }
    if (RepeatRememberedAnswer(d, p)) return;
    OfferedName name;
    if (ParseOfferedName(p.texts[TEXT_FILENAME], &name) != 0) {
      // A name that would leave the receive folder is never shown.
      ReplyToOffer(d.from, 0, FILE_REFUSED);
      r.answer = {true, d.from, p.texts[TEXT_FILENAME], p.fileSize, FILE_REFUSED, phone_.Now()};
      return;
    }
    r.ResetFile();
    r.stage = RECEIVE_OFFERED;
    r.from = d.from;
    r.callId = slot.callId;
    r.expectedSize = p.fileSize;
    r.offeredName = p.texts[TEXT_FILENAME];
    r.name = std::move(name);
    r.number = slot.number;
    r.peerName = slot.name;
    r.video = slot.video;
    r.pathSize = slot.pathSize;
    r.answer.valid = false;
    ReplyToOffer(d.from, 2, 0);
    events.emplace_back(EV_FILEOFFERED, static_cast<intptr_t>(slot.callId));
  }
  PostAll(phone_, events);
}

int FileTransfer::SetReceiveFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(receiveMutex_);
  Reception& r = *rx_;
  if (r.stage != RECEIVE_OFFERED) return kNoPendingOffer;
  r.folder = folder;
  r.folderSet = true;
  return 0;
}

int FileTransfer::AnswerFileOffer(bool accept) {
  Endpoint from;
  std::string folder;
  OfferedName name;
  {
    std::lock_guard<std::mutex> lock(receiveMutex_);
    Reception& r = *rx_;
    if (r.stage != RECEIVE_OFFERED) return kNoPendingOffer;
    if (!accept) {
      ReplyToOffer(r.from, 0, FILE_REFUSED);
      r.answer = {true, r.from, r.offeredName, r.expectedSize, FILE_REFUSED, phone_.Now()};
      ForgetReceptionLocked();
      return 0;
    }
    if (!r.folderSet) return kNoReceiveTarget;
    from = r.from;
    folder = r.folder;
    name = r.name;
  }
  // Reading the old copy may take a while: not under the lock the receive
  // thread needs.
  const uint16_t pathSize = FactsOf(from).pathSize;
  uint32_t size = 0, crc = 0;
  LocalCopy(folder, name, &size, &crc);

  std::lock_guard<std::mutex> lock(receiveMutex_);
  Reception& r = *rx_;
  if (r.stage != RECEIVE_OFFERED || !SameEndpoint(r.from, from)) return kNoPendingOffer;
  r.pathSize = pathSize;
  r.reportedSize = size;
  r.reportedCrc = crc;
  r.stage = RECEIVE_ACCEPTED;
  SendAcceptReply();
  return 0;
}

void FileTransfer::CancelReceive() {
  std::lock_guard<std::mutex> lock(receiveMutex_);
  ForgetReceptionLocked();
}

// --- start and end -----------------------------------------------------------------

void FileTransfer::HandleFileStart(const Datagram& d, const ParsedMessage& p) {
  PendingEvents events;
  Finished finished;
  {
    std::lock_guard<std::mutex> lock(receiveMutex_);
    Reception& r = *rx_;
    // A repeated start (ours was answered twice) changes nothing.
    if (r.stage != RECEIVE_ACCEPTED || !SameEndpoint(d.from, r.from)) return;
    if (!StartReceptionLocked(p.fileOffset, p.fileSize)) finished = EndReceptionLocked();
    events.swap(r.pending);
  }
  PostAll(phone_, events);
  AfterReception(finished);
}

// Under receiveMutex_. The file is opened below the receive folder without
// following links and cut to the start offset: a fresh start over a longer
// old file must not leave that file's tail behind.
bool FileTransfer::StartReceptionLocked(uint32_t offset, uint32_t following) {
  Reception& r = *rx_;
  // Only our own copy's size can be resumed from; any other offset would
  // leave a hole or keep bytes never checked.
  if ((offset != 0 && offset != r.reportedSize) || offset > r.expectedSize) return false;
  const std::string target = r.TargetPath();
  int fd = OpenReceiveFile(r.folder, r.name, O_WRONLY | O_CREAT);
  if (fd >= 0 && (ftruncate(fd, offset) != 0 || lseek(fd, offset, SEEK_SET) < 0)) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    phone_.log().Line("Error opening %s in write mode", target.c_str());
    return false;
  }
  r.fd = fd;
  r.writes.Open(fd);
  r.received = offset;
  r.startOffset = offset;
  r.announcedEnd = static_cast<uint64_t>(offset) + following;
  if (offset > 0) {
    phone_.log().Line("Receiving %s from pos %d", target.c_str(), static_cast<int>(offset));
  } else {
    phone_.log().Line("Receiving %s", target.c_str());
  }
  ReliableStream::Options options;
  options.retransmitThread = false;  // the receiving side only answers
  r.stream = std::make_unique<ReliableStream>(
      phone_.clock(), kReceiveChunk - ReliableStream::kDataHeader,
      [this, to = r.from](const uint8_t* datagram, int n) { phone_.SendTo(to, datagram, n); },
      [this](const uint8_t* data, int n) { return TakeReceivedBytes(data, n); }, options);
  if (r.hasStampFloor && r.hasLast && SameEndpoint(r.lastFrom, r.from) &&
      TickDiff(phone_.Now(), r.lastEndedAt) < static_cast<int32_t>(kStaleMemoryMs)) {
    r.stream->SetStampFloor(r.stampFloor);
  }
  r.stage = RECEIVE_RUNNING;
  r.lastProgress = phone_.Now();
  r.pending.emplace_back(EV_FILEPROGRESS, static_cast<intptr_t>(r.callId));
  return true;
}

// Under receiveMutex_, from inside the stream. Never writes past the
// offered size; bytes beyond it fail the file.
bool FileTransfer::TakeReceivedBytes(const uint8_t* data, int length) {
  Reception& r = *rx_;
  if (data == nullptr || length < 0) return false;  // the sender ended the stream
  const uint64_t room = r.expectedSize > r.received ? r.expectedSize - r.received : 0;
  const auto take = static_cast<size_t>(std::min<uint64_t>(room, static_cast<uint64_t>(length)));
  if (take > 0 && !r.writes.Add(data, take)) {
    r.writeFailed = true;
    return false;
  }
  r.received += take;
  if (static_cast<uint64_t>(length) > room) {
    r.overflow = true;
    return false;
  }
  const uint32_t now = phone_.Now();
  if (TickDiff(now, r.lastProgress) >= static_cast<int32_t>(kProgressIntervalMs)) {
    r.lastProgress = now;
    r.pending.emplace_back(EV_FILEPROGRESS, static_cast<intptr_t>(r.callId));
  }
  return true;
}

// Under receiveMutex_. Closes the file and reports how it went.
FileTransfer::Finished FileTransfer::EndReceptionLocked() {
  Reception& r = *rx_;
  Finished finished;
  if (r.stage == RECEIVE_IDLE) return finished;
  CloseFileLocked();
  const bool ok = r.stage == RECEIVE_RUNNING && r.received == r.expectedSize && !r.overflow && !r.writeFailed;
  const intptr_t callId = static_cast<intptr_t>(r.callId);
  if (ok) {
    r.lastStoredCallId = r.callId;
    r.lastStoredPath = r.TargetPath();
    r.pending.emplace_back(EV_FILEDONE, callId);
    phone_.log().Line("File received ok");
  } else {
    r.pending.emplace_back(EV_FILEFAILED, callId);
    phone_.log().Line("Reception failed");
  }
  finished.videoDone = ok && r.video;
  if (finished.videoDone) {
    finished.info.stage = RECEIVE_IDLE;
    finished.info.from = r.from;
    finished.info.callId = r.callId;
    finished.info.expectedSize = r.expectedSize;
    finished.info.bytesReceived = r.received;
    finished.info.startOffset = r.startOffset;
    finished.info.offeredName = r.offeredName;
    finished.info.targetPath = r.TargetPath();
    finished.info.number = r.number;
    finished.info.name = r.peerName;
    finished.info.videoMessage = true;
  }
  r.lastSucceeded = ok;
  r.ResetFile();
  return finished;
}

// Under receiveMutex_: drops the reception without a word (cancel, release).
void FileTransfer::ForgetReceptionLocked() {
  Reception& r = *rx_;
  if (r.stage == RECEIVE_IDLE) return;
  CloseFileLocked();
  r.lastSucceeded = false;
  r.ResetFile();
}

// Under receiveMutex_: stops the stream and closes the file, remembering the
// peer and its last data stamp so that late copies are recognised.
void FileTransfer::CloseFileLocked() {
  Reception& r = *rx_;
  if (r.stream) {
    r.stream->Stop();
    uint32_t stamp;
    if (r.stream->LastDataStamp(&stamp)) {
      r.stampFloor = stamp;
      r.hasStampFloor = true;
    }
  }
  if (r.fd >= 0) {
    if (!r.writes.Close()) r.writeFailed = true;
    close(r.fd);
  }
  r.fd = -1;
  r.hasLast = true;
  r.lastFrom = r.from;
  r.lastEndedAt = phone_.Now();
}

void FileTransfer::AfterReception(const Finished& finished) {
  if (finished.videoDone && videoMessageReceived) videoMessageReceived(finished.info);
}

// MSG_FILEEND can come late or twice; it ends only what it can truly end.
// After a complete stream the sender has had every announced byte
// acknowledged, so an end that finds bytes missing is a stale copy.
void FileTransfer::HandleFileEnd(const Datagram& d, const ParsedMessage& p) {
  SignalMessage ack;
  ack.BeginMessage(kUdpMessageCapacity, MSG_FILEENDACK);
  phone_.SendMessage(d.from, ack);

  const bool offerTimedOut = p.result[RESULT_CAUSE] == kFileEndOfferTimeout;
  PendingEvents events;
  Finished finished;
  {
    std::lock_guard<std::mutex> lock(receiveMutex_);
    Reception& r = *rx_;
    if (r.stage == RECEIVE_IDLE || !SameEndpoint(d.from, r.from)) return;
    const intptr_t callId = static_cast<intptr_t>(r.callId);
    if (offerTimedOut) {
      if (r.stage == RECEIVE_OFFERED || r.stage == RECEIVE_ACCEPTED) {
        ForgetReceptionLocked();
        events.emplace_back(EV_FILETIMEOUT, callId);
      }
    } else if (r.stage == RECEIVE_RUNNING) {
      if (r.received >= r.announcedEnd) finished = EndReceptionLocked();
    } else if (r.stage == RECEIVE_ACCEPTED && r.expectedSize == 0) {
      // An empty file needs no data; its start may have been lost.
      StartReceptionLocked(0, 0);
      finished = EndReceptionLocked();
    }
    events.insert(events.end(), r.pending.begin(), r.pending.end());
    r.pending.clear();
  }
  PostAll(phone_, events);
  AfterReception(finished);
}

// --- data --------------------------------------------------------------------------

bool FileTransfer::StaleFromLastPeer(const Endpoint& from, uint32_t now) const {
  const Reception& r = *rx_;
  return r.hasLast && r.lastSucceeded && SameEndpoint(from, r.lastFrom) &&
         TickDiff(now, r.lastEndedAt) < static_cast<int32_t>(kStaleMemoryMs);
}

void FileTransfer::HandleData(const Datagram& d) {
  PendingEvents events;
  Finished finished;
  {
    std::lock_guard<std::mutex> lock(receiveMutex_);
    Reception& r = *rx_;
    const bool fromSender = r.stage != RECEIVE_IDLE && SameEndpoint(d.from, r.from);
    if (fromSender && r.stage == RECEIVE_RUNNING) {
      const bool more = r.stream->OnData(d.data + ReliableStream::kFrameHeader, d.length - ReliableStream::kFrameHeader);
      if (!more) finished = EndReceptionLocked();
      events.swap(r.pending);
    } else if (fromSender && r.stage == RECEIVE_ACCEPTED) {
      // Data before MSG_FILESTART: the start was lost. Asking again makes
      // the sender repeat it; the data comes again by retransmission.
      if (TickDiff(phone_.Now(), r.lastAcceptReply) >= static_cast<int32_t>(kAcceptRepeatMs)) SendAcceptReply();
    } else if (fromSender || StaleFromLastPeer(d.from, phone_.Now())) {
      // Offered but not yet answered, or late copies of a finished file.
    } else if (d.length > ReliableStream::kFrameHeader) {
      SendEndMarker(d.from, ReliableStream::DIRECTION_ACK);
    }
  }
  PostAll(phone_, events);
  AfterReception(finished);
}
