// Reply frames from a directory or data-service peer: the in-memory reader and
// the socket reader (fed through a socket pair) must agree and stay in bounds.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/stream_frame.h"

namespace {

int ReadThroughSocket(const uint8_t* data, size_t size, uint8_t* buffer, ParsedMessage* record) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -100;
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  close(fds[1]);  // the reader sees the end of the stream instead of waiting
  const int result = ReadReplyFrame(fds[0], buffer, kReceiveBufferSize, record, 1000);
  close(fds[0]);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // stays well inside a socket pair's buffer
  // Exactly kReceiveBufferSize bytes each, so ASan sees any overrun.
  std::unique_ptr<uint8_t[]> memoryBuffer(new uint8_t[kReceiveBufferSize]);
  std::unique_ptr<uint8_t[]> socketBuffer(new uint8_t[kReceiveBufferSize]);
  std::memset(memoryBuffer.get(), 0, kReceiveBufferSize);
  std::memset(socketBuffer.get(), 0, kReceiveBufferSize);

  ParsedMessage memoryRecord;
  const int memoryResult = ParseReplyFrame(data, size, memoryBuffer.get(), kReceiveBufferSize, &memoryRecord);
  if (memoryResult != 0 && memoryResult != kFrameFailed && memoryResult != kFrameMalformed) __builtin_trap();

  ParsedMessage socketRecord;
  const int socketResult = ReadThroughSocket(data, size, socketBuffer.get(), &socketRecord);
  if (socketResult == -100) return 0;
  if (socketResult != memoryResult) __builtin_trap();
  if (memoryResult != kFrameFailed) {
    if (memoryRecord.length != socketRecord.length || memoryRecord.length > kMaxReplyFrameLength + 1) {
      __builtin_trap();
    }
    if (std::memcmp(memoryBuffer.get(), socketBuffer.get(), memoryRecord.length + 1) != 0) __builtin_trap();
  }
  return 0;
}
