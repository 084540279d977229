/*
 * Owns one freshly generated key for the object's lifetime, and copying is deleted so that the key
 * is freed exactly once. The public half comes out as 32 raw bytes or as base64 text. Sign
 * produces a 64-byte signature over the whole data in a single call.
 */
#pragma once
// A release signing key for tests: a fresh Ed25519 key that signs manifests
// and gives its public half raw or as the UpgradeKey setting's base64.

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TestUpgradeSigner {
 public:
  TestUpgradeSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
  ~TestUpgradeSigner() { EVP_PKEY_free(key_); }
  TestUpgradeSigner(const TestUpgradeSigner&) = delete;
  TestUpgradeSigner& operator=(const TestUpgradeSigner&) = delete;

  std::array<uint8_t, 32> PublicKey() const {
    std::array<uint8_t, 32> raw{};
    size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_, raw.data(), &size);
    return raw;
  }
  std::string PublicKeyBase64() const {
    const std::array<uint8_t, 32> raw = PublicKey();
    std::string text(45, '\0');
    // Base64 of 32 bytes is 44 characters, and EVP_EncodeBlock also writes a terminating null,
    // hence the 45. The resize to the returned length then drops that null.
    text.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), raw.data(), 32));
    return text;
  }
  std::string Sign(std::string_view data) const {
    std::string signature(64, '\0');
    size_t size = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, so the digest argument is null and the data is signed in
    // one EVP_DigestSign call.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(context);
    return signature;
  }

 private:
  EVP_PKEY* key_;
};
