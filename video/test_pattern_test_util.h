#pragma once
// Which picture of the test pattern a decoded picture shows: the best luma
// PSNR over the pattern's first pictures. Tests of whole calls and messages
// use it to tell that what arrived is the camera's picture.

#include <cstdint>

#include "video/test_pattern_camera.h"
#include "video/video_image.h"

struct PatternMatch {
  uint32_t index = 0;
  double psnr = -1;
};

inline PatternMatch FindInPattern(const VideoImage& picture, uint32_t pictures) {
  PatternMatch best;
  VideoImage pattern;
  for (uint32_t i = 0; i < pictures; ++i) {
    DrawTestPattern(i, &pattern);
    const double psnr = LumaPsnr(picture, pattern);
    if (psnr > best.psnr) best = {i, psnr};
  }
  return best;
}
