#pragma once
// Cameras, chosen by name like the sound devices.
//
// How to use: ListCameras() gives the names to offer (V4L2 cameras by their
// card names, then the test pattern); OpenCamera(name) opens one, Start()
// starts it, and NextFrame() hands over each picture the camera takes, as a
// QCIF I420 picture with the time it was taken (ms on the TickCount() clock,
// or on the clock the headless cameras were given). Pacing to the call's
// frame rate is not the camera's business: see video/frame_pacer.h.
//
// Kinds of camera:
//  - V4L2 cameras through libv4l2, which converts the driver's formats; the
//    format is chosen by ChooseCaptureFormat (video/v4l2_camera.h);
//  - "test-pattern": a moving colour pattern with the frame counter drawn
//    into it, 30 pictures per second; never needs hardware;
//  - "file:" + path of a YUV4MPEG2 (.y4m) file with 4:2:0 pictures, played
//    at the file's frame rate and started again at its end.
// The headless kinds are never confused with a V4L2 camera: no card name is
// "test-pattern" or starts with "file:" (such cards are not listed).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "video/video_image.h"

class TickClock;

inline constexpr char kTestPatternCameraName[] = "test-pattern";
inline constexpr char kFileCameraPrefix[] = "file:";

struct CameraFrame {
  VideoImage image;             // always QCIF
  uint32_t captureTimeMs = 0;   // when the picture was taken
};

class Camera {
 public:
  virtual ~Camera() = default;
  // Starts taking pictures. 0, or -1 when the camera refuses (error says why).
  virtual int Start(std::string* error) = 0;
  virtual void Stop() = 0;
  // Waits at most timeoutMs for the next picture. 1: frame filled; 0: none
  // yet; -1: the camera failed or went away.
  virtual int NextFrame(int timeoutMs, CameraFrame* frame) = 0;
};

// The names of the cameras present (V4L2 cards), then "test-pattern".
std::vector<std::string> ListCameras();

// Opens the camera of that name; null and a sentence in error when there is
// none. clock paces the headless cameras (the system clock when null).
std::unique_ptr<Camera> OpenCamera(const std::string& name, const TickClock* clock, std::string* error);
