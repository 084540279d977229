#pragma once
// The single-instance guard and the hand-over from a second start to the
// running instance.
//
// The running instance listens on a per-user local socket,
// $XDG_RUNTIME_DIR/korvo-instance.sock (other channels below; without a
// usable runtime folder: a 0700 folder of our own, /tmp/korvo-<uid>). Only
// peers of the same user are served (SO_PEERCRED). Every frame (hand_over_frame.h) is acknowledged once
// the running instance has taken it, so a second start knows its work
// arrived before it exits. A lock file beside the socket, held with flock
// for the instance's life, is the second guard: the kernel drops it when the
// process dies, so a socket file left by a crashed instance is recognised as
// stale and replaced.

#include <string>
#include <utility>
#include <vector>

#include "app/shell/hand_over_frame.h"

enum InstanceListenResult : int {
  kInstanceListening = 0,
  kInstanceAlreadyRunning = -1,
  kInstanceSocketFailure = -2,  // no usable folder, or socket/bind/listen failed
};

// How long a second start waits for the running instance's answer.
inline constexpr int kHandOverTimeoutMs = 3000;

// Installations that keep separate settings (the RegistryKey of Korvo.ini)
// are separate instances: the channel is named after the settings root.
// Names are letters, digits, '-' and '_', at most 64 of them.
inline constexpr char kDefaultInstanceChannel[] = "korvo";

class InstanceServer {
 public:
  explicit InstanceServer(std::string channel = kDefaultInstanceChannel) : channel_(std::move(channel)) {}
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // 0, or a negative InstanceListenResult; error() says what failed.
  int Listen();
  // The listening socket, to watch for readability (-1 when not listening).
  int FileDescriptor() const { return listenFd_; }
  // Takes the waiting hand-overs. Does not wait for new connections; a
  // connected peer gets a short grace time to send its frame. At most 16
  // connections are served a call: call again while the socket is readable.
  // Each frame is acknowledged; peers of another user and malformed frames
  // are dropped.
  std::vector<HandOver> ReadPending();
  // Stops listening, removes the socket file and releases the lock.
  void Close();

  // The reason for the last failure of Listen, for the user or a log.
  const std::string& error() const { return error_; }

 private:
  int TakeLock(const std::string& folder);
  int BindSocket(const std::string& path);
  void ServeConnection(int fd, std::vector<HandOver>* out);

  std::string channel_;
  int listenFd_ = -1;
  int lockFd_ = -1;
  std::string socketPath_;
  dev_t socketDevice_ = 0;
  ino_t socketInode_ = 0;
  std::string error_;
};

// Hands work to the running instance and waits for its acknowledgement.
// 0 delivered and acknowledged; kHandOverNoInstance when none is running;
// kHandOverFailed when it did not answer in time, refused the frame, or is
// not ours.
inline constexpr int kHandOverNoInstance = -1;
inline constexpr int kHandOverFailed = -2;
int SendToRunningInstance(const HandOver& handOver);
int SendToRunningInstance(const HandOver& handOver, int timeoutMs,
                          const std::string& channel = kDefaultInstanceChannel);

// "<folder>/<channel>-instance.sock"; empty for a name that is not allowed
// or when there is no folder.
std::string InstanceSocketPath(const std::string& channel = kDefaultInstanceChannel);

// The folder of the socket and lock file, created when needed (0700);
// empty when no safe folder can be had.
std::string InstanceChannelFolder();
