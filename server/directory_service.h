#pragma once
// The reference directory: answers directory searches (PKT_KSEARCH) of the
// request protocol over TCP from the subscriber database and its profiles.
// One thread accepts and answers one connection at a time; each connection
// gets a short deadline, so a client that stalls delays the others by at
// most that much. Requests are outside input: their length is capped, their
// elements go through the same bounded parser the client uses, and the
// search takes the values through bound parameters only.
//
// Clients find the directory by looking up the service name "ksearch" at
// the registration service (ServiceOptions::directoryEndpoint).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/endpoint.h"
#include "engine/request_protocol.h"
#include "server/directory_profiles.h"
#include "server/subscriber_store.h"
#include "server/tcp_listener.h"

struct DirectoryServiceOptions {
  ImsKey key = kDefaultDirectoryKey;
  uint32_t connectionTimeoutMs = 5000;
  size_t maxResults = kMaxDirectoryResults;
};

// The reply body for one deciphered request body (command byte and
// elements): one row per subscriber found (first name, last name, number,
// city, country, user name, postal code, age group, gender, then the row
// separator), every field in every row so no row inherits its predecessor's.
// Any other command is answered with a result element 1 and no rows.
std::vector<uint8_t> AnswerDirectoryRequest(DirectoryProfiles& profiles, const uint8_t* body, size_t length,
                                            size_t maxResults = kMaxDirectoryResults);
// The search a PKT_KSEARCH request asks for (its elements after the command).
DirectoryQuery DirectoryQueryOf(const ImsReply& request);

class DirectoryService {
 public:
  using LogFunction = std::function<void(const std::string& line)>;

  // The store must be this service's own connection: the thread uses it
  // without any lock.
  DirectoryService(SubscriberStore& store, DirectoryServiceOptions options = {}, LogFunction log = {});
  ~DirectoryService();
  DirectoryService(const DirectoryService&) = delete;
  DirectoryService& operator=(const DirectoryService&) = delete;

  // Listens (port 0 takes a free port) and starts the thread; 0, or -1 with
  // the reason in error().
  int Start(const Endpoint& bindTo);
  void Stop();
  Endpoint localEndpoint() const { return listener_.localEndpoint(); }
  const std::string& error() const { return listener_.error(); }

 private:
  void Answer(int connection);
  void Log(const std::string& line);

  DirectoryProfiles profiles_;
  DirectoryServiceOptions options_;
  LogFunction log_;
  TcpListener listener_;  // last: its thread stops before the rest goes
};
