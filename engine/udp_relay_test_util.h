/*
 * Forwards datagrams on loopback between a sender A and a fixed port B, injecting seeded faults.
 * The constructor opens two sockets and starts a thread that polls both. Each received datagram
 * goes through Pass, which takes a snapshot of the faults and scope under mutex_ and then drops
 * it, duplicates it, sends it on or holds it in held_. Run sends held datagrams once they are due.
 * A's address is learned from its datagrams, so datagrams from B are discarded until A has sent
 * one.
 */
#pragma once
// A UDP relay for tests and benchmarks: side A sends to the relay's port,
// the relay forwards to B from a port of its own and B's answers back to A.
// Driven by a seed it drops, duplicates and holds back datagrams (so that
// later ones overtake them). It talks to loopback only.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/endpoint.h"

class LossyRelay {
 public:
  // Each probability is compared with its own uniform draw in [0, 1): drop 1.0 drops every
  // in-scope datagram, and 0 leaves it alone.
  struct Faults {
    double drop = 0;
    double duplicate = 0;
    double reorder = 0;
    int holdMs = 8;
  };
  // Decides which datagrams the faults apply to (all when none is set); the
  // counters count only those.
  using Scope = std::function<bool(bool toB, const std::vector<uint8_t>& bytes)>;

  // The same seed gives the same sequence of random draws, so a run's faults repeat as far as its
  // traffic does.
  LossyRelay(uint16_t bPort, uint32_t seed) : LossyRelay(bPort, seed, Faults()) {}
  LossyRelay(uint16_t bPort, uint32_t seed, Faults faults)
      : b_(LoopbackEndpoint(bPort)), faults_(faults), random_(seed) {
    inside_ = Open(&insidePort_);
    outside_ = Open(&outsidePort_);
    thread_ = std::thread([this] { Run(); });
  }
  ~LossyRelay() {
    stop_ = true;
    // The thread is joined before the sockets close, so Run never polls a closed descriptor.
    thread_.join();
    close(inside_);
    close(outside_);
  }
  uint16_t port() const { return insidePort_; }  // where A sends
  Endpoint translated() const { return LoopbackEndpoint(outsidePort_); }  // how B sees A
  void SetFaults(Faults faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
  }
  void SetScope(Scope scope) {
    std::lock_guard<std::mutex> lock(mutex_);
    scope_ = std::move(scope);
  }
  int dropped() const { return dropped_; }
  int duplicated() const { return duplicated_; }
  int reordered() const { return reordered_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    bool toB;
    std::vector<uint8_t> bytes;
  };

  static int Open(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    // Binding to port 0 lets the system choose a free port, which getsockname reads back.
    Endpoint any = LoopbackEndpoint(0);
    bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    socklen_t length = sizeof any;
    getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
    if (port) *port = EndpointPort(any);
    return fd;
  }

  void Run() {
    std::vector<uint8_t> buffer(2000);
    while (!stop_) {
      // The poll waits at most 20 ms so that stop_ is seen, and less when a held datagram falls
      // due sooner. A datagram due in 8 ms gives 8; an overdue one gives 0.
      int timeout = 20;
      const auto now = Clock::now();
      for (const Held& h : held_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(h.due - now).count();
        timeout = std::max(0, std::min<int>(timeout, static_cast<int>(left)));
      }
      pollfd fds[2] = {{inside_, POLLIN, 0}, {outside_, POLLIN, 0}};
      poll(fds, 2, timeout);
      for (int side = 0; side < 2; ++side) {
        // Each non-blocking socket is drained until recvfrom fails, so one wake-up handles every
        // queued datagram.
        for (;;) {
          Endpoint from{};
          socklen_t length = sizeof from;
          const ssize_t n = recvfrom(side == 0 ? inside_ : outside_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
          if (n < 0) break;
          if (side == 0) {
            // The latest sender on the inside port becomes the address that B's answers go to.
            a_ = from;
            haveA_ = true;
          }
          if (side == 0 || haveA_) Pass(side == 0, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
        }
      }
      const auto later = Clock::now();
      for (auto it = held_.begin(); it != held_.end();) {
        if (it->due > later) {
          ++it;
          continue;
        }
        Deliver(it->toB, it->bytes);
        it = held_.erase(it);
      }
    }
  }

  void Pass(bool toB, const std::vector<uint8_t>& bytes) {
    Faults f;
    bool inScope = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      f = faults_;
      inScope = !scope_ || scope_(toB, bytes);
    }
    if (!inScope) {
      Deliver(toB, bytes);
      return;
    }
    std::uniform_real_distribution<double> chance(0, 1);
    if (chance(random_) < f.drop) {
      ++dropped_;
      return;
    }
    // Reordering is decided per copy, so a duplicate may be held while its twin goes at once;
    // duplicated_ counts only the extra copies.
    const int copies = chance(random_) < f.duplicate ? 2 : 1;
    duplicated_ += copies - 1;
    for (int i = 0; i < copies; ++i) {
      if (chance(random_) < f.reorder) {
        ++reordered_;
        held_.push_back({Clock::now() + std::chrono::milliseconds(f.holdMs), toB, bytes});
      } else {
        Deliver(toB, bytes);
      }
    }
  }

  void Deliver(bool toB, const std::vector<uint8_t>& bytes) {
    // Datagrams for B leave from outside_, so B sees A at translated(). Answers leave from
    // inside_, the port A sent to.
    const Endpoint to = toB ? b_ : a_;
    sendto(toB ? outside_ : inside_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  Endpoint b_;
  Endpoint a_{};
  bool haveA_ = false;
  int inside_ = -1, outside_ = -1;
  uint16_t insidePort_ = 0;
  uint16_t outsidePort_ = 0;
  std::mutex mutex_;
  Faults faults_;
  Scope scope_;
  std::mt19937 random_;
  // Only the relay thread touches held_, so it needs no lock.
  std::vector<Held> held_;
  // These counters are atomic because tests read them while the relay thread writes them.
  std::atomic<int> dropped_{0}, duplicated_{0}, reordered_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
