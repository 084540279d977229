#pragma once
// The video packet of calls: one compressed frame cut into datagrams, and
// the receiver's joining of them back into frames.
//
// A packet is 0x7E, two zero bytes, the 8-bit frame number, the key flag
// (1 or 0), the fragment index (bits 0 to 6; bit 7 marks the last
// fragment), the capture time's low 16 bits (big-endian, not interpreted
// by receivers) and the fragment's bytes.
//
// Frame numbers count compressed frames modulo 256, so every comparison of
// them is made modulo 256: the picture goes on across the wrap from 255
// to 0.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint8_t kVideoPacketType = 0x7E;
inline constexpr size_t kVideoHeaderBytes = 8;
inline constexpr uint8_t kLastFragmentBit = 0x80;
inline constexpr size_t kMaxVideoFragments = 128;  // the index has 7 bits

// Cuts a frame into packets of at most datagramSize bytes: fragments of
// (datagramSize - 8) bytes until the rest fits, the rest last. Returns the
// packets; none when the frame is empty, the datagram size leaves no room
// or the frame needs more than 128 fragments.
std::vector<std::vector<uint8_t>> FragmentVideoFrame(uint8_t frameNumber, bool key, uint32_t captureTimeMs,
                                                     const uint8_t* frame, size_t size, size_t datagramSize);

// Joins the packets of one peer into frames and decides which may be
// shown: a frame is shown only when every frame since the last complete
// key frame was complete, so after a loss the picture waits for the next
// key frame.
class VideoFrameJoiner {
 public:
  enum class Result {
    kIgnored,     // too short, out of place, or the frame grew too large
    kPending,     // a fragment taken; the frame is not complete
    kShow,        // a frame completed and may be shown: see Frame()
    kCompleteHidden,  // a frame completed but follows a gap: not shown
  };
  // Starts afresh: nothing is shown until a key frame completes.
  void Reset();
  Result Receive(const uint8_t* packet, size_t length);
  // The last completed frame and whether it is a key frame.
  const std::vector<uint8_t>& Frame() const { return frame_; }
  bool FrameIsKey() const { return key_; }

 private:
  std::vector<uint8_t> frame_;
  bool key_ = false;
  bool joining_ = false;
  uint8_t currentFrame_ = 0;
  uint8_t nextFragment_ = 0;
  bool haveExpected_ = false;  // no key frame yet: nothing may be shown
  uint8_t expectedFrame_ = 0;
};
