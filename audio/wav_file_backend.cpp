/*
 * Adapts WAV files to the paced capture and playback streams. Capture plays back the samples of a
 * 16-bit mono file whose rate matches the stream. Playback records everything given to it into a
 * new 16-bit mono file at the stream's rate. The open functions check the file before building a
 * stream, returning nullptr and a message on failure. Each stream owns its reader or writer, so
 * destroying the stream closes the file, and the writer's destructor finishes the header.
 */
#include "audio/wav_file_backend.h"

#include <algorithm>

#include "audio/paced_stream.h"
#include "audio/wav_file.h"

namespace {

class WavFileCapture final : public PacedCaptureStream {
 public:
  WavFileCapture(const AudioStreamParams& params, std::unique_ptr<WavReader> reader)
      : PacedCaptureStream(params), reader_(std::move(reader)) {}

 protected:
  // Reads until count samples are filled or the reader returns nothing. The rest is zeroed, so
  // past the file's end the capture yields silence.
  void Produce(int16_t* out, int count) override {
    int got = 0;
    while (got < count) {
      const int n = reader_->ReadSamples(out + got, count - got);
      if (n <= 0) break;
      got += n;
    }
    std::fill(out + got, out + count, int16_t{0});
  }
  // Skips without reading; past the end it moves nothing, and the count skipped is not needed.
  void Discard(int64_t count) override { reader_->SkipSamples(count); }

 private:
  std::unique_ptr<WavReader> reader_;
};

class WavFilePlayback final : public PacedPlaybackStream {
 public:
  WavFilePlayback(const AudioStreamParams& params, std::unique_ptr<WavWriter> writer)
      : PacedPlaybackStream(params), writer_(std::move(writer)) {}

 protected:
  // A full disk must not stop the output: what cannot be written is lost.
  void Consume(const int16_t* samples, int count) override { writer_->Write(samples, static_cast<size_t>(count)); }

 private:
  std::unique_ptr<WavWriter> writer_;
};

void SetError(std::string* error, std::string text) {
  // The error text is optional; a null pointer discards it.
  if (error != nullptr) *error = std::move(text);
}

}  // namespace

std::unique_ptr<CaptureStream> OpenWavFileCapture(const std::string& path, const AudioStreamParams& params,
                                                  std::string* error) {
  auto reader = std::make_unique<WavReader>();
  const int rc = reader->Open(path);
  if (rc != kWavOk) {
    SetError(error, path + ": " + WavErrorText(rc));
    return nullptr;
  }
  const WavFormat& f = reader->layout().format;
  // Nothing is converted, so the file must already be 16-bit mono PCM at exactly the stream's
  // rate. The message lists the file's tag, bits, channels and rate next to what is needed.
  if (!IsPcm16Mono(f) || f.sampleRate != static_cast<uint32_t>(params.sampleRate)) {
    SetError(error, path + ": format " + std::to_string(f.effectiveTag) + ", " + std::to_string(f.bitsPerSample) +
                        "-bit, " + std::to_string(f.channels) + " channel(s) at " + std::to_string(f.sampleRate) +
                        " samples/s; the capture needs 16-bit PCM, 1 channel at " +
                        std::to_string(params.sampleRate) + " samples/s");
    return nullptr;
  }
  return std::make_unique<WavFileCapture>(params, std::move(reader));
}

std::unique_ptr<PlaybackStream> OpenWavFilePlayback(const std::string& path, const AudioStreamParams& params,
                                                    std::string* error) {
  auto writer = std::make_unique<WavWriter>();
  // The file always gets one channel at the stream's rate.
  if (writer->Open(path, static_cast<uint32_t>(params.sampleRate), 1) != kWavOk) {
    SetError(error, path + ": cannot create the file");
    return nullptr;
  }
  return std::make_unique<WavFilePlayback>(params, std::move(writer));
}
