/*
 * Places the own picture in a quarter of the peer's, converts a decoded I420 picture to top-down
 * RGB and encodes RGB as a 24-bit BMP. WriteSnapshot encodes first, then claims a name by
 * exclusive creation, trying numbered names in turn, and unlinks the file if writing or closing it
 * fails.
 */
#include "video/call_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kMaxNumbered = 1000;
// A 14-byte file header plus a 40-byte info header; the pixels start at 54.
constexpr int kBmpHeaderBytes = 14 + 40;

void PutLe16(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  (*out)[at] = static_cast<uint8_t>(value);
  (*out)[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  PutLe16(out, at, value & 0xFFFF);
  PutLe16(out, at + 2, value >> 16);
}

// Loops over short writes and retries on EINTR; a write of 0 bytes counts as failure so the loop
// cannot spin.
bool WriteAllTo(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

PictureRect PipPlace(int width, int height, PipQuarter quarter) {
  // Halves round down, so odd sizes leave the extra pixel to the peer: 265 × 217 at bottom right
  // gives 132 × 108 at 133, 109.
  const int w = std::max(width, 0) / 2;
  const int h = std::max(height, 0) / 2;
  const bool right = quarter == PipQuarter::kTopRight || quarter == PipQuarter::kBottomRight;
  const bool bottom = quarter == PipQuarter::kBottomLeft || quarter == PipQuarter::kBottomRight;
  return {right ? width - w : 0, bottom ? height - h : 0, w, h};
}

PipQuarter QuarterAt(int width, int height, int x, int y) {
  // 2 * x >= width puts the middle column on the right: with width 264, x 132 is right and 131
  // left.
  const bool right = 2 * x >= width;
  const bool bottom = 2 * y >= height;
  if (bottom) return right ? PipQuarter::kBottomRight : PipQuarter::kBottomLeft;
  return right ? PipQuarter::kTopRight : PipQuarter::kTopLeft;
}

void I420ToRgb(const VideoImage& picture, std::vector<uint8_t>* rgb) {
  std::vector<uint8_t> bgr;
  I420ToBottomUpBgr(picture, false, &bgr);
  const int w = picture.width;
  const int h = picture.height;
  rgb->resize(bgr.size());
  for (int y = 0; y < h; ++y) {
    // Output row y comes from buffer row h − 1 − y, turning bottom-up rows top-down; each row is
    // read as w × 3 unpadded bytes.
    const uint8_t* from = bgr.data() + static_cast<size_t>(h - 1 - y) * w * 3;
    uint8_t* to = rgb->data() + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      to[3 * x] = from[3 * x + 2];
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }
}

std::vector<uint8_t> EncodeBmp24(const uint8_t* rgb, int width, int height) {
  if (rgb == nullptr || width <= 0 || height <= 0) return {};
  // Rounds up to a multiple of four: a width of 3 gives 9 bytes, padded to 12.
  const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const size_t imageBytes = rowBytes * static_cast<size_t>(height);
  std::vector<uint8_t> out(kBmpHeaderBytes + imageBytes, 0);
  out[0] = 'B';
  out[1] = 'M';
  PutLe32(&out, 2, static_cast<uint32_t>(out.size()));
  PutLe32(&out, 10, kBmpHeaderBytes);
  PutLe32(&out, 14, 40);
  PutLe32(&out, 18, static_cast<uint32_t>(width));
  PutLe32(&out, 22, static_cast<uint32_t>(height));  // positive: rows bottom-up
  PutLe16(&out, 26, 1);
  PutLe16(&out, 28, 24);
  PutLe32(&out, 34, static_cast<uint32_t>(imageBytes));
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = rgb + static_cast<size_t>(height - 1 - y) * width * 3;
    uint8_t* to = out.data() + kBmpHeaderBytes + static_cast<size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      to[3 * x] = from[3 * x + 2];
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }
  return out;
}

std::string WriteSnapshot(const std::string& folder, const LocalStamp& when, const std::string& peer,
                          const std::vector<uint8_t>& rgb, int width, int height) {
  // A buffer shorter than width × height × 3 bytes writes nothing.
  if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3) return "";
  const std::vector<uint8_t> file = EncodeBmp24(rgb.data(), width, height);
  std::error_code ignored;
  // Errors are ignored here; if the folder could not be made, open fails below and the call
  // returns "".
  std::filesystem::create_directories(folder, ignored);
  const std::string stem = folder + "/" + StampText(when) + " _ " + SafeSenderName(peer);
  for (int n = 1; n <= kMaxNumbered; ++n) {
    const std::string path = stem + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".bmp";
    // Created here or not at all: an existing file or link is never followed.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      // O_EXCL fails with EEXIST for any existing name, a symbolic link included, so the next
      // number is tried.
      if (errno == EEXIST) continue;
      return "";
    }
    const bool written = WriteAllTo(fd, file);
    const bool closed = close(fd) == 0;
    if (written && closed) return path;
    unlink(path.c_str());
    return "";
  }
  return "";
}
