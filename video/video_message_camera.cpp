/*
 * Runs the picture leg of a recording on a thread of its own: Start opens and starts the camera,
 * resets the counters and flags, then starts the thread, and Run creates the compressor and loops
 * until Stop sets the stop flag or the camera reports an error. Each picture first passes the
 * pacer by its capture time; a kept picture is compressed and the frame goes to the frame sink,
 * and the picture then goes to the preview. The atomics are the only state the thread shares with
 * the caller.
 */
#include "video/video_message_camera.h"

#include <vector>

#include "platform/thread_start.h"
#include "video/camera.h"
#include "video/frame_pacer.h"
#include "video/vp31_codec.h"

namespace {

// How long one wait for a picture lasts: short enough that Stop never
// waits long for the thread.
constexpr int kPictureWaitMs = 50;

}  // namespace

VideoMessageCamera::VideoMessageCamera() = default;

VideoMessageCamera::~VideoMessageCamera() { Stop(); }

int VideoMessageCamera::Start(const std::string& cameraName, const TickClock* clock, FrameSink frames,
                              PreviewSink preview, std::string* error) {
  // A thread that ended on its own is still joinable, so Stop must run before the camera can start
  // again.
  if (running_.load() || thread_.joinable()) {
    if (error) *error = "the camera is recording already";
    return -1;
  }
  camera_ = OpenCamera(cameraName, clock, error);
  if (camera_ == nullptr) return -1;
  if (camera_->Start(error) != 0) {
    camera_.reset();
    return -1;
  }
  // The flags are reset before the thread starts, so the thread never sees those of an earlier
  // run.
  stop_ = false;
  failed_ = false;
  frames_ = 0;
  running_ = true;
  // The sinks move into the thread's closure, so the object keeps no copy of them.
  thread_ = StartThread([this, frames = std::move(frames), preview = std::move(preview)]() mutable {
    Run(std::move(frames), std::move(preview));
  });
  return 0;
}

void VideoMessageCamera::Stop() {
  stop_ = true;
  // The thread is joined before the camera is closed, because Run reads camera_ until it returns.
  if (thread_.joinable()) thread_.join();
  if (camera_) camera_->Stop();
  camera_.reset();
  running_ = false;
}

void VideoMessageCamera::Run(FrameSink frames, PreviewSink preview) {
  // The compressor starts here, so its first frame is a key frame.
  Vp31Encoder encoder;
  if (encoder.Start(kVideoMessageDataRate, kVideoMessageFramesPerSecond) != 0) {
    // A compressor that cannot start also sets failed_, and the thread then ends before taking any
    // picture.
    failed_ = true;
    running_ = false;
    return;
  }
  FramePacer pacer;
  pacer.SetFrameRate(kVideoMessageFramesPerSecond);
  CameraFrame picture;
  std::vector<uint8_t> frame;
  while (!stop_.load()) {
    // Negative means the camera failed, 0 that no picture came within the wait, so stop_ is
    // checked at least every 50 ms.
    const int got = camera_->NextFrame(kPictureWaitMs, &picture);
    if (got < 0) {
      failed_ = true;
      break;
    }
    if (got == 0 || !pacer.Keep(picture.captureTimeMs)) continue;
    bool key = false;
    // An empty frame is neither passed on nor counted, but the picture still goes to the preview.
    if (encoder.Encode(picture.image, &frame, &key) == 0 && !frame.empty()) {
      if (frames) frames(frame.data(), frame.size(), key);
      ++frames_;
    }
    if (preview) preview(picture.image);
  }
  running_ = false;
}
