/*
 * Provides test helpers shared by the engine's tests. EventRecorder collects every event sent
 * through its sink and lets a test block until a code appears. UdpPeer is a loopback UDP socket on
 * a kernel-chosen port that sends to and receives from an engine under test.
 */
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
#include <vector>

#include "engine/endpoint.h"
#include "platform/event_sink.h"

class EventRecorder {
 public:
  // The callback records the event under the lock, wakes waiters after releasing it, and answers
  // with the current answer_.
  EventRecorder()
      : sink_([this](const EngineEvent& e) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
          }
          cv_.notify_all();
          return answer_.load();
        }) {}

  EventSink& sink() { return sink_; }
  // What every sent event is answered with; may change while engines run.
  void SetAnswer(intptr_t answer) { answer_ = answer; }

  // Matches any event recorded so far, including ones from before the call, and returns the
  // earliest with that code. After timeoutMs without a match, it returns nullopt.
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
  std::atomic<intptr_t> answer_{0};
  // Declared last, so the mutex, condition variable, list and answer exist before the sink that
  // uses them is built.
  CallbackEventSink sink_;
};

class UdpPeer {
 public:
  UdpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    Endpoint any = LoopbackEndpoint(0);
    // Port 0 lets the kernel pick a free port, which getsockname then reads into endpoint_.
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

  // The destination is always on loopback; only its port varies.
  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
    Endpoint to = LoopbackEndpoint(port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  std::optional<std::vector<uint8_t>> Receive(int timeoutMs, Endpoint* from = nullptr) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    // A datagram larger than 2000 bytes is truncated to the buffer, as UDP receives do.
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

