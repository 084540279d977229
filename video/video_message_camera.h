#pragma once
// The picture leg of a recording: a thread of its own takes pictures from
// the chosen camera, keeps 10 a second by their capture times, compresses
// each one to VP3.1 and hands the frame to the recording; every kept
// picture also goes to the local preview. The microphone leg (the window's
// capture) is the recording's clock, so the camera may deliver fewer
// frames than asked: the frame-rate fix-up at the end of the recording
// makes the file play at the rate the camera really gave.
//
// How to use:
//   VideoMessageCamera camera;
//   camera.Start("test-pattern", nullptr,
//                [&](const uint8_t* f, size_t n, bool key) { recorder.AddVideoFrame(f, n, key); },
//                [&](const VideoImage& picture) { preview.ShowPicture(picture); }, &error);
//   ...
//   camera.Stop();  // the thread has ended when this returns
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "video/video_image.h"

class Camera;
class TickClock;

// A message is recorded at the best the codec offers: it travels as a file,
// so no link's bandwidth limits it while it is made.
inline constexpr int kVideoMessageFramesPerSecond = 10;
inline constexpr int kVideoMessageDataRate = 6000;  // bytes per second

class VideoMessageCamera {
 public:
  using FrameSink = std::function<void(const uint8_t* frame, size_t size, bool keyFrame)>;
  using PreviewSink = std::function<void(const VideoImage& picture)>;

  VideoMessageCamera();
  ~VideoMessageCamera();
  VideoMessageCamera(const VideoMessageCamera&) = delete;
  VideoMessageCamera& operator=(const VideoMessageCamera&) = delete;

  // Opens and starts the camera of that name (clock paces the headless
  // cameras; null: the system clock) and the compressor, then starts the
  // thread. Both sinks run on that thread. 0, or -1 with a sentence in
  // error when a camera runs already or cannot be opened or started.
  int Start(const std::string& cameraName, const TickClock* clock, FrameSink frames, PreviewSink preview,
            std::string* error);
  // Ends the thread and closes the camera. No sink runs once this returns.
  void Stop();
  bool running() const { return running_.load(); }
  // True when the camera went away while it ran (the thread then ended).
  bool failed() const { return failed_.load(); }
  uint32_t framesCompressed() const { return frames_.load(); }

 private:
  void Run(FrameSink frames, PreviewSink preview);

  std::unique_ptr<Camera> camera_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};
  std::atomic<uint32_t> frames_{0};
};
