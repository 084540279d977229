/*
 * Draws the synthetic pattern and serves it as a camera. DrawTestPattern makes picture n from bars
 * scrolled 2 px per picture, a luma ramp, a box moved 3 px per picture and the number n in digits;
 * TestPatternCamera counts pictures from the Start time at 30 per second, and each NextFrame draws
 * the one due.
 */
#include "video/test_pattern_camera.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/tick_clock.h"

namespace {

// 3 x 5 digit shapes, one row per 3 bits.
constexpr uint16_t kDigits[10] = {0x7B6F, 0x2492, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};

// Clips the box to the picture; chroma, at half resolution, is painted over the halved,
// rounded-down bounds.
void FillBox(VideoImage* image, int x0, int y0, int w, int h, uint8_t luma, uint8_t u, uint8_t v) {
  const int x1 = std::min(image->width, x0 + w);
  const int y1 = std::min(image->height, y0 + h);
  for (int y = std::max(0, y0); y < y1; ++y)
    for (int x = std::max(0, x0); x < x1; ++x) image->Y()[y * image->width + x] = luma;
  const int cw = image->width / 2;
  for (int y = std::max(0, y0) / 2; y < y1 / 2; ++y)
    for (int x = std::max(0, x0) / 2; x < x1 / 2; ++x) {
      image->U()[y * cw + x] = u;
      image->V()[y * cw + x] = v;
    }
}

// Shows the last five decimal digits with leading zeros, each digit 3 x 5 cells of 3 px with a
// one-cell gap, on a luma-16 box of 63 x 21.
void DrawNumber(VideoImage* image, uint32_t number) {
  constexpr int kScale = 3;
  constexpr int kDigitsShown = 5;
  FillBox(image, 2, 2, kDigitsShown * 4 * kScale + kScale, 7 * kScale, 16, 128, 128);
  for (int d = 0; d < kDigitsShown; ++d) {
    uint32_t value = number;
    // Dividing 4 - d times picks the d-th digit from the left: 123 with d = 2 gives 123 / 100 = 1,
    // shown as 00123.
    for (int k = kDigitsShown - 1; k > d; --k) value /= 10;
    const uint16_t shape = kDigits[value % 10];
    // Bit 14 is the top-left cell, read row by row, left to right.
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (shape & (1u << (14 - row * 3 - col)))
          FillBox(image, 2 + kScale + (d * 4 + col) * kScale, 2 + kScale + row * kScale, kScale, kScale, 235, 128,
                  128);
  }
}

}  // namespace

void DrawTestPattern(uint32_t index, VideoImage* image) {
  image->Resize(kQcifWidth, kQcifHeight);
  static constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146},  {170, 166, 16}, {145, 54, 34},
                                          {106, 202, 222}, {81, 90, 240},   {41, 240, 110}, {16, 128, 128}};
  const int shift = static_cast<int>(index * 2 % kQcifWidth);
  for (int x = 0; x < kQcifWidth; ++x) {
    const int bar = ((x + shift) % kQcifWidth) * 8 / kQcifWidth;
    FillBox(image, x & ~1, 0, 2, kQcifHeight, kBars[bar][0], kBars[bar][1], kBars[bar][2]);
  }
  // A soft vertical ramp in the lower third so the compressor sees gradients.
  for (int y = kQcifHeight * 2 / 3; y < kQcifHeight; ++y)
    for (int x = 0; x < kQcifWidth; ++x) image->Y()[y * kQcifWidth + x] = static_cast<uint8_t>(16 + (x + y) % 220);
  // The box steps 3 px per picture over the 152 positions that keep it inside the width.
  const int boxX = static_cast<int>(index * 3 % (kQcifWidth - 24));
  FillBox(image, boxX & ~1, 60, 24, 24, 200, 100, 180);
  DrawNumber(image, index);
}

TestPatternCamera::TestPatternCamera(const TickClock* clock)
    : clock_(clock ? clock : &SystemTickClock::Instance()) {}

int TestPatternCamera::Start(std::string*) {
  started_ = true;
  startTime_ = clock_->Now();
  index_ = 0;
  return 0;
}

int TestPatternCamera::NextFrame(int timeoutMs, CameraFrame* frame) {
  if (!started_) return -1;
  // Like a real camera, a reader that fell far behind misses pictures
  // rather than being handed a backlog.
  const int32_t late = static_cast<int32_t>(clock_->Now() - startTime_);
  const uint32_t current = static_cast<uint32_t>(std::max(late, 0)) * kTestPatternFramesPerSecond / 1000;
  // A lag of more than 15 pictures (half a second) jumps to the current picture; a smaller one is
  // made up one picture per call.
  if (current > index_ + kTestPatternFramesPerSecond / 2) index_ = current;
  // The 64-bit product keeps index * 1000 from overflowing.
  const uint32_t due = startTime_ + static_cast<uint32_t>(uint64_t{index_} * 1000 / kTestPatternFramesPerSecond);
  const int32_t wait = static_cast<int32_t>(due - clock_->Now());
  if (wait > 0) {
    // A clock moved by hand is never waited for in real time.
    if (clock_ != &SystemTickClock::Instance()) return 0;
    // Sleeps at most timeoutMs and delivers only when that covered the whole wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int32_t>(wait, std::max(timeoutMs, 0))));
    if (wait > timeoutMs) return 0;
  }
  DrawTestPattern(index_, &frame->image);
  // The capture time is the scheduled one, so times stay evenly spaced however late the caller is.
  frame->captureTimeMs = due;
  ++index_;
  return 1;
}
