/*
 * Keeps one running instance per channel name and lets later starts pass work to it over a Unix
 * stream socket in a private per-user folder. Listen first takes an exclusive flock on a lock file
 * and then binds the socket, replacing an old socket file only when nothing answers on it; Close
 * releases both. The window thread calls ReadPending when the listening socket is readable, and
 * each accepted connection yields at most one frame, which is parsed, acknowledged and closed.
 * SendToRunningInstance is the other end: it connects, checks the peer's uid, writes the frame and
 * waits for the four-byte acknowledgement before a deadline.
 */
#include "app/shell/instance_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr char kSocketSuffix[] = "-instance.sock";
constexpr char kLockSuffix[] = "-instance.lock";
constexpr std::size_t kMaxChannelName = 64;

// The name becomes part of a file name: nothing that could leave the folder.
bool IsChannelName(const std::string& name) {
  // At most 64 ASCII letters, digits, '-' and '_', so no '/', '.' or space reaches the path;
  // "../x" and "x.sock" are refused.
  if (name.empty() || name.size() > kMaxChannelName) return false;
  for (char c : name) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}
// A second start writes its frame right after connecting; a peer that does
// not is dropped after this long so the window thread is not held up.
constexpr int kPeerGraceMs = 500;
// Connections served per ReadPending; the rest wait in the backlog and keep
// the socket readable, so a flood cannot hold the window thread for long.
constexpr int kMaxConnectionsPerRead = 16;

// A folder only this user can enter: ours, not a link, no rights for others.
bool IsPrivateFolder(const std::string& path) {
  struct stat info;
  // lstat rather than stat, so a symbolic link is refused instead of followed; mode 0700 passes
  // the 077 mask, 0755 fails it.
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Monotonic time, so deadlines ignore changes to the wall clock; 3 s and 250000000 ns give 3250
  // ms.
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Waits until fd is ready for events or the deadline passes. True when ready.
bool WaitFor(int fd, short events, int64_t deadlineMs) {
  for (;;) {
    // The remaining time is recomputed on each pass, so a poll cut short by a signal resumes with
    // only what is left of the deadline.
    const int64_t left = deadlineMs - NowMs();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool SendAllBefore(int fd, const uint8_t* data, size_t size, int64_t deadlineMs) {
  size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; MSG_DONTWAIT plus the poll on EAGAIN
    // bounds the whole send by the deadline.
    const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadlineMs)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool PeerIsSameUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  // The length check treats a short credentials answer as a failure instead of reading an unfilled
  // uid.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer)) return false;
  return HandOverPeerAllowed(peer.uid, getuid());
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // The path and its terminating zero must both fit in sun_path, hence >=.
  if (path.size() >= sizeof(address->sun_path)) return false;
  memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// 0 connected (fd in *out), or -errno.
int ConnectTo(const std::string& path, int* out) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return -ENAMETOOLONG;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -errno;
  // On failure the socket is closed and the negated errno is returned; callers compare it against
  // -ENOENT and -ECONNREFUSED.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int failure = errno;
    close(fd);
    return -failure;
  }
  *out = fd;
  return 0;
}

std::string Describe(const char* what, int error) { return std::string(what) + ": " + strerror(error); }

}  // namespace

std::string InstanceChannelFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // The runtime folder is used only when it is absolute and private to this user; otherwise the
  // per-uid folder under /tmp is tried.
  if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) return runtime;
  // Without a runtime folder: one of our own in /tmp. Someone else may have
  // made it first; then it is not private and is not used.
  const std::string own = "/tmp/korvo-" + std::to_string(getuid());
  // EEXIST is accepted because the folder may be left from an earlier run; IsPrivateFolder then
  // decides whether it is still ours.
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(own) ? own : std::string();
}

InstanceServer::~InstanceServer() { Close(); }

int InstanceServer::Listen() {
  // A second Listen while already listening returns success without touching the lock or the
  // socket.
  if (listenFd_ >= 0) return kInstanceListening;
  error_.clear();
  if (!IsChannelName(channel_)) {
    error_ = "not a usable instance channel name";
    return kInstanceSocketFailure;
  }
  const std::string folder = InstanceChannelFolder();
  if (folder.empty()) {
    error_ = "no private folder for the instance socket";
    return kInstanceSocketFailure;
  }
  // The lock comes before the socket, so two racing starts never both reach the old-socket removal
  // in BindSocket.
  int result = TakeLock(folder);
  if (result != kInstanceListening) return result;
  result = BindSocket(folder + "/" + channel_ + kSocketSuffix);
  if (result != kInstanceListening) {
    // A bind failure gives up the lock, so a later Listen on this object can try again.
    close(lockFd_);
    lockFd_ = -1;
  }
  return result;
}

int InstanceServer::TakeLock(const std::string& folder) {
  const std::string path = folder + "/" + channel_ + kLockSuffix;
  // O_NOFOLLOW refuses a lock path that is a link; the descriptor stays open because the flock
  // lasts only as long as it does.
  lockFd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    error_ = Describe("cannot open the instance lock file", errno);
    return kInstanceSocketFailure;
  }
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, which is reported as another instance
  // rather than as an error.
  if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return kInstanceListening;
  const int failure = errno;
  close(lockFd_);
  lockFd_ = -1;
  if (failure == EWOULDBLOCK) {
    error_ = "another instance is running";
    return kInstanceAlreadyRunning;
  }
  error_ = Describe("cannot lock the instance lock file", failure);
  return kInstanceSocketFailure;
}

int InstanceServer::BindSocket(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) {
    error_ = "the instance socket path is too long: " + path;
    return kInstanceSocketFailure;
  }
  // We hold the lock, so a socket file here was left by an instance that
  // ended without removing it — unless something still answers on it.
  struct stat existing;
  if (lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      error_ = "not a socket, left alone: " + path;
      return kInstanceSocketFailure;
    }
    int probe = -1;
    // A socket that accepts a connection means a live instance even though the lock was free; only
    // an unanswered socket is unlinked.
    if (ConnectTo(path, &probe) == 0) {
      close(probe);
      error_ = "another instance answers on " + path;
      return kInstanceAlreadyRunning;
    }
    unlink(path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error_ = Describe("cannot create the instance socket", errno);
    return kInstanceSocketFailure;
  }
  // The backlog of 16 equals kMaxConnectionsPerRead, one ReadPending's worth of connections.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 16) != 0) {
    error_ = Describe(("cannot listen on " + path).c_str(), errno);
    close(fd);
    return kInstanceSocketFailure;
  }
  // Narrows the socket file to the owner; the folder around it is already private.
  chmod(path.c_str(), 0600);
  struct stat bound;
  if (lstat(path.c_str(), &bound) == 0) {
    // Device and inode are recorded so that Close removes only this socket file and never one a
    // later instance put in its place.
    socketDevice_ = bound.st_dev;
    socketInode_ = bound.st_ino;
  }
  listenFd_ = fd;
  socketPath_ = path;
  return kInstanceListening;
}

std::vector<HandOver> InstanceServer::ReadPending() {
  std::vector<HandOver> handOvers;
  if (listenFd_ < 0) return handOvers;
  // served counts only accepted connections; EINTR and ECONNABORTED retry without counting.
  for (int served = 0; served < kMaxConnectionsPerRead;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // EAGAIN: nothing more waits
    }
    ServeConnection(fd, &handOvers);
    close(fd);
    ++served;
  }
  return handOvers;
}

void InstanceServer::ServeConnection(int fd, std::vector<HandOver>* out) {
  if (!PeerIsSameUser(fd)) return;
  // Room for exactly one maximal frame, 12 + 4096 bytes, so a frame always completes before the
  // buffer runs out.
  uint8_t buffer[kHandOverHeaderBytes + kMaxHandOverPayload];
  size_t filled = 0;
  // One 500 ms deadline covers both reading the frame and sending the acknowledgement on this
  // connection.
  const int64_t deadline = NowMs() + kPeerGraceMs;
  for (;;) {
    HandOver handOver;
    size_t consumed = 0;
    // Parsing also runs with zero bytes, which returns NeedMore, so the loop always reads at least
    // once.
    const int parsed = ParseHandOverFrame(buffer, filled, &handOver, &consumed);
    if (parsed != kHandOverNeedMore) {
      uint8_t ack[kHandOverAckBytes];
      EncodeHandOverAck(parsed == kHandOverComplete ? kHandOverTaken : kHandOverRefused, ack);
      if (parsed == kHandOverComplete) out->push_back(std::move(handOver));
      // The result of sending the acknowledgement is ignored; a completed hand-over is already in
      // out.
      SendAllBefore(fd, ack, sizeof(ack), deadline);
      return;
    }
    const ssize_t n = recv(fd, buffer + filled, sizeof(buffer) - filled, MSG_DONTWAIT);
    if (n > 0) {
      filled += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A peer still silent at the deadline is dropped without an acknowledgement.
      if (!WaitFor(fd, POLLIN, deadline)) return;
    } else {
      return;  // the peer went away before finishing its frame
    }
  }
}

void InstanceServer::Close() {
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
    // Remove the socket file only while it is still the one we made.
    struct stat current;
    if (lstat(socketPath_.c_str(), &current) == 0 && current.st_dev == socketDevice_ &&
        current.st_ino == socketInode_) {
      unlink(socketPath_.c_str());
    }
    socketPath_.clear();
  }
  if (lockFd_ >= 0) {
    close(lockFd_);
    lockFd_ = -1;
  }
}

// Forwards to the form below with kHandOverTimeoutMs and that form's default channel.
int SendToRunningInstance(const HandOver& handOver) { return SendToRunningInstance(handOver, kHandOverTimeoutMs); }

std::string InstanceSocketPath(const std::string& channel) {
  if (!IsChannelName(channel)) return {};
  const std::string folder = InstanceChannelFolder();
  return folder.empty() ? std::string() : folder + "/" + channel + kSocketSuffix;
}

int SendToRunningInstance(const HandOver& handOver, int timeoutMs, const std::string& channel) {
  const std::vector<uint8_t> frame = EncodeHandOverFrame(handOver);
  if (frame.empty() || !IsChannelName(channel)) return kHandOverFailed;
  const std::string path = InstanceSocketPath(channel);
  if (path.empty()) return kHandOverNoInstance;
  int fd = -1;
  const int connected = ConnectTo(path, &fd);
  // ENOENT (no socket file) and ECONNREFUSED (a left-over file nobody listens on) both mean no
  // instance; other connect errors count as failure.
  if (connected == -ENOENT || connected == -ECONNREFUSED) return kHandOverNoInstance;
  if (connected != 0) return kHandOverFailed;
  const int64_t deadline = NowMs() + timeoutMs;
  int result = kHandOverFailed;
  uint8_t ack[kHandOverAckBytes];
  size_t got = 0;
  // The receiving side must also be the same user, so a socket belonging to another user gets no
  // frame.
  if (PeerIsSameUser(fd) && SendAllBefore(fd, frame.data(), frame.size(), deadline)) {
    while (got < sizeof(ack)) {
      const ssize_t n = recv(fd, ack + got, sizeof(ack) - got, MSG_DONTWAIT);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLIN, deadline)) {
        continue;
      } else {
        break;
      }
    }
    // Only a full four-byte ack reading kHandOverTaken gives 0; a refusal or a timeout gives
    // kHandOverFailed.
    if (got == sizeof(ack) && DecodeHandOverAck(ack) == kHandOverTaken) result = 0;
  }
  close(fd);
  return result;
}
