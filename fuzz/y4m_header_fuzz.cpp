// A Y4M camera file is outside input: its header line goes to the parser
// as it stands.

#include <cstddef>
#include <cstdint>
#include <string>

#include "video/y4m_camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Y4mHeader header;
  ParseY4mHeader(std::string(reinterpret_cast<const char*>(data), size), &header);
  return 0;
}
