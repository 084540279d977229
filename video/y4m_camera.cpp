/*
 * Reads a YUV4MPEG2 file as a camera. The header line is parsed and bounded first. Pictures are
 * then read one per call at times set by the file's frame rate, from the stream start plus the
 * picture index. When a read fails, reading rewinds to just after the header.
 */
#include "video/y4m_camera.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/tick_clock.h"

namespace {

// Limits every line read, header or FRAME, so a file without newlines cannot grow the string
// without end.
constexpr size_t kMaxHeaderLine = 1024;

// True only when a newline ends the line; the newline is not stored. End of file and over-long
// lines give false.
bool ReadLine(std::ifstream& file, std::string* line) {
  line->clear();
  char c = 0;
  while (file.get(c)) {
    if (c == '\n') return true;
    if (line->size() >= kMaxHeaderLine) return false;
    line->push_back(c);
  }
  return false;
}

// Nine digits at most keep v within int: 999999999 is below 2^31. Signs and zero are refused.
bool ParsePositive(const std::string& text, int limit, int* value) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v <= 0 || v > limit) return false;
  *value = v;
  return true;
}

}  // namespace

// W and H default to 0, so a header without them fails the size check. F keeps 30:1 when absent. A
// repeated tag takes its last value.
int ParseY4mHeader(const std::string& line, Y4mHeader* header) {
  std::istringstream words(line);
  std::string word;
  if (!(words >> word) || word != "YUV4MPEG2") return -1;
  Y4mHeader h;
  while (words >> word) {
    const std::string value = word.substr(1);
    switch (word[0]) {
      case 'W':
        if (!ParsePositive(value, kMaxY4mSide, &h.width)) return -1;
        break;
      case 'H':
        if (!ParsePositive(value, kMaxY4mSide, &h.height)) return -1;
        break;
      case 'F': {
        const size_t colon = value.find(':');
        if (colon == std::string::npos || !ParsePositive(value.substr(0, colon), 1000000, &h.rateNumerator) ||
            !ParsePositive(value.substr(colon + 1), 1000000, &h.rateDenominator))
          return -1;
        break;
      }
      case 'C':
        // The check is a prefix test, so "420jpeg" and "420mpeg2" pass too.
        if (value.rfind("420", 0) != 0) return -1;
        break;
      case 'I':
        if (value != "p" && value != "?") return -1;
        break;
      default:
        break;  // aspect ratio, comments and extensions change nothing here
    }
  }
  if (h.width < 2 || h.height < 2 || h.width % 2 || h.height % 2) return -1;
  *header = h;
  return 0;
}

Y4mCamera::Y4mCamera(std::string path, const TickClock* clock)
    : path_(std::move(path)), clock_(clock ? clock : &SystemTickClock::Instance()) {}

int Y4mCamera::Start(std::string* error) {
  file_.close();
  file_.clear();
  file_.open(path_, std::ios::binary);
  std::string line;
  if (!file_ || !ReadLine(file_, &line) || ParseY4mHeader(line, &header_) != 0) {
    if (error) *error = "\"" + path_ + "\" is not a readable 4:2:0 YUV4MPEG2 file";
    file_.close();
    return -1;
  }
  // Rewinding returns here, to the first FRAME line.
  firstFrame_ = file_.tellg();
  raw_.Resize(header_.width, header_.height);
  started_ = true;
  startTime_ = clock_->Now();
  index_ = 0;
  return 0;
}

void Y4mCamera::Stop() {
  started_ = false;
  file_.close();
}

int Y4mCamera::ReadPicture(VideoImage* picture) {
  std::string line;
  // The second attempt reads from the rewound start; if that fails too, the file holds no whole
  // picture.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (ReadLine(file_, &line) && line.rfind("FRAME", 0) == 0 &&
        file_.read(reinterpret_cast<char*>(picture->data.data()), static_cast<std::streamsize>(picture->data.size())))
      return 0;
    // The end (or a cut-off last picture): play from the start again.
    file_.clear();
    file_.seekg(firstFrame_);
  }
  return -1;
}

int Y4mCamera::NextFrame(int timeoutMs, CameraFrame* frame) {
  if (!started_) return -1;
  // An example: at 30000:1001, index 30 is due 30*1000*1001/30000 = 1001 ms after the start. The
  // 64-bit product keeps large indexes from overflowing.
  const uint64_t dueOffset = uint64_t{index_} * 1000 * static_cast<uint64_t>(header_.rateDenominator) /
                             static_cast<uint64_t>(header_.rateNumerator);
  const uint32_t due = startTime_ + static_cast<uint32_t>(dueOffset);
  // The signed difference stays right across a 32-bit clock wrap.
  const int32_t wait = static_cast<int32_t>(due - clock_->Now());
  if (wait > 0) {
    // An injected clock never sleeps here: the caller advances it and calls again.
    if (clock_ != &SystemTickClock::Instance()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int32_t>(wait, std::max(timeoutMs, 0))));
    if (wait > timeoutMs) return 0;
  }
  if (ReadPicture(&raw_) != 0) return -1;
  FitToQcif(raw_, &frame->image);
  // The due time, not the read time, keeps timestamps evenly spaced; late frames are delivered
  // back to back, none skipped.
  frame->captureTimeMs = due;
  ++index_;
  return 1;
}
