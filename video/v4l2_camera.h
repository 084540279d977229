#pragma once
// V4L2 cameras through libv4l2 (which converts whatever the driver streams
// into the formats asked for here).
//
// The capture format is a pure choice among what the camera offers, so it
// is tested without a camera: planar 4:2:0 at 176 x 144, else 24-bit RGB at
// that size, else the offered size nearest to it (4:2:0 before RGB), which
// the camera then scales and crops to QCIF (video_image.h FitToQcif).

#include <cstdint>
#include <string>
#include <vector>

#include "video/camera.h"

// One pixel format at one size (or range of sizes) the camera offers.
struct OfferedFormat {
  uint32_t pixelFormat = 0;  // V4L2_PIX_FMT_...
  int minWidth = 0, minHeight = 0;
  int maxWidth = 0, maxHeight = 0;  // equal to the minimum for a fixed size
};

struct CaptureFormatChoice {
  uint32_t pixelFormat = 0;
  int width = 0;
  int height = 0;
};

// 0 with the choice, or -2 when nothing usable (4:2:0 or RGB24) is offered.
int ChooseCaptureFormat(const std::vector<OfferedFormat>& offered, CaptureFormatChoice* choice);

struct V4l2CameraInfo {
  std::string name;  // the card's name, blanks trimmed
  std::string path;  // the device node
};

// The capture devices among the "video*" nodes of deviceFolder ("/dev").
std::vector<V4l2CameraInfo> ListV4l2Cameras(const std::string& deviceFolder);

class V4l2Camera final : public Camera {
 public:
  explicit V4l2Camera(std::string path);
  ~V4l2Camera() override;
  int Start(std::string* error) override;
  void Stop() override;
  int NextFrame(int timeoutMs, CameraFrame* frame) override;

 private:
  struct Buffer {
    void* start = nullptr;
    size_t length = 0;
  };
  int Negotiate(std::string* error);
  void ConvertBuffer(const uint8_t* bytes, size_t size, VideoImage* out);

  std::string path_;
  int fd_ = -1;
  CaptureFormatChoice format_;
  uint32_t bytesPerLine_ = 0;
  std::vector<Buffer> buffers_;
  VideoImage raw_;
};
