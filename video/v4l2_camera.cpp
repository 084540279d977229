/*
 * Finds, configures and reads V4L2 cameras through libv4l2. ListV4l2Cameras probes "video*" nodes
 * for capture cards; Start opens the node, picks a format from the enumerated offers, sets it,
 * maps and queues the driver's buffers and starts streaming; NextFrame waits for a filled buffer,
 * converts it to QCIF I420 and hands the buffer back. Stop undoes Start and runs before each Start
 * and in the destructor.
 */
#include "video/v4l2_camera.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/tick_clock.h"

namespace {

// The driver may grant a different non-zero count; Start maps whatever it grants.
constexpr int kBufferCount = 4;

// Repeats the call when a signal interrupts it.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = v4l2_ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// All-blank text becomes empty, which keeps such a card out of the list.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The size of the offer nearest to QCIF, and how far it is.
int NearestSize(const OfferedFormat& offer, int* width, int* height) {
  *width = std::clamp(kQcifWidth, offer.minWidth, std::max(offer.minWidth, offer.maxWidth));
  *height = std::clamp(kQcifHeight, offer.minHeight, std::max(offer.minHeight, offer.maxHeight));
  // The clamp pulls the size towards QCIF, so 0 means 176 x 144 itself is offered; a fixed 320 x
  // 240 offer lies 144 + 96 = 240 away.
  return std::abs(*width - kQcifWidth) + std::abs(*height - kQcifHeight);
}

// Scans at most 64 formats and 64 sizes each, stopping at the first index the driver rejects.
std::vector<OfferedFormat> EnumerateOffers(int fd) {
  std::vector<OfferedFormat> offers;
  for (uint32_t f = 0; f < 64; ++f) {
    v4l2_fmtdesc desc{};
    desc.index = f;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0) break;
    bool any = false;
    for (uint32_t s = 0; s < 64; ++s) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = desc.pixelformat;
      if (Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      OfferedFormat offer;
      offer.pixelFormat = desc.pixelformat;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        offer.minWidth = offer.maxWidth = static_cast<int>(size.discrete.width);
        offer.minHeight = offer.maxHeight = static_cast<int>(size.discrete.height);
      } else {
        offer.minWidth = static_cast<int>(size.stepwise.min_width);
        offer.maxWidth = static_cast<int>(size.stepwise.max_width);
        offer.minHeight = static_cast<int>(size.stepwise.min_height);
        offer.maxHeight = static_cast<int>(size.stepwise.max_height);
      }
      offers.push_back(offer);
      any = true;
      // A stepwise or continuous answer already holds the whole range, so no further index is
      // asked for.
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
    if (!any) {
      // A driver that lists no sizes: ask for QCIF and let S_FMT adjust it.
      offers.push_back({desc.pixelformat, kQcifWidth, kQcifHeight, kQcifWidth, kQcifHeight});
    }
  }
  return offers;
}

}  // namespace

// The first pass takes an exact QCIF offer, looking for 4:2:0 across all offers before RGB24.
int ChooseCaptureFormat(const std::vector<OfferedFormat>& offered, CaptureFormatChoice* choice) {
  for (uint32_t wanted : {V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_RGB24}) {
    for (const OfferedFormat& offer : offered) {
      int w, h;
      if (offer.pixelFormat == wanted && NearestSize(offer, &w, &h) == 0) {
        *choice = {wanted, w, h};
        return 0;
      }
    }
  }
  // Strict < keeps the first of equally near offers, so 4:2:0 beats RGB24 at equal distance;
  // minimum sizes under 2 are skipped and the choice is rounded down to even.
  int best = INT_MAX;
  for (uint32_t wanted : {V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_RGB24}) {
    for (const OfferedFormat& offer : offered) {
      int w, h;
      if (offer.pixelFormat != wanted || offer.minWidth < 2 || offer.minHeight < 2) continue;
      const int distance = NearestSize(offer, &w, &h);
      if (distance < best) {
        best = distance;
        *choice = {wanted, w & ~1, h & ~1};
      }
    }
  }
  return best == INT_MAX ? -2 : 0;
}

std::vector<V4l2CameraInfo> ListV4l2Cameras(const std::string& deviceFolder) {
  std::vector<V4l2CameraInfo> cameras;
  DIR* dir = opendir(deviceFolder.c_str());
  if (!dir) return cameras;
  std::vector<std::string> nodes;
  while (dirent* entry = readdir(dir)) {
    // Every entry whose name begins with "video" is probed.
    if (std::strncmp(entry->d_name, "video", 5) == 0) nodes.push_back(deviceFolder + "/" + entry->d_name);
  }
  closedir(dir);
  // The order is by text, so "video10" comes before "video2".
  std::sort(nodes.begin(), nodes.end());
  for (const std::string& node : nodes) {
    const int fd = v4l2_open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) continue;
    v4l2_capability caps{};
    if (Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
      // device_caps, when flagged, describes this node rather than the whole device.
      const uint32_t kinds = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
      // The card field need not end in a NUL, so strnlen bounds it.
      const std::string name = Trim(std::string(reinterpret_cast<const char*>(caps.card),
                                                strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card)));
      // A card may not pose as one of the headless cameras.
      const bool reserved = name == kTestPatternCameraName || name.rfind(kFileCameraPrefix, 0) == 0;
      if ((kinds & V4L2_CAP_VIDEO_CAPTURE) && (kinds & V4L2_CAP_STREAMING) && !name.empty() && !reserved)
        cameras.push_back({name, node});
    }
    v4l2_close(fd);
  }
  return cameras;
}

V4l2Camera::V4l2Camera(std::string path) : path_(std::move(path)) {}

V4l2Camera::~V4l2Camera() { Stop(); }

int V4l2Camera::Negotiate(std::string* error) {
  if (ChooseCaptureFormat(EnumerateOffers(fd_), &format_) != 0) {
    if (error) *error = "the camera offers neither 4:2:0 nor RGB pictures";
    return -1;
  }
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = static_cast<uint32_t>(format_.width);
  fmt.fmt.pix.height = static_cast<uint32_t>(format_.height);
  fmt.fmt.pix.pixelformat = format_.pixelFormat;
  fmt.fmt.pix.field = V4L2_FIELD_ANY;
  // The driver may change what is asked; a different pixel format or a size outside 2 to 4096 is
  // refused.
  if (Ioctl(fd_, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != format_.pixelFormat ||
      fmt.fmt.pix.width < 2 || fmt.fmt.pix.height < 2 || fmt.fmt.pix.width > 4096 || fmt.fmt.pix.height > 4096) {
    if (error) *error = "the camera refuses the picture format";
    return -1;
  }
  // The driver may have adjusted the size: take what it agreed to.
  format_.width = static_cast<int>(fmt.fmt.pix.width);
  format_.height = static_cast<int>(fmt.fmt.pix.height);
  // Kept as the row stride for RGB pictures.
  bytesPerLine_ = fmt.fmt.pix.bytesperline;
  return 0;
}

int V4l2Camera::Start(std::string* error) {
  // Stopping first makes a second Start release the earlier device and buffers.
  Stop();
  fd_ = v4l2_open(path_.c_str(), O_RDWR | O_NONBLOCK);
  if (fd_ < 0) {
    if (error) *error = "cannot open " + path_;
    return -1;
  }
  if (Negotiate(error) != 0) {
    Stop();
    return -1;
  }
  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (Ioctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) {
    if (error) *error = "the camera cannot stream";
    Stop();
    return -1;
  }
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) break;
    void* start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
    if (start == MAP_FAILED) break;
    // The buffer is recorded before QBUF so Stop unmaps it even when queueing fails; any failure
    // leaves fewer buffers than granted, which the next check catches.
    buffers_.push_back({start, buffer.length});
    if (Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0) break;
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (buffers_.size() != request.count || Ioctl(fd_, VIDIOC_STREAMON, &type) < 0) {
    if (error) *error = "the camera refuses to stream";
    Stop();
    return -1;
  }
  return 0;
}

void V4l2Camera::Stop() {
  // Already closed: nothing to do, so Stop may be called any number of times.
  if (fd_ < 0) return;
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  Ioctl(fd_, VIDIOC_STREAMOFF, &type);
  for (const Buffer& b : buffers_) v4l2_munmap(b.start, b.length);
  buffers_.clear();
  v4l2_close(fd_);
  fd_ = -1;
}

void V4l2Camera::ConvertBuffer(const uint8_t* bytes, size_t size, VideoImage* out) {
  const int w = format_.width & ~1;
  const int h = format_.height & ~1;
  if (format_.pixelFormat == V4L2_PIX_FMT_RGB24) {
    // bytesperline may exceed width * 3 by padding; a smaller value is taken as width * 3.
    const size_t stride = std::max<size_t>(bytesPerLine_, static_cast<size_t>(format_.width) * 3);
    // A buffer too short for h rows is dropped without touching out.
    if (size < stride * static_cast<size_t>(h)) return;
    std::vector<uint8_t> packed(static_cast<size_t>(w) * h * 3);
    // Copies w * 3 bytes of each row, leaving out the padding and an odd last column.
    for (int y = 0; y < h; ++y) std::memcpy(&packed[static_cast<size_t>(y) * w * 3], bytes + y * stride, w * 3u);
    RgbToI420(packed.data(), w, h, &raw_);
  } else {
    raw_.Resize(w, h);
    // The 4:2:0 buffer is taken as packed planes of w x h, copied as it stands.
    if (size < raw_.data.size()) return;
    std::memcpy(raw_.data.data(), bytes, raw_.data.size());
  }
  FitToQcif(raw_, out);
}

int V4l2Camera::NextFrame(int timeoutMs, CameraFrame* frame) {
  if (fd_ < 0) return -1;
  pollfd p{fd_, POLLIN, 0};
  // A negative timeout polls without waiting; an interrupted poll counts as no picture yet.
  const int ready = poll(&p, 1, std::max(timeoutMs, 0));
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  // The node is non-blocking, so EAGAIN means no buffer was ready.
  if (Ioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) return errno == EAGAIN ? 0 : -1;
  // A buffer index outside the mapped ones is not read, but the buffer is still handed back.
  if (buffer.index < buffers_.size()) {
    ConvertBuffer(static_cast<const uint8_t*>(buffers_[buffer.index].start),
                  std::min<size_t>(buffer.bytesused, buffers_[buffer.index].length), &frame->image);
    // Monotonic buffer times share TickCount()'s clock; other drivers'
    // times are not comparable, so the picture is timed on arrival.
    if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC)
      frame->captureTimeMs = static_cast<uint32_t>(static_cast<uint64_t>(buffer.timestamp.tv_sec) * 1000 +
                                                   static_cast<uint64_t>(buffer.timestamp.tv_usec) / 1000);
    else
      frame->captureTimeMs = TickCount();
  }
  // Requeuing returns the buffer to the driver; without it the driver would run out of buffers to
  // fill.
  Ioctl(fd_, VIDIOC_QBUF, &buffer);
  return frame->image.Empty() ? 0 : 1;
}
