#pragma once
// Which codecs this side offers, which one a call sends with, and the list
// the preferences page shows.

#include <cstdint>
#include <string>
#include <vector>

// Bit i = codec i offered.
constexpr uint32_t kInitialOwnCodecMask = 0x0DFB;  // 0, 1, 3 to 8, 10, 11
constexpr uint32_t kLowRateOwnCodecMask = 0x01FB;  // without the 64 kbps G.711 pair
constexpr uint32_t kLowRateBelowKbps = 200;

// The own mask for a rate limit: the low-rate set below 200 kbps, else the
// full set; then without every codec the probe finds unusable.
uint32_t OwnCodecMask(uint32_t maxKbps);

// The preferred codec kept modulo 32, or 0 when that codec is not usable.
int UsablePreferredCodec(int codec);

// The peer's bearer element as parsed: codecA, codecB and codecMask.
struct CodecOffer {
  int preferred = 0;   // codecA
  uint32_t flags = 0;  // codecB; bit 0: the peer takes codec 0
  uint32_t mask = 0;   // codecMask; 0 from a peer that sends none
};

// The codec this side sends with, or -1 when there is none in common. offer
// is null when this side calls. usable answers for the offer's own
// preference; tests put their own in place of the probe.
int ChooseCodec(const CodecOffer* offer, uint32_t ownMask, int ownPreferred, bool (*usable)(int index) = nullptr);

struct CodecListEntry {
  std::string name;
  int index;
};

// For the preferences page: every usable codec whose name names neither
// G.723 nor G.729, in index order.
std::vector<CodecListEntry> CodecListEntries();
