// The settings store file is read back at every start and every change, and
// a user may edit it by hand: any content must parse without harm, and what
// the program writes must read back exactly.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/settings_store_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  StoreContents first;
  ParseStoreText(text, &first);

  StoreContents second;
  if (ParseStoreText(FormatStoreText(first), &second) != 0) abort();
  if (!(second == first)) abort();

  // Deleting a key found in the file removes it and everything below it.
  if (!first.keys.empty()) {
    std::string path = first.keys.front().path;
    if (!path.empty()) {
      if (second.DeleteTree(path) != 0 || second.Exists(path)) abort();
    }
  }
  return 0;
}
