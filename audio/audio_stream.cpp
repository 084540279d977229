#include "audio/audio_stream.h"

#include <algorithm>

#include "audio/audio_output.h"

namespace {
// The capture ring holds the longest packet a slot can ask for plus the
// block that completes it, so a slot with long packets never stalls it.
constexpr int kCaptureRingCapacity = kMaxPacketSamples + 4 * kBlockSamples;

// The silent cushion is taken from here; it covers the longest packet.
const int16_t kSilence[kMaxPacketSamples] = {};

bool AllQuiet(const int16_t* samples, int n) {
  for (int i = 0; i < n; ++i) {
    if (samples[i] < -kQuietSampleLimit || samples[i] > kQuietSampleLimit) return false;
  }
  return true;
}

uint32_t Earlier(uint32_t a, uint32_t b) { return StreamTimeBefore(a, b) ? a : b; }
}  // namespace

std::unique_ptr<SlotAudio> MakeSlotAudio(int codec, int framesPerPacket) {
  auto audio = std::make_unique<SlotAudio>();
  audio->codec = codec;
  audio->framesPerPacket = framesPerPacket;
  return audio;
}

// --- receive path --------------------------------------------------------------

namespace {
// Packets between the last decoded one and this one never reached the
// decoder; they are taken to have been as long as this one.
// How far back a sequence counts as an old packet rather than a sender that
// started counting anew.
constexpr uint16_t kOldPacketWindow = 100;

// A packet the decoder has had, or a little older: playing it would repeat
// speech or put it back in time, and decoding it again would disturb the
// decoder's state for what follows.
bool IsRepeatOrOld(const SlotAudio& slot, uint16_t sequence) {
  return slot.decodedAny && static_cast<uint16_t>(slot.lastDecoded - sequence) < kOldPacketWindow;
}

void TellDecoderOfLoss(SlotAudio& slot, const ReceivedAudio& packet, const CodecRow& row) {
  const uint16_t missing = static_cast<uint16_t>(packet.sequence - slot.lastDecoded - 1u);
  if (slot.decodedAny && missing > 0 && missing < 0x8000) {
    const int framesEach = packet.payloadLength / row.codedBytesPerFrame;
    SkipLostFrames(slot.decoder, packet.codec, std::min<int>(missing, kMaxLostFramesTold) * framesEach);
  }
  slot.decodedAny = true;
  slot.lastDecoded = packet.sequence;
}

ReceiveResult CountLate(SlotAudio& slot, uint32_t now) {
  CountLatePacket(slot.stats, now);
  return ReceiveResult::kLate;
}

}  // namespace

ReceiveResult ReceiveAudioPacket(SlotAudio& slot, const ReceivedAudio& packet, bool carriesAudio, uint32_t now,
                                 ReceiveScratch& scratch) {
  UpdateAudioStats(slot.stats, packet.sequence, packet.datagramLength, now);
  if (!carriesAudio) return ReceiveResult::kCountedOnly;
  if (IsRepeatOrOld(slot, packet.sequence)) return ReceiveResult::kRepeatOrOld;
  const CodecRow* row = CodecRowAt(packet.codec);
  if (row == nullptr || packet.payload == nullptr || packet.payloadLength <= 0) return ReceiveResult::kNoAudio;
  TellDecoderOfLoss(slot, packet, *row);
  const int bytes = Decode(slot.decoder, packet.codec, packet.payload, packet.payloadLength, scratch.decoded,
                           static_cast<int>(sizeof scratch.decoded));
  if (bytes <= 0) return ReceiveResult::kNoAudio;

  const int n = slot.upResampler.Convert(static_cast<int>(row->sampleRate), kStreamRate, scratch.decoded, bytes / 2,
                                         scratch.converted, kMaxPacketSamples);
  if (n <= 0) return ReceiveResult::kNoAudio;
  return StorePacket(slot, scratch.converted, n, now);
}

DepthDecision DecideDepth(int32_t unplayed, int n, int jitterSamples, bool quiet) {
  DepthDecision decision;
  if (unplayed < 0) {
    decision.padding = -unplayed;
    unplayed = 0;
  }
  if (unplayed < n) {
    decision.cushion = n - unplayed;
    return decision;
  }
  // One block more than a packet: the playout takes whole blocks, so the
  // depth seen by an arrival moves by a block with the arrival's phase.
  const int32_t keep = n + kBlockSamples;
  if (quiet && unplayed > keep + jitterSamples) decision.cut = static_cast<int>(std::min<int32_t>(n, unplayed - keep));
  return decision;
}

namespace {
void AppendSilence(SampleRing& ring, int n) {
  while (n > 0) {
    const int chunk = std::min(n, kMaxPacketSamples);
    ring.Append(kSilence, chunk);
    n -= chunk;
  }
}
}  // namespace

ReceiveResult StorePacket(SlotAudio& slot, const int16_t* samples, int n, uint32_t now) {
  SampleRing& ring = slot.receiveRing;
  const int32_t unplayed = static_cast<int32_t>(ring.end() - slot.playoutPos);
  if (unplayed <= -ring.capacity() || unplayed >= ring.capacity()) {
    // The playout restarted its stream time; the first block realigns the
    // ring, until then the packet is simply kept.
    return ring.Append(samples, n) < 0 ? CountLate(slot, now) : ReceiveResult::kStored;
  }
  slot.unplayedAtArrival = unplayed;
  const int jitterSamples = static_cast<int>(std::min<uint32_t>(slot.stats.jitter, 1000)) * (kStreamRate / 1000);
  const DepthDecision decision = DecideDepth(unplayed, n, jitterSamples, AllQuiet(samples, n));

  ReceiveResult result = ReceiveResult::kStored;
  if (decision.cut == n) return ReceiveResult::kDroppedQuiet;
  if (decision.cut > 0) result = ReceiveResult::kShortenedQuiet;
  // Samples the playout has passed already: they only line the packet up
  // with the playout and are never heard.
  AppendSilence(ring, std::min(decision.padding, ring.capacity() - 1 - ring.Fill() - n));
  if (decision.cushion > 0) {
    // The cushion never crowds out the packet itself.
    const int room = ring.capacity() - 1 - ring.Fill() - n;
    const int cushion = std::min(decision.cushion, room);
    if (cushion > 0) {
      // A copy of the packet's start is heard as a repeat; long packets get silence.
      if (n > kCopyCushionMaxSamples) {
        AppendSilence(ring, cushion);
      } else {
        ring.Append(samples, cushion);
      }
    }
    result = ReceiveResult::kCushioned;
  }
  if (ring.Append(samples, n - decision.cut) < 0) return CountLate(slot, now);
  return result;
}

// --- send side -------------------------------------------------------------------

AudioStream::AudioStream() : captureRing_(kCaptureRingCapacity) {}

void AudioStream::CaptureOpened(StreamSlot* slots, int count) {
  captureRing_.Clear();
  playoutPos_ = 0;
  for (int i = 0; i < count; ++i) {
    if (slots[i].audio != nullptr) slots[i].audio->capturePos = slots[i].audio->playoutPos = 0;
  }
}

void AudioStream::ProcessBlock(const int16_t* block, bool silent, uint32_t captureClock, StreamSlot* slots, int count,
                               PacketSender& sender, AudioOutput* output) {
  captureRing_.Append(block, kBlockSamples);
  Playout(slots, count, output);
  playoutPos_ += kBlockSamples;
  uint32_t minPos = playoutPos_;
  for (int i = 0; i < count; ++i) {
    StreamSlot& slot = slots[i];
    if (slot.audio == nullptr || !slot.sends) continue;
    if (silent && !slot.conferenceMember) {
      // Nothing goes out while the local user is quiet; what the slot had
      // gathered towards its next packet is quiet too and is skipped.
      slot.audio->capturePos = playoutPos_;
    } else {
      SendForSlot(slot, slots, count, captureClock, sender);
    }
    minPos = Earlier(minPos, slot.audio->capturePos);
  }
  captureRing_.Advance(minPos);
  for (int i = 0; i < count; ++i) {
    if (slots[i].audio == nullptr) continue;
    slots[i].audio->receiveRing.Advance(minPos);
    slots[i].audio->playoutPos = playoutPos_;
  }
}

void AudioStream::Playout(StreamSlot* slots, int count, AudioOutput* output) {
  std::fill(std::begin(mix_), std::end(mix_), int16_t{0});
  for (int i = 0; i < count; ++i) {
    if (slots[i].audio != nullptr) slots[i].audio->receiveRing.MixAt(playoutPos_, mix_, kBlockSamples);
  }
  // The output drops the block itself when it is too far ahead.
  if (output != nullptr) output->Write(kStreamRate, mix_, static_cast<int>(sizeof mix_));
}

void AudioStream::SendForSlot(StreamSlot& slot, StreamSlot* slots, int count, uint32_t captureClock,
                              PacketSender& sender) {
  SlotAudio& audio = *slot.audio;
  const CodecRow* row = CodecRowAt(audio.codec);
  if (row == nullptr) return;
  const int frames = std::clamp(audio.framesPerPacket, 1, kMaxFramesPerPacket);
  const int samples = PacketSamples(audio.codec, frames);
  if (captureRing_.ReadAt(audio.capturePos, packetPcm_, samples) != 0) return;
  if (slot.conferenceMember) {
    for (int i = 0; i < count; ++i) {
      const StreamSlot& other = slots[i];
      if (&other == &slot || other.audio == nullptr || !other.conferenceMember) continue;
      other.audio->receiveRing.MixAt(audio.capturePos, packetPcm_, samples);
    }
  }
  audio.capturePos += static_cast<uint32_t>(samples);
  const int n = audio.downResampler.Convert(kStreamRate, static_cast<int>(row->sampleRate), packetPcm_, samples,
                                            converted_, kMaxPacketSamples);
  if (n <= 0) return;
  const int bytes = Encode(audio.encoder, audio.codec, converted_, n * 2, packet_ + kAudioHeaderBytes,
                           static_cast<int>(sizeof packet_) - kAudioHeaderBytes);
  if (bytes <= 0) return;
  AudioHeader header;
  header.codec = static_cast<uint8_t>(audio.codec);
  header.sequence = static_cast<uint16_t>(audio.sequence);
  header.captureClock = static_cast<uint16_t>(captureClock);
  WriteAudioHeader(packet_, header);
  sender.SendAudioPacket(slot.callId, packet_, kAudioHeaderBytes + bytes);
  audioSent_ = true;
  ++audio.sequence;
}

// --- settings ---------------------------------------------------------------------

RateDelays DelaysForRate(uint32_t kbps) {
  if (kbps <= 50) return {1000, 100};
  if (kbps <= 160) return {400, 100};
  return {250, 60};
}

void ApplyMaxkbps(StreamDelays& delays, uint32_t kbps) {
  delays.maxKbps = std::max(kbps, kMinKbps);
  const RateDelays target = DelaysForRate(delays.maxKbps);
  ApplyMaxDelay(delays, target.maxDelay);
  ApplyInitialDelay(delays, target.initialDelay);
}

void ApplyInitialDelay(StreamDelays& delays, int ms) {
  const int highest = std::max(delays.maxDelay - 100, 0);
  delays.initialDelay = std::clamp(ms, 0, highest);
}

void ApplyMaxDelay(StreamDelays& delays, int ms) { delays.maxDelay = std::max(delays.initialDelay + 100, ms); }
