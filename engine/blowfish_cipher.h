#pragma once
// Blowfish in ECB mode as the directory's request protocol uses it: each
// 8-byte block is two big-endian 32-bit words run through the standard
// 16 rounds. ECB without integrity is what the directory service speaks;
// callers must treat everything they decipher as hostile.
//
// OpenSSL 3 keeps Blowfish in its legacy provider, which is not loaded by
// default; the cipher loads it into a library context of its own, so the
// rest of the program keeps OpenSSL's default setup.

#include <cstddef>
#include <cstdint>

constexpr size_t kBlowfishBlock = 8;
constexpr size_t kMinBlowfishKey = 4;
constexpr size_t kMaxBlowfishKey = 56;

class BlowfishCipher {
 public:
  // The key schedule is built here, once; a key outside 4..56 bytes (or a
  // missing legacy provider) leaves the cipher unusable (ok() is false).
  BlowfishCipher(const uint8_t* key, size_t keyLength);
  ~BlowfishCipher();
  BlowfishCipher(const BlowfishCipher&) = delete;
  BlowfishCipher& operator=(const BlowfishCipher&) = delete;

  bool ok() const { return encrypt_ != nullptr && decrypt_ != nullptr; }
  // In place; length must be a multiple of 8. False when the cipher is not
  // usable or OpenSSL fails; the bytes are then not to be used.
  bool Encipher(uint8_t* data, size_t length);
  bool Decipher(uint8_t* data, size_t length);

 private:
  bool Run(void* context, uint8_t* data, size_t length);

  void* encrypt_ = nullptr;  // EVP_CIPHER_CTX
  void* decrypt_ = nullptr;
};
