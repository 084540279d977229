#pragma once
// Length-prefixed signalling messages over a connected TCP socket.
//
// Request frame: 2-byte big-endian length, then the whole message (type byte
// and elements). Reply frame: 2-byte big-endian length N (at most 1498), then
// N bytes of elements without a type byte. The reply is read so that the
// first length byte stands where a type byte would: buffer[0..1] get the
// length, the elements go to buffer[1..N], and buffer[0..N] is parsed.

#include <cstddef>
#include <cstdint>

#include "engine/messages.h"

constexpr uint32_t kMaxReplyFrameLength = 1498;
constexpr int kStreamTimeoutMs = 30000;

// Sends the message as one request frame. Returns 0, or -1 when the socket
// fails or stays unwritable for timeoutMs.
int SendRequestFrame(int fd, const SignalMessage& message, int timeoutMs = kStreamTimeoutMs);

// Result codes of the reply readers.
constexpr int kFrameFailed = -1;     // timeout, closed connection, N > 1498, bad buffer
constexpr int kFrameMalformed = -2;  // frame read, an element is malformed;
                                     // the record holds the elements before it

// Reads one reply frame into `buffer` (at least kReceiveBufferSize bytes; the
// record points into it) and parses it into `record`. Each wait for data lasts
// at most timeoutMs. Returns 0, kFrameFailed or kFrameMalformed; on
// kFrameFailed the record is empty.
int ReadReplyFrame(int fd, uint8_t* buffer, size_t bufferSize, ParsedMessage* record,
                   int timeoutMs = kStreamTimeoutMs);

// The same reader over bytes already received: `bytes` holds the stream from
// the frame's first length byte on; missing bytes count as a closed
// connection, bytes after the frame are ignored.
int ParseReplyFrame(const uint8_t* bytes, size_t n, uint8_t* buffer, size_t bufferSize,
                    ParsedMessage* record);
