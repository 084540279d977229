#include "engine/blowfish_cipher.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>
#include <algorithm>

namespace {

// The legacy provider (Blowfish) and the default one, in a library context
// that lives as long as the process.
const EVP_CIPHER* BlowfishEcb() {
  static const EVP_CIPHER* cipher = [] {
    OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
    if (library == nullptr) return static_cast<EVP_CIPHER*>(nullptr);
    if (OSSL_PROVIDER_load(library, "legacy") == nullptr || OSSL_PROVIDER_load(library, "default") == nullptr) {
      return static_cast<EVP_CIPHER*>(nullptr);
    }
    return EVP_CIPHER_fetch(library, "BF-ECB", nullptr);
  }();
  return cipher;
}

EVP_CIPHER_CTX* MakeContext(const uint8_t* key, size_t keyLength, bool encrypt) {
  const EVP_CIPHER* cipher = BlowfishEcb();
  if (cipher == nullptr || key == nullptr || keyLength < kMinBlowfishKey || keyLength > kMaxBlowfishKey) {
    return nullptr;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return nullptr;
  // The key length must be set between choosing the cipher and giving the key.
  const bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(keyLength)) == 1 &&
                  EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
  if (!ok) {
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

}  // namespace

BlowfishCipher::BlowfishCipher(const uint8_t* key, size_t keyLength)
    : encrypt_(MakeContext(key, keyLength, true)), decrypt_(MakeContext(key, keyLength, false)) {}

BlowfishCipher::~BlowfishCipher() {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(encrypt_));
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(decrypt_));
}

bool BlowfishCipher::Encipher(uint8_t* data, size_t length) { return Run(encrypt_, data, length); }

bool BlowfishCipher::Decipher(uint8_t* data, size_t length) { return Run(decrypt_, data, length); }

// ECB has no state between blocks, so one context serves any number of calls.
bool BlowfishCipher::Run(void* context, uint8_t* data, size_t length) {
  if (context == nullptr || length % kBlowfishBlock != 0) return false;
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(context);
  // EVP counts in int; large bodies go through in slices.
  constexpr size_t kSlice = (INT_MAX / 2) / kBlowfishBlock * kBlowfishBlock;
  for (size_t done = 0; done < length;) {
    const size_t n = std::min(kSlice, length - done);
    int produced = 0;
    if (EVP_CipherUpdate(ctx, data + done, &produced, data + done, static_cast<int>(n)) != 1 ||
        produced != static_cast<int>(n)) {
      return false;
    }
    done += n;
  }
  return true;
}
