/*
 * Holds the picture of a playing video message and the brightness and contrast applied when it is
 * drawn. ShowFrame decodes under decoderLock_, opening the decoder on first use, and hands the
 * result to ShowPicture, which stores it under lock_ and raises the serial. TakeRgb converts the
 * stored picture and adjusts only the copy, so a new setting can always be applied to the
 * original. A serial of 0 means there is no picture; Clear closes the decoder and returns to that
 * state.
 */
#include "video/video_message_picture.h"

#include <algorithm>
#include <cmath>

#include "video/avi_check.h"
#include "video/call_picture.h"

int AdjustedByte(int byte, int brightness, int contrast) {
  // Neutral contrast gives a gain of exactly 1000; every 500 steps multiply it by e. The
  // brightness shift truncates toward zero, for example 600 gives +20.
  const int gain = static_cast<int>(1000 * std::exp((contrast - kPictureNeutral) * 0.002));
  return std::clamp((brightness - kPictureNeutral) / 5 + byte * gain / 1000, 0, 255);
}

void AdjustBytes(std::vector<uint8_t>* bytes, int brightness, int contrast) {
  if (brightness == kPictureNeutral && contrast == kPictureNeutral) return;
  // A 256-entry table, so exp runs 256 times per picture instead of once per byte.
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(AdjustedByte(i, brightness, contrast));
  for (uint8_t& b : *bytes) b = table[b];
}

int VideoMessagePicture::ShowFrame(const uint8_t* frame, size_t size) {
  // Decoding holds its own lock, not lock_, so TakeRgb and picture() can proceed while a frame
  // decodes.
  std::lock_guard<std::mutex> decoding(decoderLock_);
  if (!decoder_.IsOpen() && decoder_.Open(kVp31Fourcc, kVideoMessageWidth, kVideoMessageHeight) != 0) {
    ++refused_;
    return -1;
  }
  VideoImage decoded;
  if (decoder_.Decode(frame, size, &decoded) != 0) {
    ++refused_;
    return -1;
  }
  // Counted only after a successful decode; every failure counts in refused_ instead.
  ++decoded_;
  ShowPicture(decoded);
  return 0;
}

void VideoMessagePicture::ShowPicture(const VideoImage& picture) {
  std::lock_guard<std::mutex> hold(lock_);
  picture_ = picture;
  ++serial_;
}

void VideoMessagePicture::Clear() {
  std::lock_guard<std::mutex> decoding(decoderLock_);
  // The decoder is closed, so the next ShowFrame opens a new one; decoderLock_ is taken before
  // lock_, the same order ShowFrame follows.
  decoder_.Close();
  std::lock_guard<std::mutex> hold(lock_);
  picture_ = VideoImage{};
  serial_ = 0;
}

void VideoMessagePicture::SetAdjust(int brightness, int contrast) {
  std::lock_guard<std::mutex> hold(lock_);
  brightness_ = std::clamp(brightness, 0, 1000);
  contrast_ = std::clamp(contrast, 0, 1000);
  // The serial rises only when a picture exists, so 0 still means none.
  if (serial_.load() != 0) ++serial_;  // the same picture is drawn anew
}

bool VideoMessagePicture::TakeRgb(std::vector<uint8_t>* rgb, int* width, int* height) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (picture_.Empty()) return false;
  // The stored picture is converted into the caller's vector and stays unchanged; only that copy
  // is adjusted.
  I420ToRgb(picture_, rgb);
  const int w = picture_.width;
  const int h = picture_.height;
  AdjustBytes(rgb, brightness_, contrast_);
  *width = w;
  *height = h;
  return true;
}

VideoImage VideoMessagePicture::picture() const {
  std::lock_guard<std::mutex> hold(lock_);
  // A copy is returned, so the caller can use it without the lock while new frames arrive.
  return picture_;
}
