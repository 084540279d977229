// Outside input of file transfer: stream packets of MSG_FILEDATA fed to both
// sides of a stream, and offers (MSG_FILEOFFER) whose file name is checked
// before it may name a file under the receive folder.
//
// Input: the first byte picks the target; for streams the rest is a list of
// packets, each a length byte, a side byte (bit 0: to the sending side, bit
// 1: let the clock move) and that many bytes.

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/messages.h"
#include "engine/receive_path.h"
#include "engine/reliable_stream.h"
#include "platform/tick_clock.h"

namespace {

// Stops with the line of the broken invariant.
#define Check(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      std::fprintf(stderr, "broken: %s (line %d)\n", #condition, __LINE__); \
      std::abort();                                                   \
    }                                                                 \
  } while (0)

void FuzzStreams(const uint8_t* data, size_t size) {
  ManualTickClock clock(0x7FFFFF00u);  // close to the top bit of the tick count
  ReliableStreamOptions manual;
  manual.retransmitThread = false;
  uint64_t delivered = 0;
  bool ended = false;
  ReliableStream receiver(clock, 496, [](const uint8_t*, int n) { Check(n > 0 && n <= 1500); },
                          [&](const uint8_t* d, int n) {
                            if (d == nullptr) {
                              ended = true;
                              return false;
                            }
                            Check(n > 0 && !ended);
                            delivered += static_cast<uint64_t>(n);
                            return true;
                          },
                          manual);
  ReliableStream sender(clock, 536, [](const uint8_t*, int n) { Check(n > 12 && n <= 1500); }, {}, manual);
  std::vector<uint8_t> bytes(20000, 0x55);
  sender.Write(bytes.data(), static_cast<int>(bytes.size()));

  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = data[at];
    const uint8_t side = data[at + 1];
    at += 2;
    if (at + length > size) break;
    std::vector<uint8_t> packet(data + at, data + at + length);  // exact size for the sanitizer
    at += length;
    if (side & 2) clock.Advance(side * 7u);
    if (side & 1) {
      sender.OnAck(packet.data(), static_cast<int>(packet.size()));
      sender.CheckRetransmit();
    } else {
      receiver.OnData(packet.data(), static_cast<int>(packet.size()));
    }
    const ReliableStream::Figures s = sender.figures();
    Check(s.base <= s.next);
    Check(s.buffered <= ReliableStream::kBufferBytes);
    Check(s.base + s.buffered <= bytes.size());
    Check(s.cwnd >= s.segment && s.cwnd <= ReliableStream::kMaxCwnd);
    Check(s.next - s.base <= ReliableStream::kBufferBytes);
    Check(s.retransmitMs <= ReliableStream::kMaxRetransmitMs);
    Check(s.rtt <= ReliableStream::kMaxRttMs);
    const ReliableStream::Figures r = receiver.figures();
    Check(r.expected == delivered);
    Check(r.outOfOrderBytes <= ReliableStream::kOutOfOrderBytes);
  }
}

void FuzzOffer(const uint8_t* data, size_t size) {
  if (size > kMessageBufferSize) return;
  std::vector<uint8_t> message(size + 1);
  std::memcpy(message.data(), data, size);
  ParsedMessage parsed;
  ParseMessage(message.data(), static_cast<uint32_t>(size), &parsed);
  OfferedName name;
  if (ParseOfferedName(parsed.texts[TEXT_FILENAME], &name) != 0) return;
  // Whatever passed names something strictly below the receive folder.
  Check(!name.file.empty());
  Check(name.folders.size() < kMaxNameDepth);
  auto plain = [](const std::string& part) {
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part) {
      if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
  };
  Check(plain(name.file));
  for (const std::string& folder : name.folders) Check(plain(folder));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    FuzzOffer(data + 1, size - 1);
  } else {
    FuzzStreams(data + 1, size - 1);
  }
  return 0;
}
