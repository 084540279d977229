#pragma once
// Test helpers shared by the engine's tests: an event recorder and a plain
// UDP socket on loopback that plays a peer or a server.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "engine/endpoint.h"
#include "platform/event_sink.h"

class EventRecorder {
 public:
  EventRecorder()
      : sink_([this](const EngineEvent& e) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
          }
          cv_.notify_all();
          return answer_;
        }) {}

  EventSink& sink() { return sink_; }
  void SetAnswer(intptr_t answer) { answer_ = answer; }

  std::optional<EngineEvent> WaitFor(int code, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<EngineEvent> found;
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const EngineEvent& e : events_) {
        if (e.code == code) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  int Count(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const EngineEvent& e : events_) n += e.code == code;
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<EngineEvent> events_;
  intptr_t answer_ = 0;
  CallbackEventSink sink_;
};

class UdpPeer {
 public:
  UdpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    Endpoint any = LoopbackEndpoint(0);
    bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    socklen_t len = sizeof endpoint_;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&endpoint_), &len);
  }
  ~UdpPeer() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  const Endpoint& endpoint() const { return endpoint_; }
  uint16_t port() const { return EndpointPort(endpoint_); }

  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
    Endpoint to = LoopbackEndpoint(port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  std::optional<std::vector<uint8_t>> Receive(int timeoutMs, Endpoint* from = nullptr) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    std::vector<uint8_t> buffer(2000);
    Endpoint sender{};
    socklen_t len = sizeof sender;
    const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender), &len);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    if (from) *from = sender;
    return buffer;
  }

 private:
  int fd_ = -1;
  Endpoint endpoint_{};
};

// A UDP relay between two sides, like an address translator: side A talks
// to the relay's port; the relay forwards to B from a port of its own, so B
// sees A at a translated endpoint, and forwards B's answers back. It can
// drop, duplicate, delay (and so reorder) datagrams, driven by a seed.
class FaultyRelay {
 public:
  struct Faults {
    double drop = 0;       // probability per datagram
    double duplicate = 0;
    double delay = 0;      // probability that a datagram is held back ...
    int delayMs = 30;      // ... this long, so later ones overtake it
  };

  FaultyRelay(const Endpoint& b, Faults faults, uint32_t seed = 1) : b_(b), faults_(faults), random_(seed) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FaultyRelay() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return inside_.port(); }  // where A sends
  Endpoint translated() const { return outside_.endpoint(); }  // how B sees A
  void SetFaults(Faults faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
  }
  int forwarded() const { return forwarded_.load(); }

 private:
  struct Held {
    std::chrono::steady_clock::time_point due;
    bool toB;
    std::vector<uint8_t> bytes;
  };

  void Run() {
    while (!stop_) {
      Endpoint from{};
      if (auto bytes = inside_.Receive(5, &from)) {
        a_ = from;
        haveA_ = true;
        Pass(true, *bytes);
      }
      if (auto bytes = outside_.Receive(5, &from)) {
        if (haveA_) Pass(false, *bytes);
      }
      const auto now = std::chrono::steady_clock::now();
      for (auto it = held_.begin(); it != held_.end();) {
        if (it->due > now) {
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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      f = faults_;
    }
    std::uniform_real_distribution<double> chance(0, 1);
    if (chance(random_) < f.drop) return;
    const int copies = chance(random_) < f.duplicate ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      if (chance(random_) < f.delay) {
        held_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(f.delayMs), toB, bytes});
      } else {
        Deliver(toB, bytes);
      }
    }
  }
  void Deliver(bool toB, const std::vector<uint8_t>& bytes) {
    ++forwarded_;
    if (toB) {
      outside_.SendTo(EndpointPort(b_), bytes);
    } else {
      inside_.SendTo(EndpointPort(a_), bytes);
    }
  }

  Endpoint b_;
  Endpoint a_{};
  std::atomic<bool> haveA_{false};
  UdpPeer inside_, outside_;
  std::mutex mutex_;
  Faults faults_;
  std::mt19937 random_;
  std::vector<Held> held_;
  std::atomic<int> forwarded_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
