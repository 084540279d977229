#pragma once
// The korvo-server command line:
//   korvo-server serve [--address A] [--port P] [--db PATH] [--redirect-to HOST:PORT]
//                      [--servers TEXT] [--newest-version N] [--expiry-seconds S]
//                      [--public-address HOST:PORT] [--directory-port P]
//                      [--directory-key HEX] [--verbose]
// --public-address is where clients send set-ups for telephone numbers
// ("+"); without it the bound address, which must then not be 0.0.0.0.
//   korvo-server add USER PASSWORD NUMBER [DISPLAYNAME] [PROFILE OPTIONS] [--db PATH]
//   korvo-server profile USER [PROFILE OPTIONS] [--db PATH]
// Profile options (what the directory search finds): --first-name T,
// --last-name T, --city T, --postal-code T, --country N, --age-group 0-6,
// --gender male|female|any. `profile` without options prints the profile.
// The directory listens on TCP at the service's address and --directory-port
// (default: the same number as --port); --directory-key is its 16-byte key
// as 32 hex digits.
//   korvo-server block USER [--db PATH]
//   korvo-server unblock USER [--db PATH]
//   korvo-server list [--db PATH]
// Options may stand anywhere after the subcommand, as "--name value" or
// "--name=value".

#include <cstdint>
#include <string>
#include <vector>

#include "engine/endpoint.h"
#include "engine/request_protocol.h"
#include "server/directory_profiles.h"
#include "server/registration_service.h"

constexpr uint16_t kDefaultServicePort = 11675;
constexpr const char* kDefaultServiceAddress = "127.0.0.1";
constexpr uint32_t kMaxExpirySeconds = 86400;
constexpr size_t kMaxServersText = 400;  // what IE_SERVERS carries

struct ServerCommand {
  std::string name;  // serve, add, profile, block, unblock, list
  std::vector<std::string> arguments;
  std::string dbPath;  // DefaultDatabasePath() unless --db was given
  Endpoint bindTo{};   // serve only
  ServiceOptions service;
  bool verbose = false;
  // serve: the directory's TCP port (0: the same as the service's) and key.
  uint16_t directoryPort = 0;
  ImsKey directoryKey = kDefaultDirectoryKey;
  // add, profile: the profile options given, over an empty (add) or the
  // stored (profile) profile.
  bool hasProfile = false;
  DirectoryProfile profile;
  std::vector<std::string> profileOptions;  // names given, in order
};

// 0, or -1 with the reason in *error.
int ParseCommandLine(int argc, const char* const* argv, ServerCommand* out, std::string* error);
const char* UsageText();

// $XDG_DATA_HOME (or ~/.local/share) + "/korvo-server/subscribers.db".
std::string DefaultDatabasePath();

// "host:port" or "host" (port 11675); the host is a dotted address or a name
// resolved to its first IPv4 address. 0 or -1.
int ResolveHostPort(const std::string& text, Endpoint* out);
