// Compressed rich text comes from peers: its expansion must stay inside the
// data and bounded, and compressing the result must give it back.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/rtf_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // An exact copy, so ASan reports any read past the last byte.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  if (size != 0) std::memcpy(copy.get(), data, size);
  const std::string text = ExpandRtf(copy.get(), size);
  // Two bytes give at most the longest token, sixteen characters.
  if (text.size() > size * 8) __builtin_trap();
  if (text.find('\0') != std::string::npos) __builtin_trap();

  std::string compressed;
  if (CompressRtf(text, &compressed, SIZE_MAX) < 0) __builtin_trap();
  const std::string again =
      ExpandRtf(reinterpret_cast<const uint8_t*>(compressed.data()), compressed.size());
  if (again != text) __builtin_trap();
  return 0;
}
