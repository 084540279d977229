#pragma once
// The service on a UDP socket: one thread receives datagrams and hands them
// to the RegistrationService, and gives it its periodic work (Tick) four
// times a second.
// Tests start it in-process on port 0 and stop it; the program does the same
// on the configured address.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/endpoint.h"
#include "platform/tick_clock.h"
#include "server/registration_service.h"
#include "server/subscriber_store.h"

class UdpServer {
 public:
  using LogFunction = std::function<void(ServiceLogLevel level, const std::string& line)>;

  UdpServer(SubscriberStore& store, ServiceOptions options, LogFunction log = {},
            const TickClock& clock = SystemTickClock::Instance());
  ~UdpServer();
  UdpServer(const UdpServer&) = delete;
  UdpServer& operator=(const UdpServer&) = delete;

  // Binds (port 0 takes a free port) and starts the thread. 0, or -1 with
  // the reason in error().
  int Start(const Endpoint& bindTo);
  // Ends the thread and closes the socket; safe to call more than once.
  void Stop();
  bool running() const { return thread_.joinable(); }
  // The bound address and port (valid after Start).
  Endpoint localEndpoint() const { return local_; }
  const std::string& error() const { return error_; }

  // Runs `work` on the service while the receive thread is kept out, e.g.
  // Watch(), a lookup, or a test's fault hook.
  void WithService(const std::function<void(RegistrationService& service, uint32_t now)>& work);

 private:
  ServiceHooks MakeHooks(LogFunction log);
  void Loop();
  void ReceivePending();
  void SendDatagram(const Endpoint& to, const uint8_t* data, uint32_t length);
  int Fail(const char* what);  // records errno's reason, closes, returns -1

  const TickClock& clock_;
  std::mutex mutex_;  // guards service_ (and the store it uses)
  RegistrationService service_;
  int socket_ = -1;
  int wake_ = -1;  // eventfd: written once to end the thread
  Endpoint local_{};
  std::string error_;
  std::thread thread_;
};
