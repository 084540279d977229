#pragma once
// The korvo-server command line:
//   korvo-server serve [--address A] [--port P] [--db PATH] [--redirect-to HOST:PORT]
//                      [--servers TEXT] [--newest-version N] [--expiry-seconds S]
//                      [--public-address HOST:PORT] [--verbose]
// --public-address is where clients send set-ups for telephone numbers
// ("+"); without it the bound address, which must then not be 0.0.0.0.
//   korvo-server add USER PASSWORD NUMBER [DISPLAYNAME] [--db PATH]
//   korvo-server block USER [--db PATH]
//   korvo-server unblock USER [--db PATH]
//   korvo-server list [--db PATH]
// Options may stand anywhere after the subcommand, as "--name value" or
// "--name=value".

#include <cstdint>
#include <string>
#include <vector>

#include "engine/endpoint.h"
#include "server/registration_service.h"

constexpr uint16_t kDefaultServicePort = 11675;
constexpr const char* kDefaultServiceAddress = "127.0.0.1";
constexpr uint32_t kMaxExpirySeconds = 86400;
constexpr size_t kMaxServersText = 400;  // what IE_SERVERS carries

struct ServerCommand {
  std::string name;  // serve, add, block, unblock, list
  std::vector<std::string> arguments;
  std::string dbPath;  // DefaultDatabasePath() unless --db was given
  Endpoint bindTo{};   // serve only
  ServiceOptions service;
  bool verbose = false;
};

// 0, or -1 with the reason in *error.
int ParseCommandLine(int argc, const char* const* argv, ServerCommand* out, std::string* error);
const char* UsageText();

// $XDG_DATA_HOME (or ~/.local/share) + "/korvo-server/subscribers.db".
std::string DefaultDatabasePath();

// "host:port" or "host" (port 11675); the host is a dotted address or a name
// resolved to its first IPv4 address. 0 or -1.
int ResolveHostPort(const std::string& text, Endpoint* out);
