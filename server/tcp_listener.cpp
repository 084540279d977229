/*
 * Runs one accept loop on its own thread: Start creates and binds the socket plus an eventfd, then
 * Loop polls both, serving and closing each accepted connection in turn until Stop writes the
 * eventfd and joins. A failing setup step records errno's text and closes whatever was opened.
 */
#include "server/tcp_listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int TcpListener::Start(const Endpoint& bindTo, Serve serve) {
  if (thread_.joinable()) return -1;
  auto fail = [this](const char* what) {
    error_ = std::string(what) + ": " + std::strerror(errno);
    if (listener_ >= 0) close(listener_);
    if (wake_ >= 0) close(wake_);
    listener_ = wake_ = -1;
    return -1;
  };
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return fail("socket");
  const int yes = 1;
  // SO_REUSEADDR lets a restart bind the port while earlier connections linger in TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) return fail("eventfd");
  if (bind(listener_, reinterpret_cast<const sockaddr*>(&bindTo), sizeof bindTo) != 0) return fail("bind");
  if (listen(listener_, 16) != 0) return fail("listen");
  socklen_t size = sizeof local_;
  if (getsockname(listener_, reinterpret_cast<sockaddr*>(&local_), &size) != 0) return fail("getsockname");
  error_.clear();
  serve_ = std::move(serve);
  thread_ = std::thread([this] { Loop(); });
  return 0;
}

void TcpListener::Stop() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  if (write(wake_, &one, sizeof one) != sizeof one) {
    // Full counter: already readable.
  }
  thread_.join();
  close(listener_);
  close(wake_);
  listener_ = wake_ = -1;
}

void TcpListener::Loop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake fd is checked before the listener, so Stop ends the loop even with connections
    // pending.
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    // Accepted sockets are non-blocking, so a read in serve returns EAGAIN rather than waiting
    // when no data has arrived.
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) continue;
    serve_(connection);
    close(connection);
  }
}
