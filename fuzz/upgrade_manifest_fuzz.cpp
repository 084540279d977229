// Parses an upgrade manifest from the fuzz bytes: whatever is accepted names
// a plain package file of a size the download allows.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/shell/upgrade_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  UpgradeManifest manifest;
  std::string reason;
  if (ParseUpgradeManifest(text, &manifest, &reason)) {
    if (!IsPlainPackageName(manifest.package) || manifest.size == 0 || manifest.size > kUpgradePackageMaxBytes) {
      std::fprintf(stderr, "accepted a manifest the download must refuse\n");
      std::abort();
    }
  }
  std::array<uint8_t, 32> key{};
  DecodeUpgradeKey(text, &key);
  return 0;
}
