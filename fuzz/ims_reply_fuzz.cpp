// Directory replies: the element parser on raw bodies (deciphered replies
// are attacker-chosen bytes) must stay in bounds, keep its row cap, and
// agree with itself when the same body comes back through the cipher.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/request_protocol.h"
#include "engine/request_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRowCap = 50;
  // Exactly the body's bytes, so ASan sees any read past the end.
  std::vector<uint8_t> body(data, data + size);
  ImsReply record;
  size_t rows = 0;
  const int result = ParseImsReply(body.data(), body.size(), &record, [&](const ImsReply&) { ++rows; }, kRowCap);
  if (result != kImsParseOk && result != kImsParseMalformed) std::abort();
  if (rows > kRowCap) std::abort();
  if (record.userName.size() > 20 || record.number.size() > 30 || record.city.size() > 100) std::abort();

  std::vector<uint8_t> frame = MakeImsFrame(body);
  if (!EncipherImsFrame(&frame, kDefaultDirectoryKey)) std::abort();
  std::vector<uint8_t> padded(frame.begin() + kImsLengthField, frame.end());
  if (!DecipherImsBody(&padded, kDefaultDirectoryKey)) std::abort();
  ImsReply again;
  size_t rowsAgain = 0;
  if (ParseImsReply(padded.data(), size, &again, [&](const ImsReply&) { ++rowsAgain; }, kRowCap) != result ||
      rowsAgain != rows || again.city != record.city || again.userName != record.userName) {
    std::abort();
  }
  return 0;
}
