/*
 * Builds, parses and formats IPv4 endpoints. MakeEndpoint converts host-order inputs to network
 * order, ParseEndpoint and LoopbackEndpoint build on it, and the text helpers read the stored
 * fields back.
 */
#include "engine/endpoint.h"

#include <arpa/inet.h>

#include <cstring>

Endpoint MakeEndpoint(uint32_t addressHostOrder, uint16_t portHostOrder) {
  Endpoint e;
  // Zeroes sin_zero and any padding, so that whole records hold no leftover bytes.
  std::memset(&e, 0, sizeof e);
  e.sin_family = AF_INET;
  e.sin_addr.s_addr = htonl(addressHostOrder);
  e.sin_port = htons(portHostOrder);
  return e;
}

bool ParseEndpoint(const char* address, uint16_t portHostOrder, Endpoint* out) {
  Endpoint e = MakeEndpoint(0, portHostOrder);
  // inet_pton returns 1 only for a valid dotted IPv4 address. On failure *out is left as it was.
  if (inet_pton(AF_INET, address, &e.sin_addr) != 1) return false;
  *out = e;
  return true;
}

Endpoint LoopbackEndpoint(uint16_t portHostOrder) { return MakeEndpoint(INADDR_LOOPBACK, portHostOrder); }

std::string AddressText(const Endpoint& e) {
  // Zero-filled, so the result is an empty string if inet_ntop fails.
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &e.sin_addr, text, sizeof text);
  return text;
}

std::string EndpointText(const Endpoint& e) { return AddressText(e) + ":" + std::to_string(EndpointPort(e)); }
