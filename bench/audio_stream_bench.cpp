// What one call's audio costs: a second of call audio (encode, send,
// receive, decode, both resamplings and the playout mix) per codec, as a
// ratio to coding the same second with the bare codec, and the heap
// allocations made per 10 ms block once the call is running.
//
// Prints one line per codec. The aims: a ratio of at most 1.3, and no
// allocation per block.

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/audio_packet.h"
#include "audio/audio_stream.h"
#include "audio/codec_coder.h"
#include "audio/codec_table.h"
#include "audio/heap_allocation_counter.h"


namespace {

constexpr int kSeconds = 20;
constexpr int kBlocksPerSecond = kStreamRate / kBlockSamples;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Speech-like test audio: two tones with a slow swell.
std::vector<int16_t> TestAudio(int rate, int seconds) {
  std::vector<int16_t> out(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 3 * t);
    out[i] = static_cast<int16_t>(swell * (5000 * std::sin(2 * M_PI * 310 * t) + 2500 * std::sin(2 * M_PI * 1230 * t)));
  }
  return out;
}

// The packets of the sending side come straight back as received packets of
// the same slot, so the slot's receive ring feeds the playout mix.
class Loopback final : public PacketSender {
 public:
  explicit Loopback(SlotAudio& slot) : slot_(slot), scratch_(std::make_unique<ReceiveScratch>()) {}
  void SendAudioPacket(uint32_t, const uint8_t* data, int length) override {
    AudioHeader header;
    if (ReadAudioHeader(data, length, &header) != 0) return;
    ReceivedAudio packet;
    packet.codec = header.codec;
    packet.sequence = header.sequence;
    packet.datagramLength = length;
    packet.payload = data + kAudioHeaderBytes;
    packet.payloadLength = length - kAudioHeaderBytes;
    now_ += 20;
    ReceiveAudioPacket(slot_, packet, true, now_, *scratch_);
  }

 private:
  SlotAudio& slot_;
  std::unique_ptr<ReceiveScratch> scratch_;
  uint32_t now_ = 1000;
};

struct StreamRun {
  double cpuSeconds = 0;
  double allocationsPerBlock = 0;
};

StreamRun RunStream(int codec, int framesPerPacket, const std::vector<int16_t>& audio) {
  std::unique_ptr<SlotAudio> slot = MakeSlotAudio(codec, framesPerPacket);
  auto stream = std::make_unique<AudioStream>();
  Loopback loopback(*slot);
  StreamSlot slots[1];
  slots[0].audio = slot.get();
  slots[0].callId = 1;
  slots[0].sends = true;
  stream->CaptureOpened(slots, 1);

  const int blocks = static_cast<int>(audio.size()) / kBlockSamples;
  const int warmUp = kBlocksPerSecond;  // the coders open and the ring settles
  StreamRun run;
  double start = 0;
  for (int b = 0; b < blocks; ++b) {
    if (b == warmUp) {
      start = CpuSeconds();
      heap_counter::allocations = 0;
      heap_counter::counting = true;
    }
    stream->ProcessBlock(audio.data() + static_cast<size_t>(b) * kBlockSamples, false, static_cast<uint32_t>(b * 10),
                         slots, 1, loopback, nullptr);
  }
  heap_counter::counting = false;
  run.cpuSeconds = (CpuSeconds() - start) / ((blocks - warmUp) / static_cast<double>(kBlocksPerSecond));
  run.allocationsPerBlock = static_cast<double>(heap_counter::allocations) / (blocks - warmUp);
  return run;
}

// The bare library: the same audio at the codec's own rate, coded and
// decoded in packets of the same size.
double RunBareCodec(int codec, int framesPerPacket, const std::vector<int16_t>& audio) {
  const CodecRow* row = CodecRowAt(codec);
  const int samplesPerPacket = row->pcmBytesPerFrame / 2 * framesPerPacket;
  CodecContext encoder, decoder;
  std::vector<uint8_t> coded(kMaxCodedBytesPerCall);
  std::vector<int16_t> decoded(kMaxPcmBytesPerCall / 2);
  const int packets = static_cast<int>(audio.size()) / samplesPerPacket;
  const int warmUp = packets / kSeconds;
  double start = 0;
  for (int p = 0; p < packets; ++p) {
    if (p == warmUp) start = CpuSeconds();
    const int bytes = Encode(encoder, codec, audio.data() + static_cast<size_t>(p) * samplesPerPacket,
                             samplesPerPacket * 2, coded.data(), static_cast<int>(coded.size()));
    Decode(decoder, codec, coded.data(), bytes, decoded.data(), static_cast<int>(decoded.size() * 2));
  }
  const double seconds = (packets - warmUp) * samplesPerPacket / static_cast<double>(row->sampleRate);
  return (CpuSeconds() - start) / seconds;
}

}  // namespace

int main() {
  std::printf("%-6s %-8s %12s %12s %7s %16s\n", "codec", "frames", "stream ms/s", "codec ms/s", "ratio",
              "allocs/block");
  const std::vector<int16_t> audio32k = TestAudio(kStreamRate, kSeconds);
  const int codecs[] = {0, 3, 4, 5, 6, 7, 8, 10, 11};
  for (int codec : codecs) {
    if (!CodecUsable(codec)) continue;
    const CodecRow* row = CodecRowAt(codec);
    const int frames = FramesPerPacket(100, codec, 1);  // the default 100 kbit/s, one call
    const StreamRun stream = RunStream(codec, frames, audio32k);
    const double bare = RunBareCodec(codec, frames, TestAudio(static_cast<int>(row->sampleRate), kSeconds));
    std::printf("%-6d %-8d %12.3f %12.3f %7.2f %16.2f\n", codec, frames, stream.cpuSeconds * 1000, bare * 1000,
                stream.cpuSeconds / bare, stream.allocationsPerBlock);
  }
  return 0;
}
