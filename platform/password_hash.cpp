/*
 * Makes and checks the text form of PBKDF2-HMAC-SHA-256 password hashes. HashPassword draws a
 * random salt, derives 32 bytes and writes scheme, round count, salt and hash joined by '$', with
 * both byte strings in hex. VerifyPasswordHash parses the stored text with ParseHash, derives
 * again with the stored salt and round count and compares in constant time. IsPasswordHash runs
 * only the parse.
 */
#include "platform/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <vector>

namespace {

// Lower-case, high nibble first: the byte 0xAF becomes "af".
std::string Hex(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Either case is accepted and the length must be even and non-zero: "0aFF" gives {0x0A, 0xFF}; on
// failure out may hold a partial result.
bool FromHex(std::string_view hex, std::vector<uint8_t>* out) {
  if (hex.empty() || hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

struct ParsedHash {
  uint32_t iterations = 0;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> hash;
};

// Splits "scheme$iterations$salt$hash"; false for anything else.
bool ParseHash(std::string_view stored, ParsedHash* out) {
  // Only the first three '$' split; the rest goes whole into parts[3], so "…hash$00" keeps a '$'
  // in the hash text and fails hex decoding.
  std::string_view parts[4];
  for (int i = 0; i < 3; ++i) {
    const size_t dollar = stored.find('$');
    if (dollar == std::string_view::npos) return false;
    parts[i] = stored.substr(0, dollar);
    stored.remove_prefix(dollar + 1);
  }
  parts[3] = stored;
  if (parts[0] != kPasswordHashScheme) return false;
  const char* end = parts[1].data() + parts[1].size();
  // from_chars takes no sign or spaces, so "1e3" stops at 'e' and fails the end check, and a count
  // beyond 32 bits reports an error.
  auto [next, error] = std::from_chars(parts[1].data(), end, out->iterations);
  if (error != std::errc() || next != end) return false;
  if (out->iterations == 0 || out->iterations > kPasswordHashMaxIterations) return false;
  if (!FromHex(parts[2], &out->salt) || !FromHex(parts[3], &out->hash)) return false;
  // Any salt of eight bytes or more is accepted, but the hash must be exactly 32 bytes, which
  // makes the fixed-length comparison in VerifyPasswordHash stay within the vector.
  return out->salt.size() >= 8 && out->hash.size() == kPasswordHashBytes;
}

bool Derive(std::string_view password, const std::vector<uint8_t>& salt, uint32_t iterations, uint8_t* out) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                           static_cast<int>(kPasswordHashBytes), out) == 1;
}

}  // namespace

std::string HashPassword(std::string_view password, uint32_t iterations) {
  // The bounds match ParseHash, so every text written here parses back.
  if (iterations == 0 || iterations > kPasswordHashMaxIterations) return {};
  std::vector<uint8_t> salt(kPasswordSaltBytes);
  // Without random bytes the result is empty, and IsPasswordHash rejects an empty text.
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return {};
  uint8_t hash[kPasswordHashBytes];
  if (!Derive(password, salt, iterations, hash)) return {};
  return std::string(kPasswordHashScheme) + "$" + std::to_string(iterations) + "$" + Hex(salt.data(), salt.size()) +
         "$" + Hex(hash, sizeof hash);
}

bool VerifyPasswordHash(std::string_view stored, std::string_view password) {
  ParsedHash parsed;
  if (!ParseHash(stored, &parsed)) return false;
  uint8_t hash[kPasswordHashBytes];
  if (!Derive(password, parsed.salt, parsed.iterations, hash)) return false;
  // CRYPTO_memcmp examines all 32 bytes whatever the first difference.
  return CRYPTO_memcmp(hash, parsed.hash.data(), kPasswordHashBytes) == 0;
}

bool IsPasswordHash(std::string_view stored) {
  ParsedHash parsed;
  return ParseHash(stored, &parsed);
}
