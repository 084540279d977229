#pragma once
// Single-block AES-128 (no chaining, no padding) as the server session's
// challenges and the stored authentication value use it.

#include <cstdint>

constexpr int kAesBlock = 16;

bool AesEncryptBlock(const uint8_t key[kAesBlock], const uint8_t in[kAesBlock], uint8_t out[kAesBlock]);
bool AesDecryptBlock(const uint8_t key[kAesBlock], const uint8_t in[kAesBlock], uint8_t out[kAesBlock]);

// The password's characters repeated from the start until 16 bytes are
// filled. An empty password gives 16 zero bytes.
void PasswordKey(const char* password, uint8_t key[kAesBlock]);

// What the settings keep (Authdata) is never the session key itself: it is
// the key decrypted under a local key, and encrypting it again gives the key.
//   sessionKey = E(passwordKey, serverAuth)
//   authdata   = D(localKey, sessionKey)
bool ComputeAuthdata(const uint8_t serverAuth[kAesBlock], const uint8_t passwordKey[kAesBlock],
                     const uint8_t localKey[kAesBlock], uint8_t authdata[kAesBlock]);
bool SessionKeyFromAuthdata(const uint8_t authdata[kAesBlock], const uint8_t localKey[kAesBlock],
                            uint8_t sessionKey[kAesBlock]);
