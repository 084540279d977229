#pragma once
// The signed description of an upgrade package. The download folder holds
// three files: the manifest, its Ed25519 signature (".sig", 64 raw bytes)
// and the package it names. Nothing fetched is kept unless the manifest's
// signature verifies under the public key of the settings and the package
// matches the manifest's size and SHA-256; the client never runs it, it
// hands the verified package to the user's package manager.
//
// Manifest (UTF-8 lines, "Name: value"):
//   Korvo-Upgrade: 1
//   Version: 2.1.40
//   Package: korvo_2.1.40_amd64.deb
//   Size: 12345678
//   SHA256: <64 hex digits>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr char kUpgradeManifestName[] = "korvo-upgrade.manifest";
inline constexpr char kUpgradeSignatureName[] = "korvo-upgrade.manifest.sig";
inline constexpr size_t kUpgradeManifestMaxBytes = 4096;
inline constexpr uint64_t kUpgradePackageMaxBytes = 512ull << 20;

struct UpgradeManifest {
  uint32_t version = 0;
  std::string package;  // a plain file name
  uint64_t size = 0;
  std::array<uint8_t, 32> sha256{};
};

// Reads a manifest; false (with a reason for the log) when any line is
// missing, repeated, malformed or out of range.
bool ParseUpgradeManifest(std::string_view text, UpgradeManifest* manifest, std::string* reason);

// The public key setting: the 32-byte Ed25519 key in base64. False when it
// is not one.
bool DecodeUpgradeKey(std::string_view base64, std::array<uint8_t, 32>* key);

// True when signature is a valid Ed25519 signature of data under key.
bool VerifyUpgradeSignature(const std::array<uint8_t, 32>& key, std::string_view data, std::string_view signature);

// A package name the download may create: letters, digits, ".", "_", "+"
// and "-", not starting with a dot, at most 128 bytes.
bool IsPlainPackageName(std::string_view name);

// SHA-256 over data fed in pieces.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  void Add(const void* data, size_t size);
  std::array<uint8_t, 32> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
