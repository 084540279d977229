/*
 * Picks the own codec mask and the send codec from bit masks over codec indices, asking the coder
 * probe what works here.
 */
#include "audio/codec_choice.h"

#include "audio/codec_coder.h"
#include "audio/codec_table.h"

namespace {

// Indices outside 0 to 31 count as absent instead of shifting by 32 or more.
bool InMask(uint32_t mask, int index) { return index >= 0 && index < 32 && ((mask >> index) & 1u) != 0; }

int Lowest(uint32_t mask) {
  for (int i = 0; i < 32; ++i) {
    if (InMask(mask, i)) return i;
  }
  return -1;
}

}  // namespace

uint32_t OwnCodecMask(uint32_t maxKbps) {
  uint32_t mask = maxKbps < kLowRateBelowKbps ? kLowRateOwnCodecMask : kInitialOwnCodecMask;
  for (int i = 0; i < kCodecCount; ++i) {
    if (InMask(mask, i) && !CodecUsable(i)) mask &= ~(1u << i);
  }
  return mask;
}

int UsablePreferredCodec(int codec) {
  // Wraps negatives too: -26 gives (-26 + 32) % 32 = 6.
  const int kept = ((codec % 32) + 32) % 32;
  return CodecUsable(kept) ? kept : 0;
}

int ChooseCodec(const CodecOffer* offer, uint32_t ownMask, int ownPreferred, bool (*usable)(int index)) {
  if (offer == nullptr) {
    if (InMask(ownMask, ownPreferred)) return ownPreferred;
    const int lowest = Lowest(ownMask);
    return lowest < 0 ? 0 : lowest;
  }
  if (usable == nullptr) usable = CodecUsable;
  if (InMask(ownMask, offer->preferred) && usable(offer->preferred)) return offer->preferred;
  // With no peer mask only the flag decides: bit 0 set gives codec 0, else there is no common
  // codec.
  if (offer->mask == 0) return (offer->flags & 1u) ? 0 : -1;
  const uint32_t both = ownMask & offer->mask;
  if (InMask(both, ownPreferred)) return ownPreferred;
  return Lowest(both);
}

std::vector<CodecListEntry> CodecListEntries() {
  std::vector<CodecListEntry> entries;
  for (int i = 0; i < kCodecCount; ++i) {
    std::string name;
    if (CodecAvailable(i, &name) != 1) continue;
    if (name.find("723") != std::string::npos || name.find("729") != std::string::npos) continue;
    entries.push_back({name, i});
  }
  return entries;
}
