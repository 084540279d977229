/*
 * Runs AES-128 in ECB mode over exactly one 16-byte block through OpenSSL's EVP interface. Crypt
 * serves both directions. ComputeAuthdata encrypts and then decrypts, and SessionKeyFromAuthdata
 * undoes that decryption by encrypting with the same local key.
 */
#include "engine/aes_block.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

bool Crypt(bool encrypt, const uint8_t* key, const uint8_t* in, uint8_t* out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int produced = 0;
  // With padding off and no final step, one block in must give exactly 16 bytes out; any other
  // length counts as failure.
  const bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_CipherUpdate(ctx, out, &produced, in, kAesBlock) == 1 && produced == kAesBlock;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

bool AesEncryptBlock(const uint8_t key[kAesBlock], const uint8_t in[kAesBlock], uint8_t out[kAesBlock]) {
  return Crypt(true, key, in, out);
}

bool AesDecryptBlock(const uint8_t key[kAesBlock], const uint8_t in[kAesBlock], uint8_t out[kAesBlock]) {
  return Crypt(false, key, in, out);
}

void PasswordKey(const char* password, uint8_t key[kAesBlock]) {
  std::memset(key, 0, kAesBlock);
  const size_t n = password ? std::strlen(password) : 0;
  if (n == 0) return;
  // For "abc" (n = 3) the key is "abcabcabcabcabca", since index 15 % 3 = 0.
  for (int i = 0; i < kAesBlock; ++i) key[i] = static_cast<uint8_t>(password[static_cast<size_t>(i) % n]);
}

bool ComputeAuthdata(const uint8_t serverAuth[kAesBlock], const uint8_t passwordKey[kAesBlock],
                     const uint8_t localKey[kAesBlock], uint8_t authdata[kAesBlock]) {
  uint8_t sessionKey[kAesBlock];
  return AesEncryptBlock(passwordKey, serverAuth, sessionKey) && AesDecryptBlock(localKey, sessionKey, authdata);
}

bool SessionKeyFromAuthdata(const uint8_t authdata[kAesBlock], const uint8_t localKey[kAesBlock],
                            uint8_t sessionKey[kAesBlock]) {
  return AesEncryptBlock(localKey, authdata, sessionKey);
}
