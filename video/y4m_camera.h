#pragma once
// The headless camera "file:<path>" that plays a YUV4MPEG2 file: its 4:2:0
// pictures (any size, fitted to QCIF) at the file's frame rate, from the
// start again after the last one.
//
// The file is outside input: the header is checked (size bounded, only
// 4:2:0 colour) before any picture is read.

#include <cstdint>
#include <fstream>
#include <string>

#include "video/camera.h"

struct Y4mHeader {
  int width = 0;
  int height = 0;
  int rateNumerator = 30;
  int rateDenominator = 1;
};

inline constexpr int kMaxY4mSide = 4096;

// Parses the stream header line (without its newline). 0, or -1 when it is
// not a YUV4MPEG2 header this camera can play.
int ParseY4mHeader(const std::string& line, Y4mHeader* header);

class Y4mCamera final : public Camera {
 public:
  Y4mCamera(std::string path, const TickClock* clock);
  int Start(std::string* error) override;
  void Stop() override;
  int NextFrame(int timeoutMs, CameraFrame* frame) override;

 private:
  int ReadPicture(VideoImage* picture);

  std::string path_;
  const TickClock* clock_;
  std::ifstream file_;
  std::streampos firstFrame_{};
  Y4mHeader header_;
  VideoImage raw_;
  bool started_ = false;
  uint32_t startTime_ = 0;
  uint32_t index_ = 0;
};
