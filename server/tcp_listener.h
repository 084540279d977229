#pragma once
// A TCP listener of the reference service: accepts on its own thread and
// hands each connection, one at a time, to the serve function, which runs
// on that thread and answers before the next is taken. The connection is
// closed when it returns. Stop wakes the thread through an event counter
// and joins it.

#include <functional>
#include <string>
#include <thread>

#include "engine/endpoint.h"

class TcpListener {
 public:
  using Serve = std::function<void(int connection)>;

  TcpListener() = default;
  ~TcpListener() { Stop(); }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds (port 0: any free one), listens and starts the thread. 0, or -1
  // with the reason in error().
  int Start(const Endpoint& bindTo, Serve serve);
  void Stop();
  Endpoint localEndpoint() const { return local_; }
  const std::string& error() const { return error_; }

 private:
  void Loop();

  Serve serve_;
  int listener_ = -1;
  int wake_ = -1;
  Endpoint local_{};
  std::string error_;
  std::thread thread_;
};
