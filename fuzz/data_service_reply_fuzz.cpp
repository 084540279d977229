// What a data service sends after a fetch: announcements and file bytes,
// fed through a socket pair into the session's reader for each mode. The
// reader must stay in bounds, honour the size cap and take no file under a
// name other than the expected one.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/data_service.h"
#include "platform/tick_clock.h"

namespace {

class CountingSink final : public DataFileSink {
 public:
  bool Open(const DataFile& file) override {
    if (file.size > kMaxDataFileBytes) std::abort();
    if (file.calling.size() > 0 && SafeFileNamePart(file.calling).find('/') != std::string::npos) std::abort();
    left_ = file.size;
    return true;
  }
  bool Write(const uint8_t*, size_t n) override {
    if (n > left_) std::abort();
    left_ -= n;
    return true;
  }
  void Close(bool) override {}

 private:
  size_t left_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] & 1 ? DATA_DOWNLOAD_ADDRESS_BOOK : DATA_FETCH_VOICE_MESSAGES;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  size_t sent = 1;
  while (sent < size) {
    const ssize_t n = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  close(fds[1]);  // the reader sees the end instead of waiting
  CountingSink sink;
  const TickClock& clock = SystemTickClock::Instance();
  ReceiveDataFiles(fds[0], mode, sink, clock.Now() + 2000, clock);
  close(fds[0]);
  return 0;
}
