#pragma once
// Recording a video message: compressed camera frames and coded microphone
// audio go into one AVI file. Two threads feed it at once: the camera's
// (AddVideoFrame) and the audio side's (AddAudio, 16-bit mono PCM at the
// capture rate, resampled here to the codec's rate and coded in whole
// frames). Stop waits for neither: a frame or block that arrives after Stop
// is dropped, as the flag is cleared first and the file's lock then closes
// it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/codec_coder.h"
#include "audio/resampler.h"
#include "video/avi_frame_rate.h"
#include "video/avi_writer.h"

// The codec a message is recorded with for the setting `Codec`: GSM 6.10 in
// its standard framing (8), and any codec without a wave format of its own,
// are stored as MS-GSM 6.10 (0), which every player of these files knows.
int VideoMessageAudioCodec(int settingCodec);

// The audio stream description of codec index for a message.
bool VideoMessageAudioStream(int codec, AviAudioStream* out);

class VideoMessageRecorder {
 public:
  VideoMessageRecorder() = default;
  ~VideoMessageRecorder();
  VideoMessageRecorder(const VideoMessageRecorder&) = delete;
  VideoMessageRecorder& operator=(const VideoMessageRecorder&) = delete;

  // Creates the file (an old one at path is removed) for audio arriving at
  // captureRate (8000, 16000 or 32000). 0, or -1 when a recording runs or
  // the file or the coder cannot be made (nothing then keeps running).
  int Start(const std::string& path, int settingCodec, int captureRate);
  // Appends one compressed frame. Ignored while not recording.
  void AddVideoFrame(const uint8_t* data, size_t size, bool keyFrame);
  // Appends audio at the capture rate; whole codec frames are coded and
  // stored, the rest waits for the next call. Ignored while not recording.
  void AddAudio(const int16_t* pcm, int samples);
  // Closes the file and corrects its frame rate from the audio clock. 0, or
  // -1 when not recording or the file could not be finished.
  int Stop();

  bool recording() const { return recording_.load(); }
  // Milliseconds of audio recorded, the recording's clock.
  int64_t recordedMs() const;
  uint64_t fileBytes() const { return writer_.fileBytes(); }
  uint32_t videoFrames() const { return writer_.videoFrames(); }
  uint32_t audioBlocks() const { return writer_.audioBlocks(); }
  const std::string& path() const { return path_; }

 private:
  std::atomic<bool> recording_{false};
  std::string path_;
  AviWriter writer_;
  std::mutex audioLock_;  // the audio leg: coder, resampler, pending samples
  CodecContext encoder_;
  Resampler resampler_;
  int codec_ = 0;
  int captureRate_ = 0;
  std::vector<int16_t> pending_;  // at the codec's rate, less than one frame
  std::atomic<uint64_t> audioSamples_{0};  // coded, at the codec's rate
};
