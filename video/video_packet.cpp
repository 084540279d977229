/*
 * Cuts compressed frames into datagrams and joins them back. FragmentVideoFrame writes an 8-byte
 * header before each slice. VideoFrameJoiner::Receive builds one frame at a time, accepting
 * fragments only in order and only for the frame begun by index 0. On completion it compares the
 * frame number with an expectation that a key frame sets.
 */
#include "video/video_packet.h"

#include "video/vp31_codec.h"

std::vector<std::vector<uint8_t>> FragmentVideoFrame(uint8_t frameNumber, bool key, uint32_t captureTimeMs,
                                                     const uint8_t* frame, size_t size, size_t datagramSize) {
  std::vector<std::vector<uint8_t>> packets;
  if (size == 0 || datagramSize <= kVideoHeaderBytes) return packets;
  const size_t room = datagramSize - kVideoHeaderBytes;
  // The number of fragments, rounded up: 1200 bytes with 540 bytes of room give 3 fragments of
  // 540, 540 and 120 bytes.
  const size_t count = (size + room - 1) / room;
  if (count > kMaxVideoFragments) return packets;
  for (size_t index = 0; index < count; ++index) {
    const size_t offset = index * room;
    const size_t bytes = index + 1 == count ? size - offset : room;
    // The capture time keeps its low 16 bits, high byte first: 0x12345 becomes 0x23, 0x45.
    std::vector<uint8_t> packet = {kVideoPacketType,
                                   0,
                                   0,
                                   frameNumber,
                                   static_cast<uint8_t>(key ? 1 : 0),
                                   static_cast<uint8_t>(index | (index + 1 == count ? kLastFragmentBit : 0)),
                                   static_cast<uint8_t>(captureTimeMs >> 8),
                                   static_cast<uint8_t>(captureTimeMs)};
    packet.insert(packet.end(), frame + offset, frame + offset + bytes);
    packets.push_back(std::move(packet));
  }
  return packets;
}

// Assigning a default joiner also drops the expectation, so nothing shows until a key frame
// completes.
void VideoFrameJoiner::Reset() { *this = VideoFrameJoiner(); }

VideoFrameJoiner::Result VideoFrameJoiner::Receive(const uint8_t* packet, size_t length) {
  // A packet without data bytes carries no part of a frame.
  if (length <= kVideoHeaderBytes || packet[0] != kVideoPacketType) return Result::kIgnored;
  const uint8_t number = packet[3];
  const bool key = packet[4] != 0;
  const uint8_t index = packet[5] & 0x7F;
  const bool last = (packet[5] & kLastFragmentBit) != 0;
  // Index 0 always begins a frame and discards any partial one.
  if (index == 0) {
    frame_.clear();
    joining_ = true;
    currentFrame_ = number;
    nextFragment_ = 0;
  } else if (!joining_ || number != currentFrame_ || index != nextFragment_) {
    return Result::kIgnored;
  }
  const size_t bytes = length - kVideoHeaderBytes;
  // Once the frame would exceed the limit, the rest of its fragments are ignored too.
  if (frame_.size() + bytes > kMaxVideoFrameBytes) {
    joining_ = false;
    return Result::kIgnored;
  }
  frame_.insert(frame_.end(), packet + kVideoHeaderBytes, packet + length);
  ++nextFragment_;
  if (!last) return Result::kPending;
  joining_ = false;
  key_ = key;
  if (key) {
    haveExpected_ = true;
    expectedFrame_ = number;
  }
  // Compared as 8-bit numbers: frame 0 follows frame 255.
  const bool show = haveExpected_ && expectedFrame_ == number;
  // Only a key frame sets the expectation again: after key frame 6, a lost 7 hides 8 and 9 until
  // key frame 10.
  if (show) expectedFrame_ = static_cast<uint8_t>(number + 1);
  return show ? Result::kShow : Result::kCompleteHidden;
}
