#pragma once
// An IPv4 endpoint: the socket address record every engine module passes
// around. Address and port are kept in network byte order, as on the wire.

#include <netinet/in.h>

#include <cstdint>
#include <string>

using Endpoint = sockaddr_in;

Endpoint MakeEndpoint(uint32_t addressHostOrder, uint16_t portHostOrder);
// Parses a dotted IPv4 address; returns false for anything else.
bool ParseEndpoint(const char* address, uint16_t portHostOrder, Endpoint* out);
Endpoint LoopbackEndpoint(uint16_t portHostOrder);

inline uint16_t EndpointPort(const Endpoint& e) { return ntohs(e.sin_port); }
inline bool SameEndpoint(const Endpoint& a, const Endpoint& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}
inline bool SameAddress(const Endpoint& a, const Endpoint& b) { return a.sin_addr.s_addr == b.sin_addr.s_addr; }
inline bool EndpointIsSet(const Endpoint& e) { return e.sin_port != 0; }

// "a.b.c.d" of the address alone.
std::string AddressText(const Endpoint& e);
// "a.b.c.d:port".
std::string EndpointText(const Endpoint& e);
