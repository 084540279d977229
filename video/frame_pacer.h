#pragma once
// Thins a camera's pictures to the call's frame rate by their capture
// times: the k-th picture kept is the first one taken at or after
// (k - 1) * (1000 / rate) ms from the first. A camera taking 30 pictures a
// second thus yields 2, 5 or 10 without a timer of its own.

#include <cstdint>

class FramePacer {
 public:
  // Starts again; the next picture is kept and sets time zero.
  void Reset() { started_ = false; }
  void SetFrameRate(int framesPerSecond) { interval_ = framesPerSecond > 0 ? 1000 / framesPerSecond : 1000; }
  // True when the picture taken at captureTimeMs is to be kept.
  bool Keep(uint32_t captureTimeMs) {
    if (!started_) {
      started_ = true;
      startTime_ = captureTimeMs;
      kept_ = 0;
    }
    // Times may wrap: the difference is taken as a signed 32-bit value.
    const int64_t elapsed = static_cast<int32_t>(captureTimeMs - startTime_);
    if (elapsed < static_cast<int64_t>(interval_) * kept_) return false;
    ++kept_;
    return true;
  }

 private:
  bool started_ = false;
  uint32_t startTime_ = 0;
  int64_t kept_ = 0;
  int interval_ = 100;
};
