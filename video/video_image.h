#pragma once
// One uncompressed picture in planar 4:2:0 ("I420"): the luma plane, then
// the blue-difference plane, then the red-difference plane, rows top-down.
// Cameras deliver it, the compressor takes it and the decompressor fills it.

#include <cstdint>
#include <vector>

inline constexpr int kQcifWidth = 176;
inline constexpr int kQcifHeight = 144;

struct VideoImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> data;  // width*height luma bytes, then two planes of (width/2)*(height/2)

  // Sizes the buffer for an even width and height (odd sizes are rounded down).
  void Resize(int w, int h);
  bool Empty() const { return width <= 0 || height <= 0; }
  uint8_t* Y() { return data.data(); }
  uint8_t* U() { return data.data() + width * height; }
  uint8_t* V() { return U() + (width / 2) * (height / 2); }
  const uint8_t* Y() const { return data.data(); }
  const uint8_t* U() const { return data.data() + width * height; }
  const uint8_t* V() const { return U() + (width / 2) * (height / 2); }
};

// Bytes of an I420 picture of that size.
int I420Size(int width, int height);

// Makes a QCIF picture of any camera picture: the centre part with QCIF's
// shape is cut out and scaled (each output sample averages the input
// samples it covers, or repeats the nearest one when enlarging).
void FitToQcif(const VideoImage& in, VideoImage* out);

// Converts packed 24-bit RGB (bytes red, green, blue; rows top-down) into
// I420 with the usual studio-range equations.
void RgbToI420(const uint8_t* rgb, int width, int height, VideoImage* out);

// The local picture of the preview: 24-bit RGB, rows bottom-up, bytes
// blue, green, red. Full size, or half size (88 x 72 of QCIF) where each
// output pixel averages a 2 x 2 block.
void I420ToBottomUpBgr(const VideoImage& in, bool halfSize, std::vector<uint8_t>* bgr);

// Peak signal-to-noise ratio of the luma planes in dB (99 when equal);
// -1 when the sizes differ.
double LumaPsnr(const VideoImage& a, const VideoImage& b);
