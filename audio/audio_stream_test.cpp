/*
 * Exercises the call audio pieces one layer at a time: the packet statistics, the receive path
 * with its jitter-buffer depth rule, the send side driven block by block through ProcessBlock, and
 * the delay settings. The helpers run whole buffers through a fresh CodecContext, so each encode
 * or decode starts from a clean coder state. The ReceivePath fixture hands ReceiveAudioPacket
 * packets with consecutive sequences 20 ms apart. The SendSide fixture keeps up to eight slots and
 * a recording sender, and feeds 10 ms blocks with a clock that moves 10 per block.
 */
#include "audio/audio_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/audio_test_util.h"

namespace {

constexpr int kALaw = 10;   // near-transparent, so levels survive coding
constexpr int kSpeexWb = 4;
constexpr int kSpeexLow = 7;  // 160 ms frames
// A codec number with no usable coder: the receive path answers kNoAudio and the send side sends
// nothing for it.
constexpr int kUnusable = 9;

// Encodes all of pcm in one call; lengths go in as bytes, two per sample. A zero or negative
// result leaves an empty vector rather than a resize to a huge size.
std::vector<uint8_t> EncodeAll(int codec, const std::vector<int16_t>& pcm) {
  CodecContext encoder;
  std::vector<uint8_t> out(kMaxCodedBytesPerCall);
  const int bytes = Encode(encoder, codec, pcm.data(), static_cast<int>(pcm.size() * 2), out.data(),
                           static_cast<int>(out.size()));
  out.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
  return out;
}

// The output's capacity is passed in bytes and the decoded byte count is halved back to samples; a
// failure gives an empty vector.
std::vector<int16_t> DecodeAll(int codec, const uint8_t* data, int length) {
  CodecContext decoder;
  std::vector<int16_t> out(kMaxPcmBytesPerCall / 2);
  const int bytes = Decode(decoder, codec, data, length, out.data(), static_cast<int>(out.size() * 2));
  out.resize(bytes > 0 ? static_cast<size_t>(bytes / 2) : 0);
  return out;
}

// Copies Fill() samples starting at stream position 0, which lets the tests look at everything a
// ring holds, cushions and fillers included.
std::vector<int16_t> ReadRing(SampleRing& ring) {
  std::vector<int16_t> out(static_cast<size_t>(ring.Fill()));
  uint32_t pos = 0;
  ring.ReadAt(pos, out.data(), static_cast<int>(out.size()));
  return out;
}

// --- statistics ------------------------------------------------------------------

struct SequenceCase {
  std::vector<uint16_t> sequences;
  uint32_t lost;
  uint32_t outOfOrder;
  uint32_t duplicated;
};

TEST(AudioStats, CountsLossReorderingAndDuplicates) {
  // Traced: in 10,12,11,13, 12 loses one, the old 11 resets lastSeq, so 13 loses one more (2 lost,
  // 1 out of order); 1,4,9 loses 2 then 4; 5,5,6,6,6 repeats 5 once and 6 twice.
  const SequenceCase cases[] = {
      {{10, 12, 11, 13}, 2, 1, 0},           // the old 11 resets lastSeq
      {{65534, 65535, 0, 1}, 0, 0, 0},       // the wire sequence wraps without loss
      {{5, 5, 6, 6, 6}, 0, 0, 3},
      {{1, 4, 9}, 6, 0, 0},
      {{100, 50}, 0, 1, 0},
  };
  for (const SequenceCase& c : cases) {
    AudioStats s;
    uint32_t now = 5000;
    for (uint16_t seq : c.sequences) UpdateAudioStats(s, seq, 71, now += 20);
    EXPECT_EQ(s.received, c.sequences.size());
    EXPECT_EQ(s.lost, c.lost) << c.sequences[0];
    EXPECT_EQ(s.outOfOrder, c.outOfOrder) << c.sequences[0];
    EXPECT_EQ(s.duplicated, c.duplicated) << c.sequences[0];
    EXPECT_EQ(LastSequence(s), c.sequences.back());
    // now moves 20 before every update, so the last time is 5000 + 20 × count, compared in its low
    // 16 bits.
    EXPECT_EQ(LastTime(s), static_cast<uint16_t>(now));
  }
}

TEST(AudioStats, GapsJitterAndRate) {
  AudioStats s;
  uint32_t now = 0xfff0;  // the 16-bit tick wraps on the way
  uint16_t seq = 0;
  // 150 packets exactly 20 ms apart: both gap extremes are 20 and no jitter builds up, even across
  // the tick's wrap.
  for (int i = 0; i < 150; ++i) UpdateAudioStats(s, seq++, 100, now += 20);
  EXPECT_EQ(s.minGap, 20u);
  EXPECT_EQ(s.maxGap, 20u);
  EXPECT_EQ(s.maxJitter, 0u);
  EXPECT_EQ(s.jitter, 0u);
  // 50 packets a second of 128 bytes with headers.
  EXPECT_NEAR(s.rxRate, 6400.0, 700.0);
  EXPECT_EQ(s.quality, 5u);

  // An 80 ms gap followed by a 5 ms one widens the gap extremes to 5 and 80, and maxJitter records
  // the 75 ms step between them.
  UpdateAudioStats(s, seq++, 100, now += 80);
  UpdateAudioStats(s, seq++, 100, now += 5);
  EXPECT_EQ(s.minGap, 5u);
  EXPECT_EQ(s.maxGap, 80u);
  EXPECT_EQ(s.maxJitter, 75u);
  EXPECT_GT(s.jitter, 0u);
  EXPECT_LE(s.jitter, 75u);
}

TEST(AudioStats, ResetStartsAfreshAtTheNextPacket) {
  AudioStats s;
  UpdateAudioStats(s, 1, 50, 100);
  UpdateAudioStats(s, 9, 50, 120);
  CountLatePacket(s, 130);
  // Sequences 1 then 9 lose 2 through 8, which is 7 packets.
  ASSERT_EQ(s.lost, 7u);
  ASSERT_EQ(s.late, 1u);
  // Zero received marks the statistics as fresh, so the next update clears lost, late and
  // duplicated instead of measuring a gap from 9 to 500.
  s.received = 0;
  UpdateAudioStats(s, 500, 50, 140);
  EXPECT_EQ(s.received, 1u);
  EXPECT_EQ(s.lost, 0u);
  EXPECT_EQ(s.late, 0u);
  EXPECT_EQ(s.duplicated, 0u) << "the first packet is no duplicate of itself";
}

TEST(AudioStats, QualityFromTheMeters) {
  struct Case {
    uint32_t packets;
    uint32_t loss;
    uint32_t jitter;
    uint32_t before;
    uint32_t after;
  };
  // By the loss share of the packets meter: 30 % gives 1, 10 % gives 2, 2 % gives 3, and 0.5 %
  // leaves whatever quality was there. With no loss, 10 of jitter gives 5 and 80 gives 4.
  const Case cases[] = {
      {100000, 30000, 0, 5, 1},  {100000, 10000, 0, 5, 2}, {100000, 2000, 0, 5, 3},
      {100000, 500, 0, 4, 4},    // under 1 percent: unchanged
      {100000, 500, 0, 2, 2},    {100000, 0, 10, 2, 5},    {100000, 0, 80, 2, 4},
  };
  for (const Case& c : cases) {
    AudioStats s;
    UpdateAudioStats(s, 1, 50, 1000);
    s.quality = c.before;
    s.packetsMeter = {c.packets, 0, 900000};  // no meter tick before the next packet
    s.lossMeter = {c.loss, 0, 900000};
    s.jitter = c.jitter;
    // The bounds are set with the jitter itself (scaled by 1000), so the second update, at the
    // same tick, leaves the jitter at c.jitter for the quality step.
    s.lowBound = s.highBound = c.jitter * 1000;
    UpdateAudioStats(s, 2, 50, 1000);  // same tick: the jitter stays
    EXPECT_EQ(s.quality, c.after) << c.packets << " " << c.loss << " " << c.jitter;
  }
}

// --- receive path ------------------------------------------------------------------

class ReceivePath : public ::testing::Test {
 protected:
  // Each call takes the next sequence and moves the clock 20 ms, matching one-frame A-law packets
  // sent every 20 ms; the datagram length counts the header as the receive path expects.
  ReceiveResult Receive(int codec, const std::vector<uint8_t>& payload, bool carries = true) {
    ReceivedAudio packet;
    packet.codec = static_cast<uint8_t>(codec);
    packet.sequence = sequence_++;
    packet.datagramLength = kAudioHeaderBytes + static_cast<int>(payload.size());
    packet.payload = payload.data();
    packet.payloadLength = static_cast<int>(payload.size());
    now_ += 20;
    return ReceiveAudioPacket(*slot_, packet, carries, now_, *scratch_);
  }
  SampleRing& ring() { return slot_->receiveRing; }

  // One frame per packet, so each decoded packet is 640 samples at 32000.
  std::unique_ptr<SlotAudio> slot_ = MakeSlotAudio(kALaw, 1);
  std::unique_ptr<ReceiveScratch> scratch_ = std::make_unique<ReceiveScratch>();
  uint16_t sequence_ = 0;
  uint32_t now_ = 10000;
  // One A-law frame: 160 samples at 8000, 640 at 32000.
  const std::vector<uint8_t> loud_ = EncodeAll(kALaw, Sine(160, 8000, 500, 8000));
  const std::vector<uint8_t> quiet_ = EncodeAll(kALaw, std::vector<int16_t>(160, 0));
};

TEST_F(ReceivePath, FirstPacketIsHeardTwiceAsItsOwnCushion) {
  ASSERT_EQ(loud_.size(), 160u);
  // Nothing is unplayed at the first arrival, so the depth rule asks for a one-packet cushion; a
  // packet of at most kCopyCushionMaxSamples is cushioned with its own copy, which makes 1280
  // samples whose halves match.
  EXPECT_EQ(Receive(kALaw, loud_), ReceiveResult::kCushioned);
  const std::vector<int16_t> held = ReadRing(ring());
  ASSERT_EQ(held.size(), 1280u);
  EXPECT_TRUE(std::equal(held.begin(), held.begin() + 640, held.begin() + 640));
  EXPECT_GT(Rms(held.data() + 640, 640), 3000);
  EXPECT_EQ(slot_->stats.received, 1u);
}

TEST_F(ReceivePath, LongPacketAfterUnderrunGetsSilenceFirst) {
  const std::vector<uint8_t> three = EncodeAll(kALaw, Sine(480, 8000, 500, 8000));  // 1920 samples at 32000
  // 1920 samples is over kCopyCushionMaxSamples (1280), so the cushion in front of it is silence
  // of the same length, 3840 in all.
  EXPECT_EQ(Receive(kALaw, three), ReceiveResult::kCushioned);
  const std::vector<int16_t> held = ReadRing(ring());
  ASSERT_EQ(held.size(), 3840u);
  EXPECT_EQ(Rms(held.data(), 1920), 0);
  EXPECT_GT(Rms(held.data() + 1920, 1920), 3000);
}

TEST(DepthRule, CushionBelowOnePacketCutQuietAboveOnePacketBlockAndJitter) {
  struct Case {
    const char* name;
    int32_t unplayed;
    int n;
    int jitter;
    bool quiet;
    DepthDecision expected;
  };
  // The band's top is n plus one 320-sample block plus the jitter: 1280 + 320 = 1600, so 1601 cuts
  // 1 sample. Jitter 640 raises it to 2240, above 2000. At 5000 the excess of 3400 is more than n,
  // so the whole packet goes. An unplayed of -300 is padded by 300 before a full-packet cushion.
  const Case cases[] = {
      {"ran dry, playout passed the end", -300, 1280, 0, false, {300, 1280, 0}},
      {"nothing left to play", 0, 1280, 0, false, {0, 1280, 0}},
      {"less than a packet is topped up", 1000, 1280, 0, true, {0, 280, 0}},
      {"exactly one packet", 1280, 1280, 0, true, {0, 0, 0}},
      {"one packet and one block", 1600, 1280, 0, true, {0, 0, 0}},
      {"one sample more is cut", 1601, 1280, 0, true, {0, 0, 1}},
      {"within the measured jitter", 2000, 1280, 640, true, {0, 0, 0}},
      {"far too deep: the whole packet", 5000, 1280, 0, true, {0, 0, 1280}},
      {"loud audio is never cut", 5000, 1280, 0, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const DepthDecision d = DecideDepth(c.unplayed, c.n, c.jitter, c.quiet);
    EXPECT_EQ(d.padding, c.expected.padding) << c.name;
    EXPECT_EQ(d.cushion, c.expected.cushion) << c.name;
    EXPECT_EQ(d.cut, c.expected.cut) << c.name;
  }
}

TEST_F(ReceivePath, DepthCountsOnlyWhatIsNotPlayedYet) {
  // 640-sample packets, no jitter measured yet: the band is 640 to 960.
  EXPECT_EQ(Receive(kALaw, quiet_), ReceiveResult::kCushioned);  // 1280 unplayed
  // 1280 unplayed is 320 above the band's top of 960, so only 320 of the 640 are stored and the
  // fill becomes 1600.
  EXPECT_EQ(Receive(kALaw, quiet_), ReceiveResult::kShortenedQuiet) << "1280 unplayed: 320 of it cut";
  EXPECT_EQ(ring().Fill(), 1600);
  // With 1600 unplayed the excess over 960 is 640, the whole packet.
  EXPECT_EQ(Receive(kALaw, quiet_), ReceiveResult::kDroppedQuiet);
  EXPECT_EQ(Receive(kALaw, loud_), ReceiveResult::kStored);
  EXPECT_EQ(ring().Fill(), 2240);
  EXPECT_EQ(slot_->stats.received, 4u) << "a dropped packet still counts as received";
  EXPECT_EQ(slot_->stats.lost, 0u);

  // The ring still holds what was played (slower readers keep it), so its
  // fill says nothing about the depth: 2000 played leaves 240 to play.
  slot_->playoutPos = 2000;
  // 240 unplayed is less than one 640-sample packet, so a 400-sample cushion tops it up before the
  // packet, giving 1280 to play.
  EXPECT_EQ(Receive(kALaw, loud_), ReceiveResult::kCushioned);
  EXPECT_EQ(ring().end() - slot_->playoutPos, 240u + 400u + 640u);
  // Playout ran 100 samples past the end: the packet is lined up with it.
  slot_->playoutPos = ring().end() + 100;
  // Unplayed is -100: 100 samples of padding bring the end up to the playout, then a full 640
  // cushion and the packet follow, which is 1280 ahead of the playout.
  EXPECT_EQ(Receive(kALaw, loud_), ReceiveResult::kCushioned);
  EXPECT_EQ(ring().end() - slot_->playoutPos, 1280u);
}

TEST_F(ReceivePath, RepeatedAndOldPacketsAreCountedButNotPlayed) {
  // Sequences 0, 1 and then 3 leave a one-packet gap before the repeats are tried.
  Receive(kALaw, loud_);  // sequence 0, with its cushion
  Receive(kALaw, loud_);  // 1
  sequence_ = 3;
  Receive(kALaw, loud_);  // 3: 2 is missing
  const int fill = ring().Fill();
  struct Case {
    uint16_t sequence;
    const char* what;
  } cases[] = {{3, "duplicate"}, {2, "late"}, {0, "much older"}};
  for (const Case& c : cases) {
    sequence_ = c.sequence;
    EXPECT_EQ(Receive(kALaw, loud_), ReceiveResult::kRepeatOrOld) << c.what;
    EXPECT_EQ(ring().Fill(), fill) << c.what;
  }
  // Only the repeated 3 counts as a duplicate; 2 and 0 are both older than the last packet and
  // count as out of order.
  EXPECT_EQ(slot_->stats.duplicated, 1u);
  EXPECT_EQ(slot_->stats.outOfOrder, 2u);
  // A sender that starts counting anew far below is followed.
  sequence_ = 40000;
  EXPECT_EQ(Receive(kALaw, loud_), ReceiveResult::kStored);
  sequence_ = 3;
  EXPECT_EQ(Receive(kALaw, loud_), ReceiveResult::kStored);
}

// A predictive decoder fed the next packet as if nothing was lost can run
// away to full-scale noise on a steady tone; told of the loss it stays calm.
TEST(ReceivePathLoss, LostPacketsDoNotUnsettleThePredictiveDecoder) {
  constexpr int kSpeexNarrow = 3;
  std::unique_ptr<SlotAudio> slot = MakeSlotAudio(kSpeexNarrow, 2);
  auto scratch = std::make_unique<ReceiveScratch>();
  CodecContext encoder;
  int loudest = 0;
  // 150 packets of 320 samples at 8000, continuing one tone (offset p × 320), coded with the
  // encoder's state carried over as a real sender would.
  for (int p = 0; p < 150; ++p) {
    const std::vector<int16_t> pcm = Sine(320, 8000, 1000, 8000, p * 320);
    std::vector<uint8_t> coded(kMaxCodedBytesPerCall);
    coded.resize(static_cast<size_t>(Encode(encoder, kSpeexNarrow, pcm.data(), 640, coded.data(),
                                            static_cast<int>(coded.size()))));
    if (p % 7 == 6) continue;  // lost on the way
    ReceivedAudio packet;
    packet.codec = kSpeexNarrow;
    packet.sequence = static_cast<uint16_t>(p);
    packet.datagramLength = kAudioHeaderBytes + static_cast<int>(coded.size());
    packet.payload = coded.data();
    packet.payloadLength = static_cast<int>(coded.size());
    // The skipped sequence numbers are all the receive path learns of each loss; arrival times
    // move 40 ms per packet.
    ReceiveAudioPacket(*slot, packet, true, static_cast<uint32_t>(p * 40), *scratch);
    const std::vector<int16_t> held = ReadRing(slot->receiveRing);
    for (int16_t v : held) loudest = std::max(loudest, std::abs(static_cast<int>(v)));
    // Advancing past everything held stands for playout, so the ring never fills and every packet
    // keeps being decoded.
    slot->receiveRing.Advance(slot->receiveRing.base() + static_cast<uint32_t>(held.size()));  // played
  }
  EXPECT_LT(loudest, 16000) << "the tone's peak is 8000";
}

TEST_F(ReceivePath, FullRingCountsLate) {
  ReceiveResult last = ReceiveResult::kStored;
  int packets = 0;
  // The bound of 100 packets stops the loop if kLate never comes.
  while (last != ReceiveResult::kLate && packets < 100) {
    last = Receive(kALaw, loud_);
    ++packets;
  }
  EXPECT_EQ(last, ReceiveResult::kLate);
  // A full ring holds capacity minus one samples.
  EXPECT_EQ(ring().Fill(), ring().capacity() - 1);
  EXPECT_EQ(slot_->stats.late, 1u);
  // The late packet enters the loss meter as a whole unit: the accumulator stays a multiple of
  // kMeterUnit and, with the meter's value, holds at least one unit.
  EXPECT_EQ(slot_->stats.lossMeter.accumulator % kMeterUnit, 0u);
  EXPECT_GE(slot_->stats.lossMeter.accumulator + slot_->stats.lossMeter.value, kMeterUnit);
}

TEST_F(ReceivePath, StatisticsOnlyWithoutAudioOrDecoder) {
  EXPECT_EQ(Receive(kALaw, loud_, false), ReceiveResult::kCountedOnly);
  EXPECT_EQ(Receive(kUnusable, loud_), ReceiveResult::kNoAudio);
  const std::vector<uint8_t> partial(100, 0x55);  // less than one A-law frame
  EXPECT_EQ(Receive(kALaw, partial), ReceiveResult::kNoAudio);
  EXPECT_EQ(ring().Fill(), 0);
  // Every packet counts as received even when no audio is stored.
  EXPECT_EQ(slot_->stats.received, 3u);
}

TEST_F(ReceivePath, EightLongFramesNeitherOverrunTheRingNorTheResampler) {
  // 8 frames of 160 ms: 10240 samples at 8000, 40960 at 32000 - more than
  // the ring holds and more than a fixed resampler history takes.
  const std::vector<uint8_t> big = EncodeAll(kSpeexLow, Sine(10240, 8000, 400, 8000));
  ASSERT_EQ(big.size(), 8u * 119u);
  // The decoded packet is more than the ring holds, yet it is still accepted as cushioned and
  // stops at the ring's limit; the next one finds the ring full.
  EXPECT_EQ(Receive(kSpeexLow, big), ReceiveResult::kCushioned);
  EXPECT_EQ(ring().Fill(), ring().capacity() - 1);
  EXPECT_EQ(Receive(kSpeexLow, big), ReceiveResult::kLate);
  EXPECT_EQ(slot_->stats.late, 1u);
}

// --- send side ---------------------------------------------------------------------

class RecordingSender : public PacketSender {
 public:
  // Keeps each call id and a copy of the bytes, in sending order, for the tests to decode later.
  void SendAudioPacket(uint32_t callId, const uint8_t* data, int length) override {
    calls.push_back(callId);
    packets.emplace_back(data, data + length);
  }
  std::vector<uint32_t> calls;
  std::vector<std::vector<uint8_t>> packets;
};

class SendSide : public ::testing::Test {
 protected:
  // Each slot sends from the start; its SlotAudio is owned through a unique_ptr in audio_, so
  // slot.audio stays valid as more slots are added.
  StreamSlot& AddSlot(int codec, int frames, uint32_t callId, bool conference = false) {
    audio_.push_back(MakeSlotAudio(codec, frames));
    StreamSlot& slot = slots_[count_++];
    slot.audio = audio_.back().get();
    slot.callId = callId;
    slot.sends = true;
    slot.conferenceMember = conference;
    return slot;
  }
  void Blocks(int n, const std::vector<int16_t>& mic, bool silent = false) {
    for (int i = 0; i < n; ++i) {
      // Reads the mic buffer in block steps and wraps round its end, so a one-block buffer such as
      // zeros_ repeats and the one-second tone loops.
      const int16_t* block = mic.data() + (static_cast<size_t>(fed_) * kBlockSamples) % mic.size();
      stream_->ProcessBlock(block, silent, clock_ += 10, slots_, count_, sender_, nullptr);
      ++fed_;
    }
  }

  std::unique_ptr<AudioStream> stream_ = std::make_unique<AudioStream>();
  std::vector<std::unique_ptr<SlotAudio>> audio_;
  StreamSlot slots_[8];
  int count_ = 0;
  RecordingSender sender_;
  // Starts 16 below a 16-bit boundary, so the header's 16-bit capture clock wraps within the first
  // packets.
  uint32_t clock_ = 0x2fff0;
  int fed_ = 0;
  // One second of tone at 32000 per second with a peak of 8000.
  const std::vector<int16_t> tone_ = Sine(32000, 8000, 440, 32000);
  const std::vector<int16_t> zeros_ = std::vector<int16_t>(kBlockSamples, 0);
};

TEST_F(SendSide, TwoFramesOfWidebandSpeexEvery40Ms) {
  StreamSlot& slot = AddSlot(kSpeexWb, 2, 77);
  // Three packets from 65534 cross the wire's 16-bit wrap while the slot's own counter keeps going
  // up.
  slot.audio->sequence = 65534;
  stream_->CaptureOpened(slots_, count_);
  // Two wideband frames make a 40 ms packet, 1280 samples or four blocks, so twelve blocks give
  // three packets.
  Blocks(12, tone_);
  ASSERT_EQ(sender_.packets.size(), 3u);
  const uint16_t expectedSeq[] = {65534, 65535, 0};
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<uint8_t>& p = sender_.packets[i];
    ASSERT_EQ(p.size(), 7u + 64u);
    EXPECT_EQ(p[0], kSpeexWb);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    AudioHeader h;
    ASSERT_EQ(ReadAudioHeader(p.data(), static_cast<int>(p.size()), &h), 0);
    EXPECT_EQ(h.sequence, expectedSeq[i]);
    // The clock of the block that completed the packet (every fourth).
    EXPECT_EQ(h.captureClock, static_cast<uint16_t>(0x2fff0 + 40 * (i + 1)));
    EXPECT_EQ(sender_.calls[i], 77u);
  }
  EXPECT_EQ(slot.audio->sequence, 65537u);
  // Twelve blocks of 320 samples move both the slot's capture position and the playout to 3840.
  EXPECT_EQ(slot.audio->capturePos, 3840u);
  EXPECT_EQ(stream_->playoutPos(), 3840u);
  EXPECT_TRUE(stream_->audioSent());
}

TEST_F(SendSide, SentAudioKeepsTheTone) {
  AddSlot(kALaw, 4, 1);  // 80 ms packets
  Blocks(40, tone_);
  // Four 20 ms frames make 80 ms, eight blocks per packet, so forty blocks give five packets.
  ASSERT_EQ(sender_.packets.size(), 5u);
  const std::vector<uint8_t>& p = sender_.packets.back();
  const std::vector<int16_t> pcm = DecodeAll(kALaw, p.data() + 7, static_cast<int>(p.size()) - 7);
  ASSERT_EQ(pcm.size(), 640u);
  const double rms = Rms(pcm.data(), pcm.size());
  // A sine of peak 8000 has an RMS of 8000/√2, about 5657; A-law keeps it within 400.
  EXPECT_NEAR(rms, 8000 / std::sqrt(2.0), 400);
}

TEST_F(SendSide, SilentBlocksStillAdvanceStreamTimeAndPlayout) {
  StreamSlot& slot = AddSlot(kALaw, 1, 5);
  const std::vector<int16_t> heard(6400, 1000);
  // 6400 samples of the peer stand for 20 blocks of playout.
  slot.audio->receiveRing.Append(heard.data(), 6400);
  Blocks(10, zeros_, true);
  // Ten silent blocks still move stream time by 3200 and play half of what the peer sent.
  EXPECT_EQ(stream_->playoutPos(), 3200u);
  EXPECT_EQ(stream_->lastMix()[0], 1000) << "the peer is still heard while the local user is quiet";
  EXPECT_TRUE(sender_.packets.empty());
  Blocks(500, zeros_, true);  // five seconds, more than the capture ring holds
  // Five seconds of silent blocks are more than the capture ring holds; a slot that is not a
  // member skips gathered audio, so the ring keeps no more than a block.
  EXPECT_LE(stream_->captureRing().Fill(), kBlockSamples);
  EXPECT_EQ(stream_->lastMix()[0], 0);
  Blocks(2, tone_);
  // One-frame A-law needs two blocks, so two blocks of tone give one packet.
  EXPECT_EQ(sender_.packets.size(), 1u) << "sending resumes with speech";
  EXPECT_EQ(slot.audio->capturePos, stream_->playoutPos());
}

TEST_F(SendSide, PlayoutMixesEverySlotWithSaturation) {
  StreamSlot& a = AddSlot(kALaw, 1, 1);
  StreamSlot& b = AddSlot(kALaw, 1, 2);
  b.sends = false;  // on hold: still heard until its ring runs dry
  const std::vector<int16_t> low(320, 1000), high(640, 30000);
  a.audio->receiveRing.Append(low.data(), 320);
  a.audio->receiveRing.Append(high.data(), 640);
  b.audio->receiveRing.Append(low.data(), 320);
  b.audio->receiveRing.Append(high.data(), 320);
  Blocks(1, zeros_);
  // Both slots give 1000 and are summed; the next block's 30000 + 30000 saturates at 32767, and
  // after that only a still has audio.
  EXPECT_EQ(stream_->lastMix()[0], 2000);
  Blocks(1, zeros_);
  EXPECT_EQ(stream_->lastMix()[0], 32767);
  Blocks(1, zeros_);
  EXPECT_EQ(stream_->lastMix()[0], 30000);
}

TEST_F(SendSide, ConferenceMembersHearEachOtherThroughThisSide) {
  AddSlot(kALaw, 1, 1, true);
  StreamSlot& b = AddSlot(kALaw, 1, 2, true);
  AddSlot(kALaw, 1, 3, false);
  const std::vector<int16_t> voice(3200, 8000);
  b.audio->receiveRing.Append(voice.data(), 3200);
  Blocks(4, zeros_);
  // Each slot's packet needs two blocks, so four blocks give two rounds of three packets.
  ASSERT_EQ(sender_.packets.size(), 6u);
  for (size_t i = 3; i < 6; ++i) {  // the second round, past the filters' start-up
    const std::vector<uint8_t>& p = sender_.packets[i];
    const std::vector<int16_t> pcm = DecodeAll(kALaw, p.data() + 7, static_cast<int>(p.size()) - 7);
    const double rms = Rms(pcm.data(), pcm.size());
    // The microphone is silent, so member A's packets carry only what member B sent it; B is not
    // given its own audio, and call 3 is not a member.
    if (sender_.calls[i] == 1) {
      EXPECT_NEAR(rms, 8000, 300) << "member A hears member B";
    } else {
      EXPECT_LT(rms, 50) << "call " << sender_.calls[i] << " hears nobody";
    }
  }
}

TEST_F(SendSide, UnusableCodecSendsNothingAndDoesNotStallTheRing) {
  StreamSlot& slot = AddSlot(kUnusable, 4, 9);
  Blocks(300, tone_);
  EXPECT_TRUE(sender_.packets.empty());
  // With nothing coded, the sequence never moves and audioSent stays false.
  EXPECT_EQ(slot.audio->sequence, 0u);
  EXPECT_FALSE(stream_->audioSent());
  // The unusable slot still takes its share of the capture ring, so the ring holds no more than
  // one packet's worth of samples.
  EXPECT_LE(stream_->captureRing().Fill(), PacketSamples(kUnusable, 4));
}

TEST_F(SendSide, EightLongFramesPerPacketAreServed) {
  // Eight 160 ms frames are 40960 samples, 128 blocks, so 300 blocks give two packets.
  AddSlot(kSpeexLow, 8, 4);  // 1.28 s of audio per packet
  Blocks(300, tone_);
  ASSERT_EQ(sender_.packets.size(), 2u);
  EXPECT_EQ(sender_.packets[0].size(), 7u + 8u * 119u);
}

TEST_F(SendSide, CaptureOpenRestartsStreamTime) {
  StreamSlot& slot = AddSlot(kALaw, 1, 1);
  Blocks(10, tone_);
  stream_->CaptureOpened(slots_, count_);
  // Reopening capture resets stream time, every slot's capture position and the capture ring
  // together, so the next two blocks make one whole packet again.
  EXPECT_EQ(stream_->playoutPos(), 0u);
  EXPECT_EQ(slot.audio->capturePos, 0u);
  EXPECT_EQ(stream_->captureRing().Fill(), 0);
  const size_t before = sender_.packets.size();
  Blocks(2, tone_);
  EXPECT_EQ(sender_.packets.size(), before + 1);
}

// --- settings ---------------------------------------------------------------------

TEST(StreamDelays, RateSetsDelaysAndDelaysStayApart) {
  struct Case {
    uint32_t kbps;
    uint32_t stored;
    int maxDelay;
    int initialDelay;
  };
  // Traced: 3 kbps is raised to the floor of 8 and takes the 1000/100 delays; 51 falls in the
  // 400/100 band and 161 in the 250/60 band.
  const Case cases[] = {{3, 8, 1000, 100}, {50, 50, 1000, 100}, {51, 51, 400, 100}, {160, 160, 400, 100},
                        {161, 161, 250, 60}};
  for (const Case& c : cases) {
    StreamDelays d;
    ApplyMaxkbps(d, c.kbps);
    EXPECT_EQ(d.maxKbps, c.stored);
    EXPECT_EQ(d.maxDelay, c.maxDelay) << c.kbps;
    EXPECT_EQ(d.initialDelay, c.initialDelay) << c.kbps;
  }
  StreamDelays d;
  // With the default maxDelay of 300, 350 does not leave 100 ms below it, so 300 - 100 = 200 is
  // stored.
  ApplyInitialDelay(d, 350);
  EXPECT_EQ(d.initialDelay, 200);
  d.initialDelay = 100;
  // 50 is below initialDelay + 100, so 200 is stored.
  ApplyMaxDelay(d, 50);
  EXPECT_EQ(d.maxDelay, 200);
  d.maxDelay = 80;
  // maxDelay 80 leaves no room for 100 ms below it: 80 - 100 is negative and clamps to 0.
  ApplyInitialDelay(d, 40);
  EXPECT_EQ(d.initialDelay, 0);
}

}  // namespace
