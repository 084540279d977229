#pragma once
// The call audio stream. One clock drives it: every captured 10 ms block is
// stored in the capture ring, 10 ms of received audio (mixed over all
// calls) is played, and each sending call slot takes its next packet's worth
// of microphone audio from the ring at its own position, converts it to its
// codec's rate, codes it and sends it. Received packets are decoded,
// converted to 32000 per second and stored in the slot's receive ring,
// which is its jitter buffer.
//
// Nothing here knows the engine: the engine's adapter describes its call
// slots with StreamSlot and sends through PacketSender. Everything is called
// with the engine's media lock held; the send side belongs to the
// send/timer thread, the receive side to the receive thread. No call here
// allocates once the objects exist.

#include <cstdint>
#include <memory>

#include "audio/audio_packet.h"
#include "audio/audio_stats.h"
#include "audio/codec_coder.h"
#include "audio/resampler.h"
#include "audio/sample_ring.h"

class AudioOutput;

// The audio state of one call slot, made when its voice or video media
// starts and kept until the slot is freed.
struct SlotAudio {
  int codec = 0;            // what this side sends with
  int framesPerPacket = 4;  // frames per sent packet
  uint32_t capturePos = 0;  // stream time up to which microphone audio was taken
  uint32_t sequence = 0;    // sent packets; the low 16 bits go on the wire
  CodecContext encoder;
  CodecContext decoder;
  Resampler downResampler{8000, 16000};
  Resampler upResampler{8000, 16000};
  SampleRing receiveRing{SampleRing::kDefaultCapacity};
  AudioStats stats;
  bool decodedAny = false;   // lastDecoded is valid
  uint16_t lastDecoded = 0;  // sequence of the last packet given to the decoder
  // Stream time the playout reads next, as the media pump last left it. The
  // receive ring also holds samples already played (it advances only as far
  // as the slowest reader), so the jitter buffer's depth is measured from
  // here, not from the ring's fill.
  uint32_t playoutPos = 0;
  // The jitter buffer's depth as the last packet found it: samples still
  // unplayed when it arrived (negative when the ring had run dry).
  int32_t unplayedAtArrival = 0;
};

std::unique_ptr<SlotAudio> MakeSlotAudio(int codec, int framesPerPacket);

// --- receive path --------------------------------------------------------------

struct ReceivedAudio {
  uint8_t codec = 0;       // byte 0 AND 0x3f
  uint16_t sequence = 0;   // bytes 3 and 4
  int datagramLength = 0;  // the whole datagram, header included
  const uint8_t* payload = nullptr;
  int payloadLength = 0;
};

enum class ReceiveResult {
  kCountedOnly,   // statistics only: the slot carries no audio now
  kRepeatOrOld,   // a duplicate, or older than the previous packet: counted, not played
  kNoAudio,       // the payload gave no PCM (unusable codec, no whole frame)
  kStored,
  kCushioned,     // stored after a filler (less than one packet was left to play)
  kDroppedQuiet,  // a quiet packet dropped to cut latency
  kShortenedQuiet,  // only part of a quiet packet stored, to cut latency
  kLate,          // the ring was full
};

// Buffers of the receive thread: one packet decoded, and converted.
struct ReceiveScratch {
  int16_t decoded[kMaxPcmBytesPerCall / 2];
  int16_t converted[kMaxPacketSamples];
};

// Samples above which a packet's cushion is silence instead of its copy.
constexpr int kCopyCushionMaxSamples = 1280;
constexpr int kQuietSampleLimit = 1000;

// The jitter buffer's rule, on the samples not yet played when a packet of n
// samples arrives: below one packet a cushion tops it up to one packet; a
// quiet packet arriving while more than one packet, one playout block and
// the measured jitter are unplayed is cut (whole or in part) back to one
// packet and one block. Between the two the depth is left alone, so steady
// arrivals never make it flip.
struct DepthDecision {
  int padding = 0;  // silence that brings a ring that ran dry up to the playout
  int cushion = 0;  // filler before the packet
  int cut = 0;      // samples of a quiet packet not stored
};
DepthDecision DecideDepth(int32_t unplayed, int n, int jitterSamples, bool quiet);

// Counts the packet and, when the slot carries audio (voice or video, not
// on hold), decodes it into the slot's receive ring.
ReceiveResult ReceiveAudioPacket(SlotAudio& slot, const ReceivedAudio& packet, bool carriesAudio, uint32_t now,
                                 ReceiveScratch& scratch);

// Stores n samples at 32000 per second, decoded from one packet, into the
// slot's receive ring by the depth rule above (also what tests drive).
ReceiveResult StorePacket(SlotAudio& slot, const int16_t* samples, int n, uint32_t now);

// --- send side -------------------------------------------------------------------

// One call slot as the media pump sees it.
struct StreamSlot {
  SlotAudio* audio = nullptr;  // null while the slot has no audio state
  uint32_t callId = 0;
  bool sends = false;             // connected, voice or video, not on hold
  bool conferenceMember = false;  // hears the other members through this side
};

class PacketSender {
 public:
  virtual ~PacketSender() = default;
  // Queues one audio packet to the call's peer; what it returns is ignored.
  virtual void SendAudioPacket(uint32_t callId, const uint8_t* data, int length) = 0;
};

class AudioStream {
 public:
  AudioStream();
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // The capture device was opened: stream time restarts at 0.
  void CaptureOpened(StreamSlot* slots, int count);
  // The capture device was closed.
  void CaptureClosed() { audioSent_ = false; }

  // One captured block of kBlockSamples. silent: the capture judged it
  // quiet (Read gave -2); it still counts for stream time and playout, but
  // a slot that is not a conference member sends nothing for it and skips
  // the audio it had gathered. output may be null.
  void ProcessBlock(const int16_t* block, bool silent, uint32_t captureClock, StreamSlot* slots, int count,
                    PacketSender& sender, AudioOutput* output);

  SampleRing& captureRing() { return captureRing_; }
  uint32_t playoutPos() const { return playoutPos_; }
  bool audioSent() const { return audioSent_; }
  // The last block played, for tests and level meters.
  const int16_t* lastMix() const { return mix_; }

 private:
  void Playout(StreamSlot* slots, int count, AudioOutput* output);
  void SendForSlot(StreamSlot& slot, StreamSlot* slots, int count, uint32_t captureClock, PacketSender& sender);

  SampleRing captureRing_;
  uint32_t playoutPos_ = 0;
  bool audioSent_ = false;
  int16_t mix_[kBlockSamples] = {};
  int16_t packetPcm_[kMaxPacketSamples] = {};
  int16_t converted_[kMaxPacketSamples] = {};
  uint8_t packet_[kMaxAudioPacketBytes] = {};
};

// --- settings ---------------------------------------------------------------------

// The delay settings as the preferences see them; the playout itself works
// with fixed rules.
struct StreamDelays {
  uint32_t maxKbps = 100;
  int initialDelay = 100;
  int maxDelay = 300;
};
constexpr uint32_t kMinKbps = 8;

// The delays a rate limit suits: up to 50 kbps 1000 and 100 ms, up to 160
// 400 and 100, above that 250 and 60.
struct RateDelays {
  int maxDelay;
  int initialDelay;
};
RateDelays DelaysForRate(uint32_t kbps);
// Stores at least 8 and applies DelaysForRate (max delay first).
void ApplyMaxkbps(StreamDelays& delays, uint32_t kbps);
// Stores ms when it leaves 100 ms below maxDelay, else maxDelay - 100 (not
// below 0).
void ApplyInitialDelay(StreamDelays& delays, int ms);
// Stores the larger of ms and initialDelay + 100.
void ApplyMaxDelay(StreamDelays& delays, int ms);
