/*
 * Helpers shared by the handlers: log text with control bytes replaced by '?', printf-style
 * formatting into one bounded line, a block comparison that reads all kAesBlock bytes with no
 * early exit, and the start of each reply with its result element.
 */
#include "server/service_util.h"

#include <cstdarg>
#include <cstdio>

namespace service_util {

std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return out;
}

std::string Format(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // Output longer than 511 characters is cut short; vsnprintf still ends the line with a
  // terminator.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

bool SameBlock(const uint8_t* a, const uint8_t* b) {
  uint8_t difference = 0;
  for (int i = 0; i < kAesBlock; ++i) difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
  return difference == 0;
}

void BeginReply(SignalMessage& reply, uint8_t type, uint8_t resultClass, uint8_t cause) {
  reply.BeginMessage(kUdpMessageCapacity, type);
  reply.AddByte2(IE_RESULT, resultClass, cause);
}

void AddEndpointElement(SignalMessage& reply, uint8_t id, const Endpoint& e) {
  reply.AddEndpoint(id, e.sin_addr.s_addr, e.sin_port);
}

}  // namespace service_util
