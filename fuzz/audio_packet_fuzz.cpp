// Audio packets come from any peer. The input is cut into datagrams (two
// length bytes, then that many bytes, header included) that go through the
// receive path of one call slot the way the engine hands them over; every
// few datagrams the media pump plays and advances a block, so the jitter
// buffer fills and drains.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/audio_stream.h"

namespace {
class NoSender : public PacketSender {
 public:
  void SendAudioPacket(uint32_t, const uint8_t*, int) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto scratch = std::make_unique<ReceiveScratch>();
  static auto stream = std::make_unique<AudioStream>();
  auto slot = MakeSlotAudio(4, 2);
  StreamSlot slots[1];
  slots[0].audio = slot.get();
  slots[0].sends = true;
  stream->CaptureOpened(slots, 1);
  static const int16_t kQuietBlock[kBlockSamples] = {};
  NoSender sender;
  uint32_t now = 1000;
  int datagrams = 0;
  while (size >= 2) {
    // Up to 1500 bytes reaches the largest packets (eight 160-byte frames).
    const size_t wanted = ((static_cast<size_t>(data[0]) << 8) | data[1]) % 1501;
    const size_t length = wanted > size - 2 ? size - 2 : wanted;
    const uint8_t* datagram = data + 2;
    AudioHeader header;
    if (ReadAudioHeader(datagram, static_cast<int>(length), &header) == 0 && header.codec <= 11) {
      ReceivedAudio packet;
      packet.codec = header.codec;
      packet.sequence = header.sequence;
      packet.datagramLength = static_cast<int>(length);
      packet.payload = datagram + kAudioHeaderBytes;
      packet.payloadLength = static_cast<int>(length) - kAudioHeaderBytes;
      ReceiveAudioPacket(*slot, packet, (header.captureClock & 1) == 0, now += 20, *scratch);
    }
    if (slot->receiveRing.Fill() >= slot->receiveRing.capacity()) __builtin_trap();
    if (++datagrams % 3 == 0) stream->ProcessBlock(kQuietBlock, false, now, slots, 1, sender, nullptr);
    data += 2 + length;
    size -= 2 + length;
  }
  return 0;
}
