#pragma once
// Small helpers the service's handlers share: safe log texts, reply
// headers, endpoint elements and constant-time block comparison.

#include <cstdint>
#include <string>

#include "engine/aes_block.h"
#include "engine/endpoint.h"
#include "engine/messages.h"

namespace service_util {

// Texts from datagrams go into log lines; control bytes must not forge lines.
std::string Printable(const std::string& text);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Compares authentication blocks in constant time, so the time taken tells
// a guesser nothing about how many bytes were right.
bool SameBlock(const uint8_t* a, const uint8_t* b);

void BeginReply(SignalMessage& reply, uint8_t type, uint8_t resultClass, uint8_t cause);
void AddEndpointElement(SignalMessage& reply, uint8_t id, const Endpoint& e);

}  // namespace service_util
