#pragma once
// When the program offers an upgrade, what a refusal stores, and what the
// download's result means to the user. No toolkit here: the upgrade window
// and the tests share these rules.

#include <cstdint>
#include <string>
#include <string_view>

// A version word: major << 24 | minor << 16 | build.
constexpr uint32_t VersionWord(uint32_t major, uint32_t minor, uint32_t build) {
  return (major << 24) | ((minor & 0xFF) << 16) | (build & 0xFFFF);
}
// "2.1.40"; false for anything else (each part a decimal number in range).
bool ParseVersionText(std::string_view text, uint32_t* word);
std::string VersionText(uint32_t word);

// The value LastVersion takes when the user declines an offer. Unchecked
// "don't remind me": 0, so the offer comes back next time. Checked: the
// newest version; checked again after an earlier refusal: the rest of that
// minor release (or of the major release when the minor changed) is
// silenced too.
uint32_t LastVersionAfterRefusal(uint32_t stored, uint32_t own, uint32_t newest, bool dontRemind);

// Whether the announced version is offered at all (the server's newer-
// version notice): only versions beyond what the user silenced.
inline bool ShouldOfferUpgrade(uint32_t newest, uint32_t own, uint32_t lastVersion) {
  return newest > own && newest > lastVersion;
}

// The download's results. The negative values are those the user sees a
// message for; kUpgradeNotVerified is ours: the package or its manifest
// failed the signature or checksum, so nothing was kept.
enum UpgradeResult : int {
  kUpgradeDone = 0,
  kUpgradeFileError = -1,
  kUpgradeHostUnknown = -2,
  kUpgradeConnectFailed = -3,
  kUpgradeNoBody = -4,
  kUpgradeAborted = -5,
  kUpgradeNotFound = -6,
  kUpgradeNotVerified = -7,
};

// The string-table entry shown for a failed download.
int UpgradeResultStringId(int result);

// Progress of a download as a percentage, 0 when the size is unknown.
// 64-bit throughout: packages beyond 42 MB do not wrap, and a zero size
// divides nothing.
int UpgradePercent(uint64_t received, uint64_t total);
