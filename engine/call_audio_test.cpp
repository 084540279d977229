// Whole calls with sound: one engine's microphone is a WAV file with a tone,
// the other's loudspeaker writes a WAV file, and the audio crosses a relay
// that loses, repeats and delays packets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_capture.h"
#include "audio/audio_output.h"
#include "audio/audio_test_util.h"
#include "engine/audio_bridge.h"
#include "engine/text_services_test_util.h"
#include "engine/udp_relay_test_util.h"

namespace {

// A sanitizer slows the engines below real time beside another test
// program: there the packets and statistics are checked, what was heard
// only in optimised builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRealTimeAudio = false;
#else
constexpr bool kRealTimeAudio = true;
#endif

using text_test::TextClient;

constexpr double kToneHz = 1000;
constexpr int kToneSeconds = 4;

// Frequency of the strongest tone in the samples, from the zero crossings
// of its loudest stretch (the call's start and end are silence).
struct HeardTone {
  double rms = 0;
  double hz = 0;
};

HeardTone Analyse(const std::vector<int16_t>& samples, int rate) {
  HeardTone best;
  const size_t window = static_cast<size_t>(rate / 2);
  for (size_t start = 0; start + window <= samples.size(); start += window / 2) {
    const double rms = Rms(samples.data() + start, window);
    if (rms <= best.rms) continue;
    int crossings = 0;
    for (size_t i = start + 1; i < start + window; ++i) {
      crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    }
    best.rms = rms;
    best.hz = crossings / 2.0 / (static_cast<double>(window) / rate);
  }
  return best;
}

// Share of the loud 10 ms blocks whose energy lies mostly at the tone
// (Goertzel filter at kToneHz against the block's whole energy).
double ToneBlockShare(const std::vector<int16_t>& samples, int rate) {
  const size_t block = static_cast<size_t>(rate / 100);
  const double coefficient = 2 * std::cos(2 * M_PI * kToneHz / rate);
  int loud = 0, tone = 0;
  for (size_t start = 0; start + block <= samples.size(); start += block) {
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = start; i < start + block; ++i) {
      const double s0 = samples[i] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
      energy += static_cast<double>(samples[i]) * samples[i];
    }
    if (energy < block * 1000.0 * 1000.0) continue;  // quiet: the call's start or a gap
    const double atTone = (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2 / static_cast<double>(block);
    ++loud;
    tone += atTone > 0.5 * energy ? 1 : 0;
  }
  return loud == 0 ? 0 : static_cast<double>(tone) / loud;
}

bool IsAudioToCallee(bool toB, const std::vector<uint8_t>& bytes) { return toB && !bytes.empty() && bytes[0] <= 0x0b; }

struct AudioCall : ::testing::Test {
  TempDir dir;
  TextClient alice{"1000001"}, bob{"1000002"};

  void SetUp() override {
    ASSERT_TRUE(WriteWav(dir.File("tone.wav"), kStreamRate, Sine(kStreamRate * kToneSeconds, 8000, kToneHz, kStreamRate)));
    ASSERT_EQ(alice.phone.capture().SelectByName("file:" + dir.File("tone.wav")), 0);
    ASSERT_EQ(alice.phone.SelectPlayDevice(kNullDeviceName), 0);
    ASSERT_EQ(bob.phone.capture().SelectByName(kNullDeviceName), 0);
    ASSERT_EQ(bob.phone.SelectPlayDevice("file:" + dir.File("bob.wav")), 0);
    bob.phone.settings.autoanswer = 2;
    bob.phone.settings.cfnaWait = 0;
    alice.Open();
    bob.Open();
  }

  // Calls bob through the relay, lets the tone play and hangs up; returns
  // bob's statistics of the call.
  AudioStats Talk(LossyRelay& relay) {
    AudioStats stats;
    EXPECT_EQ(alice.phone.calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(relay.port()), "", BEARER_VOICE, "",
                                            0, 0),
              0);
    EXPECT_TRUE(alice.events.WaitFor(EV_CALLSTARTED, 1, 15000));
    EXPECT_TRUE(bob.events.WaitFor(EV_CALLSTARTED, 1, 5000));
    SleepMs(kToneSeconds * 1000);
    uint32_t callId = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(bob.phone.mediaLock());
      if (bob.phone.slotCount() == 1) callId = bob.phone.slot(0).callId;
    }
    EXPECT_EQ(bob.phone.audio().GetAudioStats(callId, &stats), 0);
    alice.phone.ReleaseCall(alice.phone.Calls()[0].callId, 0, BEARER_ALL);
    EXPECT_TRUE(bob.events.WaitFor(EV_CALLENDED, 1, 5000));
    heard_ = HeardSoFar();
    return stats;
  }

  // What bob's call output wrote. Closed (which finishes the file) and read
  // under the media lock: a block the media pump still plays would open the
  // output anew, and a new opening empties the file.
  std::vector<int16_t> HeardSoFar() {
    std::lock_guard<std::recursive_mutex> lock(bob.phone.mediaLock());
    bob.phone.callOutput().Stop();
    return ReadWavSamples(dir.File("bob-call.wav"));
  }
  const std::vector<int16_t>& Heard() const { return heard_; }

  std::vector<int16_t> heard_;
};

TEST_F(AudioCall, ToneArrivesOverACleanPath) {
  LossyRelay relay(bob.phone.port(), 1);
  const AudioStats stats = Talk(relay);
  const std::vector<int16_t> heard = Heard();
  if (kRealTimeAudio) {
    ASSERT_GT(heard.size(), static_cast<size_t>(kStreamRate));
    const HeardTone tone = Analyse(heard, kStreamRate);
    EXPECT_NEAR(tone.hz, kToneHz, 5);
    // The sent tone's RMS is 8000 / sqrt(2); a codec keeps it within about 1 dB.
    EXPECT_NEAR(20 * std::log10(tone.rms / (8000 / std::sqrt(2.0))), 0, 1.5);
  }
  EXPECT_GT(stats.received, 50u);
  EXPECT_EQ(stats.lost, 0u);
  EXPECT_EQ(stats.duplicated, 0u);
  EXPECT_EQ(stats.outOfOrder, 0u);
}

TEST_F(AudioCall, StatisticsMatchWhatTheRelayDidAndTheToneSurvives) {
  LossyRelay::Faults faults;
  faults.drop = 0.05;
  faults.duplicate = 0.05;
  faults.reorder = 0.05;
  faults.holdMs = 100;  // a held packet arrives after the next two or three
  LossyRelay relay(bob.phone.port(), 20261215, faults);
  relay.SetScope(IsAudioToCallee);
  const AudioStats stats = Talk(relay);

  // Packets held back past the end of the call, and duplicates of the last
  // packets, may arrive after the statistics were read: allow a few.
  const std::vector<int16_t> heardEarly = Heard();
  const int dropped = relay.dropped(), duplicated = relay.duplicated(), reordered = relay.reordered();
  ASSERT_GT(dropped, 0);
  ASSERT_GT(duplicated, 0);
  ASSERT_GT(reordered, 0);
  EXPECT_NEAR(static_cast<int>(stats.duplicated), duplicated, 3);
  EXPECT_GT(stats.outOfOrder, 0u);
  EXPECT_LE(static_cast<int>(stats.outOfOrder), reordered);
  // Every overtaken packet is first counted missing, and the one after it
  // again, since a late packet moves the last sequence back.
  EXPECT_GE(static_cast<int>(stats.lost) + 3, dropped);
  EXPECT_LE(static_cast<int>(stats.lost), dropped + 8 * reordered);
  EXPECT_GT(stats.jitter + stats.maxJitter, 0u);

  // Lost packets leave gaps and a predictive codec needs a moment to settle
  // after each; most of what is heard is still the tone.
  if (kRealTimeAudio) {
    EXPECT_GT(ToneBlockShare(heardEarly, kStreamRate), 0.75);
  }
}

}  // namespace
