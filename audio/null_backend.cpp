/*
 * Provides the null device's streams, which take their timing from the paced base classes and
 * carry no audio: capture hands out zeros as samples come due, and playback accepts what it is
 * given and drops it.
 */
#include "audio/null_backend.h"

#include <algorithm>

#include "audio/paced_stream.h"

namespace {

class NullCapture final : public PacedCaptureStream {
 public:
  using PacedCaptureStream::PacedCaptureStream;

 protected:
  void Produce(int16_t* out, int count) override { std::fill(out, out + count, int16_t{0}); }
  // Silence has no position to skip past, so dropping the samples that overflow the buffer needs
  // no work.
  void Discard(int64_t) override {}
};

class NullPlayback final : public PacedPlaybackStream {
 public:
  using PacedPlaybackStream::PacedPlaybackStream;

 protected:
  void Consume(const int16_t*, int) override {}
};

}  // namespace

std::unique_ptr<CaptureStream> OpenNullCapture(const AudioStreamParams& params) {
  return std::make_unique<NullCapture>(params);
}

std::unique_ptr<PlaybackStream> OpenNullPlayback(const AudioStreamParams& params) {
  return std::make_unique<NullPlayback>(params);
}
