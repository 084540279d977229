// The jitter buffer over whole calls on a simulated clock: a peer sends a
// 40 ms packet every 40 ms, the network delays each by a chosen amount, the
// media pump plays a 10 ms block every 10 ms (with a little scheduling
// noise), and the local user talks in spurts so that the slot's capture
// position - and with it what the receive ring still holds of played audio -
// keeps changing. Each stored packet's playout delay (from being sent to
// being heard) is measured from where it lands in the ring.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "audio/audio_stream.h"

namespace {

constexpr int kALaw = 1;
constexpr int kPacketMs = 40;
constexpr int kPacketSamples = kPacketMs * kStreamRate / 1000;

class DiscardingSender : public PacketSender {
 public:
  void SendAudioPacket(uint32_t, const uint8_t*, int) override {}
};

struct CallRun {
  std::vector<double> delayMs;     // per stored packet, by arrival
  std::vector<int> delayAtMs;      // when each was measured
  std::vector<int> depthAtArrival;  // unplayed samples seen by each arrival
  std::vector<int> depthAtMs;
  std::vector<int> jitterAtArrival;  // the measured jitter each arrival saw, in samples
  int underrunsAfter = 0;  // blocks that found less than a block to play, after settleMs
};

struct CallPlan {
  int seconds = 20;
  int settleMs = 2000;
  // Network delay of packet k in milliseconds.
  std::function<int(int k)> networkDelay;
  // Whether the peer's packet k carries speech (quiet packets may be cut).
  std::function<bool(int k)> peerTalks;
  int pumpNoiseMs = 2;
  uint32_t seed = 1;
};

// Runs one simulated call; event times are in milliseconds.
CallRun SimulateCall(const CallPlan& plan) {
  std::mt19937 random(plan.seed);
  AudioStream stream;
  std::unique_ptr<SlotAudio> audio = MakeSlotAudio(kALaw, 2);
  StreamSlot slot;
  slot.audio = audio.get();
  slot.callId = 7;
  slot.sends = true;
  stream.CaptureOpened(&slot, 1);
  DiscardingSender sender;

  struct Event {
    int at;
    int order;  // breaks ties at random: arrivals and blocks race
    int packet;  // -1 for a pump block
  };
  std::vector<Event> events;
  const int totalMs = plan.seconds * 1000;
  std::uniform_int_distribution<int> pumpNoise(0, plan.pumpNoiseMs);
  std::uniform_int_distribution<int> tie(0, 1000);
  for (int block = 0; block * 10 < totalMs; ++block) events.push_back({block * 10 + pumpNoise(random), tie(random), -1});
  for (int k = 0; k * kPacketMs < totalMs; ++k) events.push_back({k * kPacketMs + plan.networkDelay(k), tie(random), k});
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });

  CallRun run;
  int16_t block[kBlockSamples];
  std::vector<int16_t> loud(kPacketSamples, 6000);
  std::vector<int16_t> quiet(kPacketSamples, 0);
  std::fill(std::begin(block), std::end(block), int16_t{3000});
  bool started = false;
  int blocksPlayed = 0;
  for (const Event& e : events) {
    if (e.packet < 0) {
      SampleRing& ring = audio->receiveRing;
      const int32_t unplayed = static_cast<int32_t>(ring.end() - stream.playoutPos());
      if (started && e.at >= plan.settleMs && unplayed < kBlockSamples) ++run.underrunsAfter;
      // The local user talks 1.5 s, then keeps quiet 1 s.
      const bool localQuiet = (blocksPlayed % 250) >= 150;
      stream.ProcessBlock(block, localQuiet, static_cast<uint32_t>(e.at), &slot, 1, sender, nullptr);
      ++blocksPlayed;
      continue;
    }
    started = true;
    const int k = e.packet;
    UpdateAudioStats(audio->stats, static_cast<uint16_t>(k), 7 + 320, static_cast<uint32_t>(e.at));
    const uint32_t endBefore = audio->receiveRing.end();
    run.depthAtArrival.push_back(static_cast<int32_t>(endBefore - audio->playoutPos));
    run.depthAtMs.push_back(e.at);
    run.jitterAtArrival.push_back(static_cast<int>(audio->stats.jitter) * (kStreamRate / 1000));
    const bool talks = plan.peerTalks(k);
    const ReceiveResult result = StorePacket(*audio, (talks ? loud : quiet).data(), kPacketSamples,
                                             static_cast<uint32_t>(e.at));
    if (result != ReceiveResult::kStored && result != ReceiveResult::kCushioned) continue;
    // The packet's first sample is heard when the playout (a block every
    // 10 ms from stream time 0 at 0 ms) reaches it.
    const uint32_t first = audio->receiveRing.end() - static_cast<uint32_t>(kPacketSamples);
    const double heardAt = static_cast<double>(first) * 1000.0 / kStreamRate;
    run.delayMs.push_back(heardAt - k * kPacketMs);
    run.delayAtMs.push_back(e.at);
  }
  return run;
}

struct Spread {
  double low = 1e9;
  double high = -1e9;
  int changes = 0;  // steps of more than 5 ms between successive packets
};

Spread DelaySpread(const CallRun& run, int fromMs, int untilMs = 1 << 30) {
  Spread s;
  double previous = 0;
  bool any = false;
  for (size_t i = 0; i < run.delayMs.size(); ++i) {
    if (run.delayAtMs[i] < fromMs || run.delayAtMs[i] >= untilMs) continue;
    const double d = run.delayMs[i];
    if (any && std::abs(d - previous) > 5.0) ++s.changes;
    s.low = std::min(s.low, d);
    s.high = std::max(s.high, d);
    previous = d;
    any = true;
  }
  return s;
}

bool TalksInSpurts(int k) { return (k % 60) < 35; }  // 1.4 s of speech, 1 s quiet

// The delay used to flip by exactly one packet: the cushion rule looked at
// the ring's fill, which also counts played samples the slot's capture
// position still holds (zero to three blocks, changing as the local user
// talks and pauses), topped up a whole packet whenever that fill was at most
// one packet and dropped a whole quiet packet above two. A block of arrival
// jitter was enough to cross both limits again and again.
TEST(PlayoutDelay, SteadyOverACleanCallWhateverTheLocalUserDoes) {
  struct Case {
    const char* name;
    int networkJitterMs;
    int pumpNoiseMs;
    double maxSpreadMs;
  };
  const Case cases[] = {
      {"clean network, pump on time", 0, 0, 5},
      {"clean network, pump woken a little late", 0, 3, 5},
      {"a few ms of network jitter", 4, 2, 5},
      {"pump polling on a 10 ms beat", 0, 9, 5},
      {"pump polling and network jitter", 4, 9, 5},
      // Both sides' pumps polling (the peer's sends then jitter by up to a
      // block too): the old rule flipped by a packet (40 ms) here; what is
      // left is at most one playout block, in quiet passages.
      {"both pumps polling on a 10 ms beat", 10, 9, 10},
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
      std::mt19937 random(seed * 77);
      std::uniform_int_distribution<int> jitter(0, c.networkJitterMs);
      std::vector<int> delays(1000);
      for (int& d : delays) d = 20 + jitter(random);
      CallPlan plan;
      plan.networkDelay = [&](int k) { return delays[static_cast<size_t>(k) % delays.size()]; };
      plan.peerTalks = TalksInSpurts;
      plan.pumpNoiseMs = c.pumpNoiseMs;
      plan.seed = seed;
      const CallRun run = SimulateCall(plan);
      const Spread s = DelaySpread(run, plan.settleMs);
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      EXPECT_LE(s.high - s.low, c.maxSpreadMs) << "playout delay " << s.low << " to " << s.high << " ms";
      if (c.maxSpreadMs <= 5) {
        EXPECT_EQ(s.changes, 0);
      }
      EXPECT_EQ(run.underrunsAfter, 0);
      // One packet of cushion plus what the network and a block add.
      EXPECT_LE(s.high, 20 + c.networkJitterMs + kPacketMs + 10 + 10 + 5.0);
    }
  }
}

TEST(PlayoutDelay, JitteredArrivalsCauseNoUnderrun) {
  for (uint32_t seed : {4u, 5u, 6u}) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> jitter(0, 30);
    std::vector<int> delays(1000);
    for (int& d : delays) d = 20 + jitter(random);
    CallPlan plan;
    plan.networkDelay = [&](int k) { return delays[static_cast<size_t>(k) % delays.size()]; };
    plan.peerTalks = TalksInSpurts;
    plan.seed = seed;
    const CallRun run = SimulateCall(plan);
    EXPECT_EQ(run.underrunsAfter, 0) << "seed " << seed;
  }
}

TEST(PlayoutDelay, DepthReturnsToOnePacketAfterABurstOfLatePackets) {
  // Packets 200 to 209 are held up and arrive together with packet 210;
  // the measured jitter then needs a few seconds to settle again.
  CallPlan plan;
  plan.seconds = 30;
  plan.networkDelay = [](int k) { return k >= 200 && k < 210 ? 20 + (210 - k) * kPacketMs : 20; };
  plan.peerTalks = TalksInSpurts;
  plan.settleMs = 210 * kPacketMs + 20 + 500;  // underruns while held up are unavoidable
  const CallRun run = SimulateCall(plan);

  EXPECT_EQ(run.underrunsAfter, 0);
  for (size_t i = 0; i < run.depthAtArrival.size(); ++i) {
    if (run.depthAtMs[i] < plan.settleMs) continue;
    ASSERT_GE(run.depthAtArrival[i], kPacketSamples) << "at " << run.depthAtMs[i] << " ms";
  }
  // At the end of the call the depth is back to one packet (and a block).
  const Spread before = DelaySpread(run, 2000, 200 * kPacketMs);
  const Spread end = DelaySpread(run, 25000);
  EXPECT_LE(end.high - end.low, 5.0);
  EXPECT_LE(end.high, before.high + 5.0) << "the burst's delay was given back";
  int deepest = 0;
  for (size_t i = 0; i < run.depthAtArrival.size(); ++i) {
    if (run.depthAtMs[i] >= 25000) deepest = std::max(deepest, run.depthAtArrival[i]);
  }
  EXPECT_LE(deepest, kPacketSamples + kBlockSamples) << "one packet and one playout block at most";
}

}  // namespace
