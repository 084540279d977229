// Any datagram must parse without reading past its length or writing past the
// one spare byte after it.
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMessageBufferSize * 2) return 0;
  // Exactly length + 1 bytes, so ASan reports any access past the spare byte.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size + 1]);
  if (size != 0) std::memcpy(buffer.get(), data, size);
  buffer[size] = 0xA5;
  ParsedMessage record;
  const int result = ParseMessage(buffer.get(), static_cast<uint32_t>(size), &record);
  if (result != 0 && result != -1) __builtin_trap();

  // Every text the record hands out ends inside the buffer.
  const uint8_t* end = buffer.get() + size + 1;
  for (const char* text : record.texts) {
    const auto* start = reinterpret_cast<const uint8_t*>(text);
    if (start >= buffer.get() && start < end) {
      if (std::memchr(start, 0, static_cast<size_t>(end - start)) == nullptr) __builtin_trap();
    } else if (text[0] != 0) {
      __builtin_trap();
    }
  }
  for (int i = 0; i < record.listCount; ++i) (void)ListValue(record, i);
  if (record.chatDataLength > kMaxChatData) __builtin_trap();
  return 0;
}
