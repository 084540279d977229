/*
 * Parses and prints dotted version texts as packed version words, works out what a declined
 * upgrade offer stores, maps download results to string-table entries, and turns byte counts into
 * a percentage. The functions share no state and can be called in any order.
 */
#include "app/shell/upgrade_offer.h"

#include <charconv>

#include "skin/string_table.h"

// Each part must be an unsigned decimal within its field's limit, and nothing may follow the third
// part. For example, "2.1.40" gives the parts {2, 1, 40}, while "2.1.40 " fails on its trailing
// space.
bool ParseVersionText(std::string_view text, uint32_t* word) {
  uint32_t parts[3] = {};
  const uint32_t limits[3] = {0xFF, 0xFF, 0xFFFF};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return false;
      ++at;
    }
    const auto [next, error] = std::from_chars(at, end, parts[i]);
    if (error != std::errc() || next == at || parts[i] > limits[i]) return false;
    at = next;
  }
  if (at != end) return false;
  *word = VersionWord(parts[0], parts[1], parts[2]);
  return true;
}

std::string VersionText(uint32_t word) {
  return std::to_string(word >> 24) + "." + std::to_string((word >> 16) & 0xFF) + "." + std::to_string(word & 0xFFFF);
}

uint32_t LastVersionAfterRefusal(uint32_t stored, uint32_t own, uint32_t newest, bool dontRemind) {
  if (!dontRemind) return 0;
  // A stored word no higher than the running version means no earlier refusal beyond it, so only
  // the announced version is silenced.
  if (stored <= own) return newest;
  const bool minorChanged = ((newest >> 16) & 0xFF) != ((stored >> 16) & 0xFF);
  // Stored 2.2.5 with newest 2.2.9 keeps the minor, so the result is 2.2.65535. With newest 2.3.1
  // the minor changed, so the result is 2.255.65535.
  return newest | (minorChanged ? 0x00FFFFFFu : 0x0000FFFFu);
}

int UpgradeResultStringId(int result) {
  switch (result) {
    case kUpgradeAborted:
      return STR_UPGRADEABORTED;
    case kUpgradeHostUnknown:
    case kUpgradeConnectFailed:
      return STR_ERRORCONNECTINGFORUPGRADE;
    case kUpgradeNotFound:
      return STR_ERRORFILENOTFOUNDFORUPGRADE;
    default:
      return STR_ERRORFORUPGRADE;
  }
}

int UpgradePercent(uint64_t received, uint64_t total) {
  if (total == 0) return 0;
  if (received >= total) return 100;
  return static_cast<int>(received * 100 / total);
}
