#pragma once
// Server entries and the client's own address as it reports it to the
// server.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/endpoint.h"

constexpr uint16_t kDefaultServerPort = 11675;

// One entry: "host", "host:port", or text containing "<host[:port]>". A host
// of digits and dots is taken as a dotted address (0.0.0.0 fails); any other
// host is looked up by name. Returns false when it does not resolve.
bool ResolveServer(const std::string& entry, Endpoint* out);
// Every entry of a ";"-separated list that resolves, in list order.
std::vector<Endpoint> ResolveServerList(const std::string& servers);

// Picks the address to report from the machine's addresses, in order:
// `configured` when automatic choice is off and it is one of them; otherwise
// each address in turn becomes the candidate (once there is one,
// 192.168.238.238 and 169.x.x.x are passed over) and the first private
// address ends the walk. Returns 0 when the list is empty. Host order.
uint32_t ChooseLocalAddress(const std::vector<uint32_t>& addresses, bool automatic, uint32_t configured);
// The IPv4 addresses of the machine's interfaces that are up, loopback ones
// only when there is nothing else. Host order.
std::vector<uint32_t> MachineAddresses();
bool IsPrivateAddress(uint32_t hostOrder);

// The number a registration assigns: a text of digits, "+" and "-" with an
// optional two-letter "Ko" prefix (any case) is reduced to its digits; any
// other text is kept as it is.
std::string NormalizeAssigned(const std::string& assigned);
