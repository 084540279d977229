/*
 * Frames signalling messages over a stream socket with a 2-byte big-endian length.
 * SendRequestFrame writes the length and message in one buffer, resuming after partial and
 * interrupted sends and polling while the socket would block. Both reply readers go through
 * ReadReplyFrameFrom, which pulls exact byte counts through a ReadExactly callback: ReadFromSocket
 * over a polled socket, or ReadFromMemory over a byte range. Socket and memory input therefore
 * share the same length limits, buffer layout and parsing.
 */
#include "engine/stream_frame.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// Fills destination with exactly n bytes; 0 or -1.
using ReadExactly = int (*)(void* source, uint8_t* destination, size_t n);

// Context passed as void* to ReadFromSocket.
struct SocketSource {
  int fd;
  int timeoutMs;
};

// Waits for `events` on fd; 1 ready, 0 timed out, -1 failed.
int WaitFor(int fd, short events, int timeoutMs) {
  // poll is restarted on EINTR with the full timeout again.
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

int ReadFromSocket(void* context, uint8_t* destination, size_t n) {
  const SocketSource& source = *static_cast<SocketSource*>(context);
  while (n > 0) {
    // Each wait gets the full timeout, so a slow trickle of bytes can take longer than timeoutMs
    // overall.
    if (WaitFor(source.fd, POLLIN, source.timeoutMs) != 1) return -1;
    const ssize_t got = recv(source.fd, destination, n, 0);
    // recv returning 0 means the peer closed; that fails the read even halfway through a frame.
    if (got == 0) return -1;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return -1;
    }
    destination += got;
    n -= static_cast<size_t>(got);
  }
  return 0;
}

struct MemorySource {
  const uint8_t* bytes;
  size_t left;
};

int ReadFromMemory(void* context, uint8_t* destination, size_t n) {
  MemorySource& source = *static_cast<MemorySource*>(context);
  // Too few bytes left fails before anything is copied, like a socket whose peer closed.
  if (n > source.left) return -1;
  std::memcpy(destination, source.bytes, n);
  source.bytes += n;
  source.left -= n;
  return 0;
}

int ReadReplyFrameFrom(ReadExactly read, void* source, uint8_t* buffer, size_t bufferSize,
                       ParsedMessage* record) {
  // Parsing zero bytes resets the record first, so every failure return below leaves it empty.
  ParseMessage(buffer, 0, record);  // an empty record for every failure below
  if (buffer == nullptr || bufferSize < kReceiveBufferSize) return kFrameFailed;
  if (read(source, buffer, 2) != 0) return kFrameFailed;
  const uint32_t n = (uint32_t{buffer[0]} << 8) | buffer[1];
  if (n > kMaxReplyFrameLength) return kFrameFailed;
  // The elements are read to buffer+1, over the low length byte, so buffer[0] takes the type
  // byte's place; for n = 15 the elements fill buffer[1..15] and 16 bytes are parsed. With n = 0
  // nothing more is read and only buffer[0] is parsed.
  if (n > 0 && read(source, buffer + 1, n) != 0) return kFrameFailed;
  // Any parse failure after a complete frame is reported as kFrameMalformed, keeping what was
  // parsed up to it.
  return ParseMessage(buffer, n + 1, record) == 0 ? 0 : kFrameMalformed;
}

}  // namespace

int SendRequestFrame(int fd, const SignalMessage& message, int timeoutMs) {
  uint8_t frame[2 + kMessageBufferSize];
  const uint32_t length = message.MessageLength();
  // High byte first, then low byte.
  frame[0] = static_cast<uint8_t>(length >> 8);
  frame[1] = static_cast<uint8_t>(length);
  std::memcpy(frame + 2, message.Data(), length);

  const uint8_t* next = frame;
  size_t left = length + 2;
  while (left > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into a -1 return instead of a SIGPIPE.
    const ssize_t sent = send(fd, next, left, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      // When the socket would block, waits until it is writable; a timeout or poll failure ends
      // the send with -1.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, timeoutMs) == 1) continue;
      return -1;
    }
    next += sent;
    left -= static_cast<size_t>(sent);
  }
  return 0;
}

int ReadReplyFrame(int fd, uint8_t* buffer, size_t bufferSize, ParsedMessage* record, int timeoutMs) {
  SocketSource source{fd, timeoutMs};
  return ReadReplyFrameFrom(ReadFromSocket, &source, buffer, bufferSize, record);
}

int ParseReplyFrame(const uint8_t* bytes, size_t n, uint8_t* buffer, size_t bufferSize,
                    ParsedMessage* record) {
  // Null input is read as empty input, so it ends in kFrameFailed.
  if (bytes == nullptr) n = 0;
  MemorySource source{bytes, n};
  return ReadReplyFrameFrom(ReadFromMemory, &source, buffer, bufferSize, record);
}
