/*
 * Exchanges files with a data service over TCP: voice messages and an address book copy are
 * fetched, and the greeting and the address book are uploaded. Every request goes through Session,
 * which holds session_ so only one runs at a time. Session finds the service's endpoint through
 * the lookup (or an override), connects, answers the AES challenge, then either uploads one file
 * or reads announcement frames, each followed by a file body, into a FolderSink. Address book
 * transfers run on the caller's thread and the other modes on thread_; one session deadline bounds
 * every wait, and OnEngineShutdown shuts down dataSocket_ to wake a blocked session before joining
 * thread_.
 */
#include "engine/data_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "data/call_log.h"
#include "data/log_clock.h"
#include "data/voice_message_names.h"
#include "engine/aes_block.h"
#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/number_lookup.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "engine/stream_frame.h"
#include "engine/target_text.h"
#include "platform/sync.h"
#include "platform/thread_start.h"
#include "platform/tick_clock.h"

namespace {

// Caps each single poll, so one wait never exceeds 30 s even when the session deadline is further
// away.
constexpr int kReadTimeoutMs = 30000;
constexpr int kLookupNotFound = -2;  // the lookup result that carries the service's endpoint
constexpr int kMaxCallingChars = 30;
constexpr int kServerWaitStepMs = 100;

// Clamped at 0 so a deadline already passed reads as no time left rather than a negative wait,
// which poll would treat as waiting forever.
int Remaining(uint32_t deadline, const TickClock& clock) {
  return std::max<int32_t>(0, TickDiff(deadline, clock.Now()));
}

// Reads exactly n bytes before the deadline; false on a closed connection,
// an error or the deadline.
bool ReadExactly(int fd, uint8_t* to, size_t n, uint32_t deadline, const TickClock& clock) {
  while (n > 0) {
    const int wait = std::min(kReadTimeoutMs, Remaining(deadline, clock));
    if (wait <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, wait);
    // An interrupted poll retries with the wait recomputed; a timeout (0) or any other error ends
    // the read.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // recv may return fewer bytes than asked, and the loop then advances and waits again; 0 means
    // the peer closed.
    const ssize_t got = recv(fd, to, n, 0);
    if (got <= 0) return false;
    to += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool SendAll(int fd, const uint8_t* data, size_t n, uint32_t deadline, const TickClock& clock) {
  while (n > 0) {
    const int wait = std::min(kReadTimeoutMs, Remaining(deadline, clock));
    if (wait <= 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    if (poll(&entry, 1, wait) <= 0) return false;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, so the failure shows up only as the
    // return value.
    const ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

bool SameNameIgnoringCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Writes a received file into a folder; a partly received voice message
// stays, a partly received address book copy is removed (it would be
// merged as if whole).
class FolderSink final : public DataFileSink {
 public:
  FolderSink(tPhone& phone, int mode, std::string folder) : phone_(phone), mode_(mode), folder_(std::move(folder)) {}
  bool Open(const DataFile& file) override {
    announced_ = file;
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    if (mode_ != DATA_FETCH_VOICE_MESSAGES) {
      // Any mode other than voice messages writes the one fixed address book name; the "wb" open
      // below truncates an earlier copy.
      path_ = folder_ + "/" + kFetchedAddressBookName;
    } else {
      // Named as its log entry will be (the service's time, the caller's
      // number as the log keeps it), so the log viewer finds it; a message
      // of a second already taken moves on to the next free one, never
      // over another.
      CallLog* log = phone_.calls().callLog;
      const LogClock& clock = log != nullptr ? log->clock() : SystemLogClock::Instance();
      const std::string number = NormalizeNumber(announced_.calling);
      // Returns the second actually used, which may be later than announced; announced_.time takes
      // it, so the log entry written in Close carries the same time as the file name. A negative
      // result refuses the file.
      const int64_t taken = ReserveVoiceMessageFile(folder_, clock, announced_.time,
                                                    log != nullptr ? log->LoggedNumber(number) : number, &path_);
      if (taken < 0) return false;
      announced_.time = static_cast<uint32_t>(taken);
    }
    file_ = std::fopen(path_.c_str(), "wb");
    return file_ != nullptr;
  }
  // Fails on every piece when Open did not get a file.
  bool Write(const uint8_t* data, size_t n) override { return file_ && std::fwrite(data, 1, n, file_) == n; }
  void Close(bool complete) override {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (mode_ == DATA_DOWNLOAD_ADDRESS_BOOK && !complete) std::remove(path_.c_str());
    // Only a complete voice message is logged and announced; a partial one stays on disk with no
    // log entry.
    if (mode_ != DATA_FETCH_VOICE_MESSAGES || !complete) return;
    // The call log lists the message as a call the answering machine took.
    if (CallLog* log = phone_.calls().callLog) {
      LogEntry entry;
      entry.number = NormalizeNumber(announced_.calling);
      entry.kName = announced_.callerName;
      entry.time = announced_.time;
      entry.duration = 0;
      entry.flags = kLogAnswered | kLogAnsweringMachine;
      log->AppendEntry(entry);
    }
    phone_.events().Post(EV_VOICEMESSAGE, 0);
  }

 private:
  tPhone& phone_;
  int mode_;
  std::string folder_;
  std::string path_;
  std::FILE* file_ = nullptr;
  DataFile announced_;
};

}  // namespace

// --- checks of what the service sends ----------------------------------------------------

std::string SafeFileNamePart(const std::string& text) {
  static const char kReserved[] = "<>:\"/\\|?*";
  std::string out;
  // At most kMaxCallingChars bytes are looked at; control characters, DEL and characters reserved
  // in file names are dropped.
  for (unsigned char c : text.substr(0, kMaxCallingChars)) {
    if (c < 0x20 || c == 0x7f || std::strchr(kReserved, c) != nullptr) continue;
    out += static_cast<char>(c);
  }
  // ".." could still climb once separators are gone from a later join:
  // dots never lead and never pair.
  std::string safe;
  for (char c : out) {
    // For example "../a" loses its slash to become "..a", and both dots lead, giving "a"; "a..b"
    // becomes "a.b".
    if (c == '.' && (safe.empty() || safe.back() == '.')) continue;
    safe += c;
  }
  while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
  return safe.empty() ? "unknown" : safe;
}

bool AcceptDataFile(int mode, const ParsedMessage& p, DataFile* file) {
  // Only a success result (class 1) with a size within kMaxDataFileBytes is taken; anything else
  // also ends the receive loop.
  if (p.result[RESULT_CLASS] != 1 || p.fileSize > kMaxDataFileBytes) return false;
  *file = DataFile{};
  file->size = p.fileSize;
  if (mode == DATA_FETCH_VOICE_MESSAGES) {
    // A voice message needs a nonzero time, because its file name and its log entry both use it.
    if (p.value41 == 0) return false;
    file->time = p.value41;
    file->calling = p.texts[TEXT_CALLING];
    file->callerName = p.texts[TEXT_NAME];
    return true;
  }
  if (mode == DATA_DOWNLOAD_ADDRESS_BOOK) {
    // The service's name is only compared, ignoring case; the stored name is always the constant.
    if (!SameNameIgnoringCase(p.texts[TEXT_FILENAME], kAddressBookCopyName)) return false;
    file->name = kAddressBookCopyName;
    return true;
  }
  return false;
}

// No end marker is read: the loop stops at the first frame that fails to arrive or is refused, or
// at a short body, and returns the number of files finished so far.
int ReceiveDataFiles(int fd, int mode, DataFileSink& sink, uint32_t deadline, const TickClock& clock) {
  int whole = 0;
  uint8_t buffer[kReceiveBufferSize];
  std::vector<uint8_t> piece(kDataPieceBytes);
  for (;;) {
    const int wait = std::min(kReadTimeoutMs, Remaining(deadline, clock));
    if (wait <= 0) return whole;
    ParsedMessage announcement;
    if (ReadReplyFrame(fd, buffer, sizeof buffer, &announcement, wait) != 0) return whole;
    DataFile file;
    if (!AcceptDataFile(mode, announcement, &file) || !sink.Open(file)) return whole;
    uint32_t left = file.size;
    bool ok = true;
    while (ok && left > 0) {
      const size_t n = std::min<size_t>(left, piece.size());
      ok = ReadExactly(fd, piece.data(), n, deadline, clock) && sink.Write(piece.data(), n);
      // left shrinks only after a successful read and write; on failure the loop ends with the
      // body incomplete.
      left -= ok ? static_cast<uint32_t>(n) : 0;
    }
    // Close(false) lets the sink remove an incomplete address book copy.
    sink.Close(ok);
    if (!ok) return whole;
    ++whole;
  }
}

// --- the session -------------------------------------------------------------------------------

DataService::DataService(tPhone& phone) : phone_(phone) {}

// Joins the thread even without an engine shutdown; a second call finds thread_ already moved out.
DataService::~DataService() { OnEngineShutdown(); }

void DataService::Install() { phone_.AddShutdownStep(this); }

void DataService::OnEngineShutdown() {
  // Set first, so a session waiting for session_ or for login gives up and RunDataService refuses
  // new threads.
  stopping_ = true;
  // A session waiting on the service is woken by its socket closing under it.
  const int fd = dataSocket_.load();
  // shutdown rather than close: the session still owns its descriptor and closes it itself.
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
  std::thread ending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moved out under mutex_ and joined outside it, because the session thread takes mutex_ itself
    // and would otherwise deadlock the join.
    ending = std::move(thread_);
  }
  if (ending.joinable()) ending.join();
}

void DataService::SetVoiceMessageFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  voiceFolder_ = folder;
}

void DataService::SetServiceEndpoint(std::optional<Endpoint> endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  serviceOverride_ = endpoint;
}

int DataService::RemainingMs(uint32_t deadline) const { return Remaining(deadline, phone_.clock()); }

int DataService::RunDataService(int mode) {
  if (mode < DATA_FETCH_VOICE_MESSAGES || mode > DATA_DOWNLOAD_ADDRESS_BOOK) return -1;
  // Address book modes run on the caller's thread and return Session's own result.
  if (mode == DATA_UPLOAD_ADDRESS_BOOK || mode == DATA_DOWNLOAD_ADDRESS_BOOK) return Session(mode);
  std::lock_guard<std::mutex> lock(mutex_);
  // exchange sets the flag and reports whether a background session was already running, so there
  // is at most one at a time.
  if (stopping_ || threadRunning_.exchange(true)) return -1;
  // The join is needed because assigning to a still joinable std::thread calls std::terminate.
  if (thread_.joinable()) thread_.join();  // ended: threadRunning_ was clear
  thread_ = StartThread([this, mode] {
    Session(mode);
    // Cleared only after Session returns, which is when a new background run may start.
    threadRunning_ = false;
  });
  return 0;
}

void DataService::FetchVoiceMessagesOnline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (voiceFolder_.empty()) return;  // nowhere to keep them
  }
  // A fetch already under way is not started twice; RunDataService repeats the check atomically.
  if (!threadRunning_.load()) RunDataService(DATA_FETCH_VOICE_MESSAGES);
}

int DataService::SyncAddressBook(bool upload) {
  return RunDataService(upload ? DATA_UPLOAD_ADDRESS_BOOK : DATA_DOWNLOAD_ADDRESS_BOOK);
}

int DataService::UploadGreetingIfChanged() {
  struct stat info {};
  const std::string greeting = phone_.settings.amMsg.get();
  if (greeting.empty() || stat(greeting.c_str(), &info) != 0) return -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // greetingStamp_ holds the modification time of the last successful greeting upload, so an
    // unchanged greeting returns 0 with no session.
    if (greetingStamp_ == static_cast<int64_t>(info.st_mtime)) return 0;
  }
  return RunDataService(DATA_UPLOAD_GREETING);
}

bool DataService::FindService(Endpoint* endpoint, uint32_t deadline) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An override skips both the wait for login and the lookup.
    if (serviceOverride_) {
      *endpoint = *serviceOverride_;
      return true;
    }
  }
  // The service knows this client only once its registration is accepted
  // (a session started while going online waits for that).
  while (!phone_.session().loggedOn() || !phone_.serverEndpoint()) {
    // Polled every kServerWaitStepMs; gives up on shutdown or at the deadline.
    if (stopping_ || phone_.stopping() || RemainingMs(deadline) <= 0) return false;
    SleepMs(kServerWaitStepMs);
  }
  const int found = phone_.lookup().LookupTarget(kServiceName, endpoint, phone_.random32(), BEARER_VOICE, 1);
  // Only that result together with a set endpoint counts as finding the service.
  return found == kLookupNotFound && EndpointIsSet(*endpoint);
}

int DataService::Connect(const Endpoint& to, uint32_t deadline) {
  // Non-blocking: connect returns EINPROGRESS, poll waits for writability and SO_ERROR tells
  // whether the connection was made. The socket stays non-blocking, which is why every later read
  // and write goes through poll.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  pollfd entry{fd, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  if (poll(&entry, 1, std::min(kReadTimeoutMs, RemainingMs(deadline))) != 1 ||
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool DataService::Authenticate(int fd, uint32_t deadline) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
  m.AddText(IE_USER, phone_.session().usernum().c_str());
  uint8_t buffer[kReceiveBufferSize];
  ParsedMessage reply;
  if (SendRequestFrame(fd, m, RemainingMs(deadline)) != 0 ||
      ReadReplyFrame(fd, buffer, sizeof buffer, &reply, std::min(kReadTimeoutMs, RemainingMs(deadline))) != 0) {
    return false;
  }
  // A challenge (class 0, CAUSE_AUTH, challenge bytes present) is answered by encrypting it with
  // the session's key. The same message m is sent again with IE_AUTH added, so the second request
  // carries the user number and the answer.
  if (reply.result[RESULT_CLASS] == 0 && reply.result[RESULT_CAUSE] == CAUSE_AUTH && reply.auth != nullptr) {
    uint8_t key[kAesBlock], answer[kAesBlock];
    phone_.session().CopyAuthKey(key);
    if (!AesEncryptBlock(key, reply.auth, answer)) return false;
    m.AddBytes(IE_AUTH, answer, kAesBlock);
    if (SendRequestFrame(fd, m, RemainingMs(deadline)) != 0 ||
        ReadReplyFrame(fd, buffer, sizeof buffer, &reply, std::min(kReadTimeoutMs, RemainingMs(deadline))) != 0) {
      return false;
    }
  }
  return reply.result[RESULT_CLASS] == 1;
}

bool DataService::Upload(int fd, int mode, uint32_t deadline) {
  const std::string path = mode == DATA_UPLOAD_GREETING ? phone_.settings.amMsg.get() : phone_.dataDir + "/PAB.db";
  struct stat info {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // A file over kMaxDataFileBytes is refused before anything is sent.
  if (fstat(fileno(file), &info) != 0 || info.st_size > static_cast<off_t>(kMaxDataFileBytes)) {
    std::fclose(file);
    return false;
  }
  SignalMessage offer;
  offer.BeginMessage(kUdpMessageCapacity, MSG_FILEOFFER);
  offer.AddU32(IE_FILESIZE, static_cast<uint32_t>(info.st_size));
  offer.AddByte(IE_MODE, phone_.settings.amActive ? 2 : 1);
  offer.AddText(IE_FILENAME, mode == DATA_UPLOAD_GREETING ? "Announce.wav" : kAddressBookCopyName);
  uint8_t buffer[kReceiveBufferSize];
  ParsedMessage reply;
  // The body is sent only after the service accepts the offer; its length is whatever fread
  // delivers, while the offer states the size from fstat.
  bool ok = SendRequestFrame(fd, offer, RemainingMs(deadline)) == 0 &&
            ReadReplyFrame(fd, buffer, sizeof buffer, &reply, std::min(kReadTimeoutMs, RemainingMs(deadline))) == 0 &&
            reply.result[RESULT_CLASS] == 1;
  std::vector<uint8_t> piece(kDataPieceBytes);
  size_t n;
  while (ok && (n = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
    ok = SendAll(fd, piece.data(), n, deadline, phone_.clock());
  }
  std::fclose(file);
  // Set only on full success, so a failed greeting upload is tried again by the next
  // UploadGreetingIfChanged.
  if (ok && mode == DATA_UPLOAD_GREETING) {
    std::lock_guard<std::mutex> lock(mutex_);
    greetingStamp_ = static_cast<int64_t>(info.st_mtime);
  }
  return ok;
}

int DataService::Session(int mode) {
  // One session at a time; the others wait their turn, or give up when the
  // engine closes.
  // (A plain mutex polled: the thread sanitizer cannot follow the clock
  // wait of a timed mutex and reports its unlock as foreign.)
  while (!session_.try_lock()) {
    // Polled every 50 ms; gives up once the engine or this service is stopping.
    if (stopping_ || phone_.stopping()) return -1;
    SleepMs(50);
  }
  // adopt_lock takes over the lock try_lock already holds, so it is released on every return.
  std::lock_guard<std::mutex> turn(session_, std::adopt_lock);
  // One deadline covers lookup, connection, authentication and every transfer of the session.
  const uint32_t deadline = phone_.Now() + kSessionDeadlineMs;
  Endpoint service{};
  if (!FindService(&service, deadline)) return -1;
  const int fd = Connect(service, deadline);
  if (fd < 0) return -1;
  // Published so OnEngineShutdown can shut it down; it is reset to -1 before close, so a later
  // shutdown no longer reaches this descriptor number.
  dataSocket_ = fd;
  // Checked after publishing, so a shutdown that ran before dataSocket_ was set still stops the
  // session here.
  bool ok = !stopping_ && Authenticate(fd, deadline);
  if (ok && (mode == DATA_UPLOAD_GREETING || mode == DATA_UPLOAD_ADDRESS_BOOK)) {
    ok = Upload(fd, mode, deadline);
  } else if (ok) {
    SignalMessage fetch;
    fetch.BeginMessage(kUdpMessageCapacity, MSG_FETCH);
    if (mode == DATA_DOWNLOAD_ADDRESS_BOOK) fetch.AddText(IE_FILENAME, kAddressBookCopyName);
    std::string folder;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      folder = mode == DATA_FETCH_VOICE_MESSAGES ? voiceFolder_ : phone_.dataDir;
    }
    ok = !folder.empty() && SendRequestFrame(fd, fetch, RemainingMs(deadline)) == 0;
    if (ok) {
      FolderSink sink(phone_, mode, folder);
      const int whole = ReceiveDataFiles(fd, mode, sink, deadline, phone_.clock());
      // Counts whole files across all sessions.
      filesReceived_ += whole;
      // A voice message fetch succeeds even with no files waiting; an address book download needs
      // at least one whole file.
      ok = mode == DATA_FETCH_VOICE_MESSAGES || whole > 0;
    }
  }
  dataSocket_ = -1;
  close(fd);
  return ok ? 0 : -1;
}
