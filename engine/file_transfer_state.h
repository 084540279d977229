#pragma once
// The records FileTransfer keeps behind its locks; shared by its sending and
// receiving halves only.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_receiver_buffer.h"
#include "engine/file_transfer.h"
#include "engine/reliable_stream.h"

namespace file_detail {

using PendingEvents = std::vector<std::pair<int, intptr_t>>;

void PostAll(tPhone& phone, const PendingEvents& events);

}  // namespace file_detail

// What the receive thread needs to know about the slot a message came from.
struct FileTransfer::SlotFacts {
  bool found = false;
  bool carriesFile = false;  // file or video message
  bool video = false;
  uint32_t callId = 0;
  std::string number, name;
  uint16_t pathSize = kDefaultPathSize;
};

// A reception that ended, for the work done after the lock is let go.
struct FileTransfer::Finished {
  bool videoDone = false;
  FileReceiveInfo info;
};

struct FileTransfer::Reception {
  // --- the file on offer or being received ---
  int stage = RECEIVE_IDLE;
  Endpoint from{};
  uint32_t callId = 0;
  uint32_t expectedSize = 0;
  uint64_t received = 0;
  uint32_t startOffset = 0;
  uint64_t announcedEnd = 0;  // start offset plus the bytes MSG_FILESTART announced
  std::string offeredName;
  OfferedName name;
  std::string folder;
  bool folderSet = false;
  std::string number, peerName;
  bool video = false;
  uint16_t pathSize = kDefaultPathSize;
  uint32_t reportedSize = 0;
  uint32_t reportedCrc = 0;
  int fd = -1;
  FileWriteBuffer writes;
  std::unique_ptr<ReliableStream> stream;
  bool overflow = false;
  bool writeFailed = false;
  uint32_t lastProgress = 0;
  uint32_t lastAcceptReply = 0;

  // --- memory across files ---
  // The last refusal, repeated when the same offer comes again (the first
  // answer may have been lost), instead of asking the user twice.
  struct Answer {
    bool valid = false;
    Endpoint from{};
    std::string name;
    uint32_t size = 0;
    uint8_t cause = 0;
    uint32_t at = 0;
  } answer;
  // The last finished reception: late copies of its packets are recognised.
  bool hasLast = false;
  bool lastSucceeded = false;
  Endpoint lastFrom{};
  uint32_t lastEndedAt = 0;
  bool hasStampFloor = false;
  uint32_t stampFloor = 0;
  // The last file received whole and where it went.
  uint32_t lastStoredCallId = 0;
  std::string lastStoredPath;

  file_detail::PendingEvents pending;

  std::string TargetPath() const {
    if (!folderSet) return offeredName;
    return (folder.empty() ? std::string(".") : folder) + "/" + name.Relative();
  }
  // Clears the per-file fields; the memory across files stays.
  void ResetFile() {
    stage = RECEIVE_IDLE;
    from = Endpoint{};
    callId = 0;
    expectedSize = 0;
    received = 0;
    startOffset = 0;
    announcedEnd = 0;
    offeredName.clear();
    name = OfferedName{};
    folder.clear();
    folderSet = false;
    number.clear();
    peerName.clear();
    video = false;
    pathSize = kDefaultPathSize;
    reportedSize = reportedCrc = 0;
    fd = -1;
    stream.reset();
    overflow = writeFailed = false;
  }
};
