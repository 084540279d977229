/*
 * Writes and reads the 7-byte header of an audio packet, chooses the number of frames per packet
 * from the rate limit, the codec's group and the count of media slots, and converts a frame count
 * into samples at the stream rate through the codec table.
 */
#include "audio/audio_packet.h"

namespace {
// The three codec groups of the frames rule: short frames of low rate,
// long frames or high rate, and the rest.
enum FrameGroup { kShortFrames, kLongFrames, kOtherFrames };

FrameGroup GroupOf(int codec) {
  switch (codec) {
    case 3:
    case 4:
    case 6:
    case 8:
      return kShortFrames;
    case 7:
    case 10:
    case 11:
      return kLongFrames;
    default:
      return kOtherFrames;
  }
}
}  // namespace

void WriteAudioHeader(uint8_t* out, const AudioHeader& header) {
  out[0] = header.codec;
  out[1] = 0;
  out[2] = 0;
  // Big-endian, high byte first; bytes 1 and 2 are always written as zero.
  out[3] = static_cast<uint8_t>(header.sequence >> 8);
  out[4] = static_cast<uint8_t>(header.sequence);
  out[5] = static_cast<uint8_t>(header.captureClock >> 8);
  out[6] = static_cast<uint8_t>(header.captureClock);
}

int ReadAudioHeader(const uint8_t* data, int length, AudioHeader* header) {
  if (data == nullptr || length < kAudioHeaderBytes) return -1;
  // Only the low six bits name the codec; bytes 1 and 2 are not read.
  header->codec = data[0] & 0x3f;
  header->sequence = static_cast<uint16_t>((data[3] << 8) | data[4]);
  header->captureClock = static_cast<uint16_t>((data[5] << 8) | data[6]);
  return 0;
}

int FramesPerPacket(uint32_t maxKbps, int codec, int mediaSlots) {
  const FrameGroup group = GroupOf(codec);
  // Checked first: above 400 kbps the codec and the slot count play no part.
  if (maxKbps > 400) return 1;
  if (maxKbps <= 50) {
    static constexpr int kLowRate[] = {8, 2, 4};
    return kLowRate[group];
  }
  if (mediaSlots <= 1) {
    static constexpr int kOne[] = {2, 1, 1};
    return kOne[group];
  }
  if (mediaSlots == 2) {
    static constexpr int kTwo[] = {4, 2, 2};
    return kTwo[group];
  }
  if (mediaSlots <= 4) {
    // Among the short-frame codecs only codec 6 gets fewer frames once three or more slots carry
    // media.
    if (group == kShortFrames) return codec == 6 ? 4 : 8;
    return group == kLongFrames ? 2 : 4;
  }
  if (group == kShortFrames) return codec == 6 ? 6 : 8;
  return group == kLongFrames ? 3 : 6;
}

int PacketSamples(int codec, int frames) {
  const CodecRow* row = CodecRowAt(codec);
  if (row == nullptr || frames < 0) return -1;
  // Halving first gives samples per frame at the codec's rate, then scaling to 32000: a row with
  // 320 PCM bytes at 16000 per second gives 160 × 32000 / 16000 = 320.
  const int perFrame = row->pcmBytesPerFrame / 2 * kStreamRate / static_cast<int>(row->sampleRate);
  return perFrame * frames;
}
