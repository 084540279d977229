/*
 * Turns server-list text into IPv4 endpoints and chooses which of the machine's own addresses to
 * report. ResolveServerList splits the list on ';' and passes each entry to ResolveServer.
 * ResolveServer strips any "<...>" wrapper, the port and surrounding whitespace, then converts
 * dotted hosts with inet_pton and looks up other hosts with getaddrinfo. MachineAddresses reads
 * the interface list in host order, and ChooseLocalAddress picks from it with help from
 * IsPrivateAddress. NormalizeAssigned reduces an assigned number text to its digits.
 */
#include "engine/server_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

bool IsDottedText(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host) {
    // "1.2.3" passes this test and is then rejected by inet_pton, so it is never looked up by
    // name.
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  }
  return true;
}

bool LookUpHost(const std::string& host, in_addr* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // SOCK_DGRAM gives one result per address instead of one per socket type, and only the first
  // result is used.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

bool ResolveServer(const std::string& entry, Endpoint* out) {
  std::string text = entry;
  const size_t open = text.find('<');
  if (open != std::string::npos) {
    const size_t close = text.find('>', open + 1);
    // "Name <host:8000>" becomes "host:8000". Without a '>', everything after '<' is kept.
    text = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  uint16_t port = kDefaultServerPort;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    const std::string portText = text.substr(colon + 1);
    char* end = nullptr;
    const long value = std::strtol(portText.c_str(), &end, 10);
    // Port text that does not give a number in 1..65535 keeps the default port. strtol stops at
    // the first non-digit, so "80x" gives 80.
    if (!portText.empty() && end != portText.c_str() && value > 0 && value <= 65535) port = static_cast<uint16_t>(value);
    text.resize(colon);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(text.begin());
  if (text.empty()) return false;

  Endpoint e = MakeEndpoint(0, port);
  if (IsDottedText(text)) {
    if (inet_pton(AF_INET, text.c_str(), &e.sin_addr) != 1 || e.sin_addr.s_addr == 0) return false;
  } else if (!LookUpHost(text, &e.sin_addr)) {
    return false;
  }
  *out = e;
  return true;
}

std::vector<Endpoint> ResolveServerList(const std::string& servers) {
  std::vector<Endpoint> resolved;
  size_t start = 0;
  // The `<=` lets the entry after the last ';' through. "a;;b" yields "a", "" and "b", and the
  // empty entry is skipped. An empty list runs the loop once and returns nothing.
  while (start <= servers.size()) {
    size_t end = servers.find(';', start);
    if (end == std::string::npos) end = servers.size();
    const std::string entry = servers.substr(start, end - start);
    Endpoint e;
    if (!entry.empty() && ResolveServer(entry, &e)) resolved.push_back(e);
    start = end + 1;
  }
  return resolved;
}

bool IsPrivateAddress(uint32_t a) {
  return (a >> 16) == 0xC0A8 || (a >> 24) == 10 || (a >> 20) == 0xAC1;
}

uint32_t ChooseLocalAddress(const std::vector<uint32_t>& addresses, bool automatic, uint32_t configured) {
  // A configured address that is not among the machine's addresses falls through to the automatic
  // choice below.
  if (!automatic && configured != 0) {
    for (uint32_t a : addresses) {
      if (a == configured) return a;
    }
  }
  constexpr uint32_t kPassedOver = 0xC0A8EEEE;  // 192.168.238.238
  uint32_t candidate = 0;
  for (uint32_t a : addresses) {
    if (candidate != 0 && (a == kPassedOver || (a >> 24) == 169)) continue;
    candidate = a;
    if (IsPrivateAddress(a)) break;
  }
  return candidate;
}

std::vector<uint32_t> MachineAddresses() {
  std::vector<uint32_t> addresses, loopback;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    const uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    (i->ifa_flags & IFF_LOOPBACK ? loopback : addresses).push_back(a);
  }
  freeifaddrs(list);
  // Loopback addresses are returned only when no other interface that is up has an IPv4 address.
  return addresses.empty() ? loopback : addresses;
}

std::string NormalizeAssigned(const std::string& assigned) {
  size_t start = 0;
  if (assigned.size() >= 2 && (assigned[0] == 'K' || assigned[0] == 'k') && (assigned[1] == 'O' || assigned[1] == 'o')) {
    start = 2;
  }
  std::string digits;
  for (size_t i = start; i < assigned.size(); ++i) {
    const char c = assigned[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (c != '+' && c != '-') {
      // "Ko12-34+5" gives "12345", and "Ko" alone gives an empty string. Any other character,
      // including a space, returns the input unchanged.
      return assigned;
    }
  }
  return digits;
}
