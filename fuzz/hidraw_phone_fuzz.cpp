// The telephone's identity as sysfs gives it, and the reports the device
// sends back, read as the driver reads them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/hidraw_phone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t bus = 0, vendor = 0, product = 0;
  ParseHidUevent(std::string_view(reinterpret_cast<const char*>(data), size), &bus, &vendor, &product);
  uint8_t value = 0;
  RegisterValueFromReply(data, size, size > 0 ? data[0] : 0, &value);
  return 0;
}
