// Parses an install manifest from the fuzz bytes and checks that whatever
// is accepted obeys the rules the remover relies on: plain absolute paths
// below the prefix, never "/" or the home folder or a folder above it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "remover/install_manifest.h"

namespace {

constexpr char kHome[] = "/home/ann";

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

void CheckPath(const InstallManifest& manifest, const std::string& path) {
  Check(IsPlainAbsolutePath(path), "plain absolute path");
  Check(IsBelow(path, manifest.prefix), "below the prefix");
  Check(path != "/" && path != kHome && !IsBelow(kHome, path), "not the root or the home folder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  InstallManifest manifest;
  std::string error;
  if (ParseInstallManifest(text, kHome, &manifest, &error) != 0) {
    Check(!error.empty(), "a refusal says why");
    return 0;
  }
  CheckPath(manifest, manifest.programFolder);
  for (const ManifestEntry& entry : manifest.entries) CheckPath(manifest, entry.path);
  return 0;
}
