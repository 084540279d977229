#include "server/udp_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Stored short messages are repeated every 2 s; a quarter second keeps
// that close.
constexpr int kTickPeriodMs = 250;
// Datagrams taken per wake-up before the wake fd and timers get a look.
constexpr int kBurst = 256;

}  // namespace

ServiceHooks UdpServer::MakeHooks(LogFunction log) {
  ServiceHooks hooks;
  hooks.send = [this](const Endpoint& to, const uint8_t* data, uint32_t length) { SendDatagram(to, data, length); };
  hooks.log = std::move(log);
  return hooks;
}

UdpServer::UdpServer(SubscriberStore& store, ServiceOptions options, LogFunction log, const TickClock& clock)
    : clock_(clock), service_(store, std::move(options), MakeHooks(std::move(log))) {}

UdpServer::~UdpServer() { Stop(); }

int UdpServer::Fail(const char* what) {
  error_ = std::string(what) + ": " + std::strerror(errno);
  if (socket_ >= 0) close(socket_);
  if (wake_ >= 0) close(wake_);
  socket_ = wake_ = -1;
  return -1;
}

int UdpServer::Start(const Endpoint& bindTo) {
  if (running()) return -1;
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return Fail("socket");
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) return Fail("eventfd");
  if (bind(socket_, reinterpret_cast<const sockaddr*>(&bindTo), sizeof bindTo) != 0) return Fail("bind");
  socklen_t length = sizeof local_;
  if (getsockname(socket_, reinterpret_cast<sockaddr*>(&local_), &length) != 0) return Fail("getsockname");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    service_.SetOwnEndpoint(local_);
  }
  error_.clear();
  thread_ = std::thread([this] { Loop(); });
  return 0;
}

void UdpServer::Stop() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  if (write(wake_, &one, sizeof one) != sizeof one) {
    // An eventfd write fails only when the counter is full, and then it is
    // already readable.
  }
  thread_.join();
  close(socket_);
  close(wake_);
  socket_ = wake_ = -1;
}

void UdpServer::WithService(const std::function<void(RegistrationService&, uint32_t)>& work) {
  std::lock_guard<std::mutex> lock(mutex_);
  work(service_, clock_.Now());
}

void UdpServer::Loop() {
  uint32_t lastTick = clock_.Now();
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int ready = poll(fds, 2, kTickPeriodMs);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) return;
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) ReceivePending();
    const uint32_t now = clock_.Now();
    if (TickDiff(now, lastTick) >= kTickPeriodMs) {
      lastTick = now;
      std::lock_guard<std::mutex> lock(mutex_);
      service_.Tick(now);
    }
  }
}

void UdpServer::ReceivePending() {
  uint8_t buffer[kReceiveBufferSize];
  for (int i = 0; i < kBurst; ++i) {
    Endpoint from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC makes the call tell the datagram's real size, so one too
    // big for a message is dropped instead of being parsed cut short.
    const ssize_t n =
        recvfrom(socket_, buffer, kMessageBufferSize, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: drained; anything else: an ICMP report, nothing to do
    }
    if (n == 0 || static_cast<size_t>(n) > kMessageBufferSize || from.sin_family != AF_INET) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    service_.HandleDatagram(buffer, static_cast<size_t>(n), from, clock_.Now());
  }
}

void UdpServer::SendDatagram(const Endpoint& to, const uint8_t* data, uint32_t length) {
  // A lost reply is what UDP allows; the client asks again.
  (void)sendto(socket_, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}
