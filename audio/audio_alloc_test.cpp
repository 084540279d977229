// Steady-state audio work must not touch the heap: every 10 ms block runs
// through capture and output with buffers made when the devices opened.
// The test program's global operator new is replaced (this file includes
// the counter) to count what the current thread allocates.

#include <gtest/gtest.h>

#include "audio/audio_capture.h"
#include "audio/audio_output.h"
#include "audio/audio_stream.h"
#include "audio/audio_test_util.h"
#include "audio/heap_allocation_counter.h"
#include "platform/tick_clock.h"

namespace {

using AllocationCount = heap_counter::Scope;

TEST(AudioAllocations, NoneWhileBlocksFlowThroughCaptureAndOutput) {
  SetAudioDeviceListerForTesting([](AudioDirection, std::vector<RawAudioDevice>*) {});
  TempDir dir;
  ManualTickClock clock;
  const std::string mic = dir.File("mic.wav");
  ASSERT_TRUE(WriteWav(mic, 32000, Sine(32000, 8000, 440, 32000)));
  AudioCapture capture(&clock);
  capture.SetSilenceThreshold(-30);
  ASSERT_EQ(capture.SelectByName("file:" + mic), 0);
  ASSERT_EQ(capture.Open(32000, 320, 500), 0);
  AudioOutput output({"call", &clock, true});
  ASSERT_EQ(output.SelectByName("file:" + dir.File("out.wav")), 0);
  int16_t block[320] = {};
  // Warm up: the output opens its device and loop on the first write.
  clock.Advance(10);
  ASSERT_EQ(capture.Read(block, 320), 640);
  ASSERT_EQ(output.Write(32000, block, 640), 0);
  ASSERT_EQ(output.ServiceCycle(), 0);

  AllocationCount allocations;
  for (int i = 0; i < 200; ++i) {  // two seconds, past the end of the microphone file
    clock.Advance(10);
    const int got = capture.Read(block, 320);
    ASSERT_TRUE(got == 640 || got == kCaptureSilent) << got;
    if (got == 640) {
      ASSERT_EQ(output.Write(32000, block, 640), 0);
    }
    ASSERT_EQ(output.ServiceCycle(), 0);
    output.QueuedMs();
    output.Level();
    capture.Level();
  }
  EXPECT_EQ(allocations.count(), 0);
  SetAudioDeviceListerForTesting(nullptr);
}

class DiscardingSender : public PacketSender {
 public:
  void SendAudioPacket(uint32_t, const uint8_t* data, int length) override {
    last = data[0];
    bytes += length;
  }
  uint8_t last = 0;
  long bytes = 0;
};

TEST(AudioAllocations, NoneWhileTheCallStreamSendsReceivesAndPlays) {
  auto stream = std::make_unique<AudioStream>();
  auto scratch = std::make_unique<ReceiveScratch>();
  auto wideband = MakeSlotAudio(4, 2);
  auto alaw = MakeSlotAudio(10, 1);
  StreamSlot slots[2];
  slots[0].audio = wideband.get();
  slots[1].audio = alaw.get();
  slots[0].sends = slots[1].sends = true;
  slots[0].conferenceMember = slots[1].conferenceMember = true;
  DiscardingSender sender;
  const std::vector<int16_t> mic = Sine(32000, 8000, 440, 32000);
  uint8_t payload[160];
  CodecContext peerEncoder;
  const std::vector<int16_t> peer = Sine(160, 6000, 300, 8000);
  ASSERT_EQ(Encode(peerEncoder, 10, peer.data(), 320, payload, sizeof payload), 160);

  auto run = [&](int blocks) {
    for (int i = 0; i < blocks; ++i) {
      stream->ProcessBlock(mic.data() + (i % 100) * 320, i % 7 == 0, static_cast<uint32_t>(i), slots, 2, sender,
                           nullptr);
      if (i % 2 == 0) {
        ReceivedAudio packet;
        packet.codec = 10;
        packet.sequence = static_cast<uint16_t>(i / 2);
        packet.datagramLength = 167;
        packet.payload = payload;
        packet.payloadLength = 160;
        ReceiveAudioPacket(*alaw, packet, true, static_cast<uint32_t>(i * 10), *scratch);
      }
    }
  };
  run(20);  // the coders open on first use
  AllocationCount allocations;
  run(300);
  EXPECT_EQ(allocations.count(), 0);
  EXPECT_GT(sender.bytes, 0);
}

}  // namespace
