/*
 * Checks an upgrade download: ParseUpgradeManifest turns the signed text into an UpgradeManifest,
 * DecodeUpgradeKey reads the public key setting, VerifyUpgradeSignature checks the Ed25519
 * signature through OpenSSL, and Sha256Hasher hashes the package in pieces for comparison with the
 * manifest's digest. IsPlainPackageName limits the file name a manifest may name. The functions
 * keep no state between calls, and each hasher owns its own OpenSSL context.
 */
#include "app/shell/upgrade_manifest.h"

#include <openssl/evp.h>

#include <charconv>
#include <vector>

#include "app/shell/upgrade_offer.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly 64 hex digits of either case, high digit first in each pair, so "ba" becomes byte
// 0xba; on failure the digest may be partly written.
bool ParseSha256(std::string_view text, std::array<uint8_t, 32>* digest) {
  if (text.size() != 64) return false;
  for (size_t i = 0; i < 32; ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*digest)[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

bool ParseSize(std::string_view text, uint64_t* size) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *size);
  // from_chars on an unsigned type accepts no sign, so "-3" fails, and the whole value must be
  // consumed; 99999999999999 fits in 64 bits but is above kUpgradePackageMaxBytes, and 0 is
  // refused.
  return error == std::errc() && end == text.data() + text.size() && *size > 0 && *size <= kUpgradePackageMaxBytes;
}

}  // namespace

bool ParseUpgradeManifest(std::string_view text, UpgradeManifest* manifest, std::string* reason) {
  if (text.size() > kUpgradeManifestMaxBytes) {
    *reason = "manifest too long";
    return false;
  }
  // Filled locally and moved out only at the end, so the caller's manifest stays as it was on any
  // failure.
  UpgradeManifest parsed;
  enum Field { kFormat, kVersion, kPackage, kSize, kHash, kFieldCount };
  bool seen[kFieldCount] = {};
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The final line needs no newline; npos leaves nothing more to read.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = Trim(line);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    // Even a line that would be skipped as unknown must hold a colon.
    if (colon == std::string_view::npos) {
      *reason = "line without a name";
      return false;
    }
    // Split at the first colon, so a value may itself contain colons.
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    Field field;
    bool valid;
    if (name == "Korvo-Upgrade") {
      field = kFormat;
      valid = value == "1";
    } else if (name == "Version") {
      field = kVersion;
      valid = ParseVersionText(value, &parsed.version);
    } else if (name == "Package") {
      field = kPackage;
      valid = IsPlainPackageName(value);
      parsed.package = std::string(value);
    } else if (name == "Size") {
      field = kSize;
      valid = ParseSize(value, &parsed.size);
    } else if (name == "SHA256") {
      field = kHash;
      valid = ParseSha256(value, &parsed.sha256);
    } else {
      continue;  // later formats may add lines
    }
    // A repeat is refused even when both values are valid and equal.
    if (!valid || seen[field]) {
      *reason = std::string(valid ? "repeated line: " : "bad value: ") + std::string(name);
      return false;
    }
    seen[field] = true;
  }
  // All five fields are required, in any order.
  for (bool present : seen) {
    if (!present) {
      *reason = "a line is missing";
      return false;
    }
  }
  *manifest = std::move(parsed);
  return true;
}

bool DecodeUpgradeKey(std::string_view base64, std::array<uint8_t, 32>* key) {
  base64 = Trim(base64);
  if (base64.size() != 44) return false;
  unsigned char decoded[33] = {};
  const int length = EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(base64.data()), 44);
  // 44 characters decode to 33 bytes, the last of them the padding's zero.
  if (length != 33 || base64[43] != '=' || base64[42] == '=') return false;
  // The check above allows exactly one '=' pad; EVP_DecodeBlock returns -1 for any character
  // outside base64, so "!!" fails too.
  std::copy(decoded, decoded + 32, key->begin());
  return true;
}

bool VerifyUpgradeSignature(const std::array<uint8_t, 32>& key, std::string_view data, std::string_view signature) {
  // Ed25519 signatures are always 64 bytes, so anything else is refused before OpenSSL is called.
  if (signature.size() != 64) return false;
  EVP_PKEY* publicKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  if (publicKey == nullptr) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool valid = false;
  // Ed25519 takes no separate digest, hence the null digest and the one-shot EVP_DigestVerify over
  // the whole data.
  if (context != nullptr && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, publicKey) == 1) {
    valid = EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  }
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(publicKey);
  return valid;
}

bool IsPlainPackageName(std::string_view name) {
  // The leading-dot rule refuses ".", ".." and hidden names; the character set has no slash or
  // space, so "../x", "/usr/bin/x" and "a b" fail.
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '+' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// Keeps the OpenSSL context behind the header's opaque State.
struct Sha256Hasher::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(state_->context); }

void Sha256Hasher::Add(const void* data, size_t size) { EVP_DigestUpdate(state_->context, data, size); }

// Writes the 32 digest bytes into a zeroed array; the length OpenSSL reports is not used.
std::array<uint8_t, 32> Sha256Hasher::Finish() {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  return digest;
}
