#pragma once
// The headless camera "test-pattern": colour bars and a bright box that
// move a little with every picture, and the picture's number drawn in the
// top-left corner, so a viewer (or a test) sees both motion and which frame
// it is looking at. It takes 30 pictures per second on its clock.

#include <cstdint>

#include "video/camera.h"

class TestPatternCamera final : public Camera {
 public:
  explicit TestPatternCamera(const TickClock* clock);
  int Start(std::string* error) override;
  void Stop() override { started_ = false; }
  int NextFrame(int timeoutMs, CameraFrame* frame) override;

 private:
  const TickClock* clock_;
  bool started_ = false;
  uint32_t startTime_ = 0;
  uint32_t index_ = 0;
};

inline constexpr int kTestPatternFramesPerSecond = 30;

// Draws picture number `index` of the pattern into a QCIF picture.
void DrawTestPattern(uint32_t index, VideoImage* image);
