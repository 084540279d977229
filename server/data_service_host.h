#pragma once
// The reference data service: a TCP listener that clients find by looking
// up its service name at the registration service. A client logs on with
// its number and answers a challenge with the session key of its last
// logon, exactly as its registrations do; then it fetches its stored voice
// messages, uploads its greeting or address book copy ("Pab.db"), or
// downloads that copy. Each connection is one such request.
//
// Everything a client sends is outside input: frames are capped, file
// names come from a fixed list, sizes are capped before anything is read,
// and a connection has one overall deadline. A subscriber reaches only its
// own files: the number it logged on with is the only key used.
//
// One thread accepts and serves one connection at a time, with a database
// connection of its own.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/endpoint.h"
#include "server/data_service_store.h"
#include "server/secure_random.h"
#include "server/subscriber_store.h"
#include "server/tcp_listener.h"

struct DataServiceOptions {
  uint32_t connectionTimeoutMs = 60000;  // the whole connection
  uint32_t stepTimeoutMs = 30000;        // one wait for the client
  DataStoreLimits limits;
};

class DataServiceHost {
 public:
  using LogFunction = std::function<void(const std::string& line)>;

  // The store must be this service's own connection: the thread uses it
  // without any lock.
  DataServiceHost(SubscriberStore& store, DataServiceOptions options = {}, LogFunction log = {},
                  RandomBytes random = SystemRandomBytes);
  ~DataServiceHost();
  DataServiceHost(const DataServiceHost&) = delete;
  DataServiceHost& operator=(const DataServiceHost&) = delete;

  // Listens (port 0 takes a free port) and starts the thread; 0, or -1 with
  // the reason in error().
  int Start(const Endpoint& bindTo);
  void Stop();
  Endpoint localEndpoint() const { return listener_.localEndpoint(); }
  const std::string& error() const { return listener_.error(); }

 private:
  struct Connection;
  void Serve(int fd);
  // The number the client proved it owns, or "" when it did not.
  std::string LogOn(Connection& c);
  void SendVoiceMessages(Connection& c, const std::string& number);
  void SendAddressBook(Connection& c, const std::string& number);
  void TakeUpload(Connection& c, const std::string& number, const struct ParsedMessage& offer);
  void Log(const std::string& line);

  SubscriberStore& subscribers_;
  DataServiceStore files_;
  DataServiceOptions options_;
  LogFunction log_;
  RandomBytes random_;
  TcpListener listener_;  // last: its thread stops before the rest goes
};
