/*
 * Turns korvo-server's words into a ServerCommand. The first word picks a command from kCommands;
 * later words without a leading "--" are positional, and the others are options given as
 * --name=value or as --name followed by its value. Each option is checked to belong to the
 * command, then applied by ApplyOption or ApplyProfileOption, and the first refusal ends parsing
 * with its reason in *error. The address and port are gathered on the side and become the bind
 * endpoint only for serve, after every word has been read; *out is written only when everything
 * passes.
 */
#include "server/command_line.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"
#include "server/subscriber_store.h"

namespace {

// The least and the most positional arguments a command takes, both inclusive.
struct Arity {
  const char* name;
  size_t minimum;
  size_t maximum;
};
// For example, add takes USER, PASSWORD and NUMBER with an optional DISPLAYNAME, so 3 to 4.
constexpr Arity kCommands[] = {
    {"serve", 0, 0}, {"add", 3, 4}, {"profile", 1, 1}, {"block", 1, 1}, {"unblock", 1, 1}, {"list", 0, 0},
};

const Arity* FindCommand(const std::string& name) {
  for (const Arity& a : kCommands) {
    if (name == a.name) return &a;
  }
  return nullptr;
}

// Base 0 accepts 0x hex and a leading 0 as octal: "0x10" and "020" both read 16. A leading sign is
// refused, since strtoull would accept "-1".
bool ParseUnsigned(const std::string& text, uint64_t maximum, uint64_t* out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // A non-zero errno catches overflow, and a non-zero *end catches any text left after the number.
  if (errno != 0 || *end != 0 || value > maximum) return false;
  *out = value;
  return true;
}

// Bytes below 0x20 and DEL are refused; bytes from 0x80 up pass.
bool HasNoControlBytes(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Applies one option; returns an empty text or the reason it was refused.
std::string ApplyOption(const std::string& name, const std::string& value, ServerCommand* c, std::string* address,
                        uint64_t* port) {
  // address and port are only written here; ParseCommandLine turns them into the bind endpoint.
  uint64_t number = 0;
  if (name == "--db") {
    if (value.empty()) return "--db needs a path";
    c->dbPath = value;
  } else if (name == "--address") {
    *address = value;
  } else if (name == "--port") {
    // Port 0 is accepted here, unlike --directory-port below.
    if (!ParseUnsigned(value, 65535, port)) return "--port needs a number from 0 to 65535";
  } else if (name == "--redirect-to") {
    if (ResolveHostPort(value, &c->service.redirectTo) != 0) return "--redirect-to: cannot resolve \"" + value + "\"";
    // The redirect is switched on only once its endpoint has been resolved.
    c->service.redirect = true;
  } else if (name == "--public-address") {
    if (ResolveHostPort(value, &c->service.publicEndpoint) != 0) {
      return "--public-address: cannot resolve \"" + value + "\"";
    }
  } else if (name == "--servers") {
    // The limit is kMaxServersText, counted in bytes.
    if (value.size() > kMaxServersText || !HasNoControlBytes(value)) return "--servers: at most 400 plain characters";
    c->service.servers = value;
  } else if (name == "--newest-version") {
    if (!ParseUnsigned(value, UINT32_MAX, &number)) return "--newest-version needs a 32-bit number";
    c->service.newestVersion = static_cast<uint32_t>(number);
  } else if (name == "--expiry-seconds") {
    if (!ParseUnsigned(value, kMaxExpirySeconds, &number) || number == 0) {
      return "--expiry-seconds needs a number from 1 to 86400";
    }
    // Seconds become milliseconds: 30 gives 30000.
    c->service.expiryMs = static_cast<uint32_t>(number * 1000);
  } else if (name == "--directory-port") {
    if (!ParseUnsigned(value, 65535, &number) || number == 0) return "--directory-port needs a number from 1 to 65535";
    c->directoryPort = static_cast<uint16_t>(number);
  } else if (name == "--directory-key") {
    // The key is filled by ParseImsKey.
    if (!ParseImsKey(value, &c->directoryKey)) return "--directory-key needs 32 hex digits";
  } else {
    return "unknown option " + name;
  }
  return "";
}

// The options that fill a directory profile (add, profile).
std::string ApplyProfileOption(const std::string& name, const std::string& value, ServerCommand* c) {
  // The whole profile is checked after each option, so a refusal names the option just given.
  DirectoryProfile& p = c->profile;
  uint64_t number = 0;
  if (name == "--first-name") {
    p.firstName = value;
  } else if (name == "--last-name") {
    p.lastName = value;
  } else if (name == "--city") {
    p.city = value;
  } else if (name == "--postal-code") {
    p.postalCode = value;
  } else if (name == "--country") {
    if (!ParseUnsigned(value, 65535, &number)) return "--country needs a directory country number";
    p.country = static_cast<uint16_t>(number);
  } else if (name == "--age-group") {
    // Upper bound kMaxAgeGroup, with 0 allowed.
    if (!ParseUnsigned(value, kMaxAgeGroup, &number)) return "--age-group needs a number from 0 to 6";
    p.ageGroup = static_cast<uint8_t>(number);
  } else if (name == "--gender") {
    if (value == "male") {
      p.gender = kGenderMale;
    } else if (value == "female") {
      p.gender = kGenderFemale;
    } else if (value == "any") {
      p.gender = kGenderNone;
    } else {
      return "--gender needs male, female or any";
    }
  }
  if (!ValidProfile(p)) return name + ": too long or not plain text";
  c->hasProfile = true;
  // Names are recorded in the order given, a repeated option once per use.
  c->profileOptions.push_back(name);
  return "";
}

constexpr const char* kProfileOptions[] = {"--first-name", "--last-name", "--city",  "--postal-code",
                                           "--country",    "--age-group", "--gender"};

bool IsProfileOption(const std::string& name) {
  for (const char* option : kProfileOptions) {
    if (name == option) return true;
  }
  return false;
}

constexpr const char* kOptions[] = {"--db",           "--address",        "--port",           "--redirect-to",
                                   "--servers",      "--newest-version", "--expiry-seconds", "--public-address",
                                   "--verbose",      "--directory-port", "--directory-key"};

bool KnownOption(const std::string& name) {
  for (const char* option : kOptions) {
    if (name == option) return true;
  }
  return IsProfileOption(name);
}

// Every option other than --db and the profile ones belongs to serve only.
bool IsServeOption(const std::string& name) { return name != "--db" && !IsProfileOption(name); }

// Stores the reason and returns -1, so each refusal fits in one return statement.
int Reject(std::string* error, std::string reason) {
  *error = std::move(reason);
  return -1;
}

}  // namespace

const char* UsageText() {
  return "usage:\n"
         "  korvo-server serve [--address A] [--port P] [--db PATH] [--redirect-to HOST:PORT]\n"
         "                     [--servers TEXT] [--newest-version N] [--expiry-seconds S]\n"
         "                     [--public-address HOST:PORT] [--verbose]\n"
         "                     [--directory-port P] [--directory-key HEX]\n"
         "  korvo-server add USER PASSWORD NUMBER [DISPLAYNAME] [PROFILE] [--db PATH]   (PASSWORD \"-\": read a "
         "line from stdin)\n"
         "  korvo-server profile USER [PROFILE] [--db PATH]\n"
         "      PROFILE: [--first-name T] [--last-name T] [--city T] [--postal-code T] [--country N]\n"
         "               [--age-group 0-6] [--gender male|female|any]\n"
         "  korvo-server block USER [--db PATH]\n"
         "  korvo-server unblock USER [--db PATH]\n"
         "  korvo-server list [--db PATH]\n";
}

// XDG_DATA_HOME counts only when set and absolute.
std::string DefaultDatabasePath() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const std::string base =
      (dataHome != nullptr && dataHome[0] == '/') ? std::string(dataHome) : HomeDir() + "/.local/share";
  return base + "/korvo-server/subscribers.db";
}

// Splits at the last colon: "localhost:4000" gives host localhost and port 4000; with no colon the
// default service port is used. An empty host, a port of 0 or an unreadable port gives -1.
int ResolveHostPort(const std::string& text, Endpoint* out) {
  std::string host = text;
  uint64_t port = kDefaultServicePort;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    if (!ParseUnsigned(text.substr(colon + 1), 65535, &port) || port == 0) return -1;
  }
  if (host.empty()) return -1;
  addrinfo hints{};
  // IPv4 only; the first result found is used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return -1;
  // The address is copied out before freeaddrinfo frees the list.
  Endpoint e = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  // An address of all zeros is refused.
  if (e.sin_addr.s_addr == 0) return -1;
  e.sin_port = htons(static_cast<uint16_t>(port));
  *out = e;
  return 0;
}

int ParseCommandLine(int argc, const char* const* argv, ServerCommand* out, std::string* error) {
  ServerCommand c;
  // Set first, so a --db option replaces it.
  c.dbPath = DefaultDatabasePath();
  if (argc < 2) return Reject(error, "no command given");
  c.name = argv[1];
  const Arity* arity = FindCommand(c.name);
  if (arity == nullptr) return Reject(error, "unknown command \"" + c.name + "\"");

  std::string address = kDefaultServiceAddress;
  uint64_t port = kDefaultServicePort;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    // A word without the leading dashes, such as "-" for the password, is positional.
    if (word.rfind("--", 0) != 0) {
      c.arguments.push_back(word);
      continue;
    }
    // With "--port=5000", name is "--port"; without "=", name is the whole word.
    const size_t equals = word.find('=');
    std::string name = word.substr(0, equals);
    std::string value;
    if (!KnownOption(name)) return Reject(error, "unknown option " + name);
    // Only the bare word sets verbose.
    if (word == "--verbose") {
      if (c.name != "serve") return Reject(error, "--verbose belongs to serve");
      c.verbose = true;
      continue;
    }
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return Reject(error, name + " needs a value");
    }
    // Whether the option belongs to the command is checked only after its value has been read.
    if (IsServeOption(name) && c.name != "serve") return Reject(error, name + " belongs to serve");
    if (IsProfileOption(name) && c.name != "add" && c.name != "profile") {
      return Reject(error, name + " belongs to add and profile");
    }
    const std::string refused = IsProfileOption(name) ? ApplyProfileOption(name, value, &c)
                                                      : ApplyOption(name, value, &c, &address, &port);
    if (!refused.empty()) return Reject(error, refused);
  }
  // The positional count is checked only after every option has been applied.
  if (c.arguments.size() < arity->minimum || c.arguments.size() > arity->maximum) {
    return Reject(error, "wrong number of arguments for " + c.name);
  }
  // Only serve builds a bind endpoint; port is at most 65535, so the cast keeps its value.
  if (c.name == "serve" && !ParseEndpoint(address.c_str(), static_cast<uint16_t>(port), &c.bindTo)) {
    return Reject(error, "--address needs a dotted IPv4 address");
  }
  *out = std::move(c);
  return 0;
}
