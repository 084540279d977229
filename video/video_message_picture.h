#pragma once
// What the picture of a video message window shows: the camera's picture
// while recording, each decoded frame while playing. The camera's or the
// player's thread puts pictures in; the window's painter takes the latest
// one out as RGB with the window's brightness and contrast applied. Nothing
// is queued: a painter that is late simply sees the newer picture.
//
// Frames come from files of peers: only "VP31" at the message size is ever
// decoded (the player has checked the file; the decoder refuses the rest).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "video/video_image.h"
#include "video/vp31_codec.h"

// Brightness and contrast run from 0 to 1000; 500 leaves a byte as it is.
inline constexpr int kPictureNeutral = 500;

// One RGB byte under brightness b and contrast c:
// clamp((b − 500) / 5 + byte × trunc(1000 × e^((c − 500) × 0.002)) / 1000).
int AdjustedByte(int byte, int brightness, int contrast);
// Applies AdjustedByte to every byte (nothing to do at 500 and 500).
void AdjustBytes(std::vector<uint8_t>* bytes, int brightness, int contrast);

class VideoMessagePicture {
 public:
  VideoMessagePicture() = default;
  VideoMessagePicture(const VideoMessagePicture&) = delete;
  VideoMessagePicture& operator=(const VideoMessagePicture&) = delete;

  // Decodes one frame of a message and shows it. 0, or -1 when it does not
  // decode (the picture stays as it was).
  int ShowFrame(const uint8_t* frame, size_t size);
  // Shows an uncompressed picture (the camera's).
  void ShowPicture(const VideoImage& picture);
  // Forgets the picture and the decoder's state (a new message starts).
  void Clear();
  void SetAdjust(int brightness, int contrast);

  // Changes with every picture shown; 0 while there is none.
  uint64_t serial() const { return serial_.load(); }
  // The latest picture as 24-bit RGB, rows top-down, adjusted. False when
  // there is none.
  bool TakeRgb(std::vector<uint8_t>* rgb, int* width, int* height) const;
  // The latest picture as it was decoded or taken.
  VideoImage picture() const;
  uint32_t framesDecoded() const { return decoded_.load(); }
  uint32_t framesRefused() const { return refused_.load(); }

 private:
  mutable std::mutex lock_;
  std::mutex decoderLock_;  // taken before lock_, never after
  Vp31Decoder decoder_;
  VideoImage picture_;
  int brightness_ = kPictureNeutral;
  int contrast_ = kPictureNeutral;
  std::atomic<uint64_t> serial_{0};
  std::atomic<uint32_t> decoded_{0};
  std::atomic<uint32_t> refused_{0};
};
