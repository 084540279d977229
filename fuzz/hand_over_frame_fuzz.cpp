// Hand-over frames from a second start: the reader must stay in bounds, agree
// with itself on every prefix, and only take frames it would write itself.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/shell/hand_over_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exactly sized copy, so ASan sees any read past the end.
  std::vector<uint8_t> bytes(data, data + size);
  HandOver whole;
  size_t consumed = 0;
  const int result = ParseHandOverFrame(bytes.data(), bytes.size(), &whole, &consumed);
  if (result != kHandOverComplete && result != kHandOverNeedMore && result != kHandOverMalformed) __builtin_trap();

  if (result == kHandOverComplete) {
    if (consumed > size || whole.payload.size() > kMaxHandOverPayload) __builtin_trap();
    if (std::memchr(whole.payload.data(), 0, whole.payload.size()) != nullptr) __builtin_trap();
    const std::vector<uint8_t> again = EncodeHandOverFrame(whole);
    if (again.size() != consumed || std::memcmp(again.data(), bytes.data(), consumed) != 0) __builtin_trap();
  }

  // A shorter prefix of a complete or unfinished frame only ever asks for
  // more; a malformed one may be found out early but never taken.
  for (size_t cut = 0; cut < size && cut < 64; ++cut) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    HandOver part;
    size_t partConsumed = 0;
    const int partResult = ParseHandOverFrame(prefix.data(), prefix.size(), &part, &partConsumed);
    if (result != kHandOverMalformed && partResult != kHandOverNeedMore &&
        !(partResult == kHandOverComplete && result == kHandOverComplete)) {
      __builtin_trap();
    }
    if (partResult == kHandOverComplete && result == kHandOverComplete && partConsumed != consumed) __builtin_trap();
  }
  return 0;
}
