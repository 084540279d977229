// Rich chat text comes from peers and language files: reading it must stay
// bounded whatever it holds, and what the writer makes of the result must
// read back to the same text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/rtf_text.h"
#include "engine/rtf_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 * kRtfMaxBytes) return 0;
  // An exact copy, so ASan reports any read past the last byte.
  std::unique_ptr<char[]> copy(new char[size]);
  if (size != 0) std::memcpy(copy.get(), data, size);
  const std::string_view input(copy.get(), size);

  // As compressed chat text, and as it stands.
  const std::string expanded = ExpandRtf(data, size);
  for (const std::string_view rtf : {input, std::string_view(expanded)}) {
    RtfDocument doc;
    if (ReadRtf(rtf, &doc) != kRtfRead) continue;
    const std::string text = doc.PlainText();
    // Every character shown costs at least one byte of input, and one byte
    // of code page 1252 gives at most three of UTF-8.
    if (text.size() > rtf.size() * 3 + 4) __builtin_trap();
    RtfDocument again;
    if (ReadRtf(WriteRtf(doc), &again) != kRtfRead) __builtin_trap();
    if (again.PlainText() != text) __builtin_trap();
  }
  return 0;
}
