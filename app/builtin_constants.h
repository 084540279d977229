#pragma once
// Fixed values of the program, kept together because stored settings depend
// on them: changing the scrambler or hash constants makes the scrambled values
// and password hashes of existing installations unreadable.

#include <cstdint>

// Scrambled texts (server list, account value): key text of six printable
// characters and the base value of the generator's seed.
inline constexpr char kScramblerKeyText[] = "k0rV!x";
inline constexpr uint32_t kScramblerSeedBase = 0x5D2B8E17u;

// Password hash h = h * M - c * F (mod 2^32) over account and password.
inline constexpr uint32_t kPasswordHashMultiplier = 0x9E3779B1u;  // M
inline constexpr uint32_t kPasswordHashCharFactor = 0x85EBCA77u;  // F

// Server list used until the server sends one: two servers separated by ";".
// The reference service listens on the loopback address by default, so the
// built-in list points there; an installation for a real service sets
// `Server` (plain text, replaces the list) or ships its own build.
inline constexpr char kBuiltinServers[] = "localhost:11675;localhost:11676";

// Name of the scrambled account value in the root key.
inline constexpr char kAccountValueName[] = "Account";

// Root key name and its override file in the program folder.
inline constexpr char kDefaultRootName[] = "Korvo";
inline constexpr char kIniFileName[] = "Korvo.ini";
inline constexpr char kIniSection[] = "Korvo";
inline constexpr char kIniRootKey[] = "RegistryKey";

// The local key under which the stored authentication value (Authdata) is
// kept. A setting of the same name (AuthdataKey, 16 bytes) replaces it, so an
// installation can choose its own; this is its default.
inline constexpr uint8_t kAuthdataKeyDefault[16] = {0x4B, 0x6F, 0x72, 0x76, 0x6F, 0x2D, 0x61, 0x75,
                                                    0x74, 0x68, 0x2D, 0x6B, 0x65, 0x79, 0x21, 0x07};
