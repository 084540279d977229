#pragma once
// Salted, slow password hashes (PBKDF2 with HMAC-SHA-256) in one text:
//   "pbkdf2-sha256$<iterations>$<salt, hex>$<hash, hex>"
// The text keeps its own iteration count, so older hashes stay readable
// when the count for new ones is raised.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kPasswordHashScheme[] = "pbkdf2-sha256";
inline constexpr uint32_t kPasswordHashIterations = 200000;
inline constexpr size_t kPasswordSaltBytes = 16;
inline constexpr size_t kPasswordHashBytes = 32;
// Stored texts ask for at most this many rounds: a damaged or hostile value
// must not keep the program busy for minutes.
inline constexpr uint32_t kPasswordHashMaxIterations = 10000000;

// A new hash of the password with a fresh random salt; empty when the
// system has no random bytes to give.
std::string HashPassword(std::string_view password, uint32_t iterations = kPasswordHashIterations);
// True when the stored text is a well-formed hash of this password. The
// comparison takes the same time wherever the first difference lies.
bool VerifyPasswordHash(std::string_view stored, std::string_view password);
// True when the text has the form HashPassword writes.
bool IsPasswordHash(std::string_view stored);
