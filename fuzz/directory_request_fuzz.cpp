// Directory requests as the reference service receives them (deciphered:
// the command byte and elements, any bytes): the answer must stay in
// bounds, parse back as a reply, and never list more than the cap.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/request_protocol.h"
#include "server/directory_profiles.h"
#include "server/directory_service.h"

namespace {

DirectoryProfiles& Profiles() {
  static SubscriberStore store;
  static DirectoryProfiles profiles(store);
  static const bool ready = [] {
    if (store.Open(kInMemoryStore) != kStoreOk) std::abort();
    for (int i = 0; i < 20; ++i) {
      const std::string number = std::to_string(2715550000 + i);
      store.Add("user" + std::to_string(i), "pw", number, i % 2 ? "Odd" : "Even");
      DirectoryProfile p;
      p.firstName = "F" + std::to_string(i);
      p.lastName = i % 3 ? "Lee" : "Ng";
      p.city = "Oslo";
      p.country = static_cast<uint16_t>(i % 4);
      profiles.Set(number, p);
    }
    return true;
  }();
  (void)ready;
  return profiles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxImsRequestLength) return 0;  // the service drops longer requests unread
  std::vector<uint8_t> body(data, data + size);
  constexpr size_t kCap = 10;
  const std::vector<uint8_t> reply = AnswerDirectoryRequest(Profiles(), body.data(), body.size(), kCap);
  ImsReply record;
  size_t rows = 0;
  if (ParseImsReply(reply.data(), reply.size(), &record, [&](const ImsReply&) { ++rows; }) != kImsParseOk) std::abort();
  if (rows > kCap) std::abort();
  return 0;
}
