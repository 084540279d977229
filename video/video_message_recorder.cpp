/*
 * Writes a video message to one AVI file. Start chooses the stored codec, describes its stream,
 * opens the encoder and creates the file, and sets recording_ only after all of that.
 * AddVideoFrame appends frames directly. AddAudio resamples into pending_ and codes whole frames
 * under audioLock_. Stop clears the flag, closes the encoder and file, and corrects the frame rate
 * from the audio length. audioSamples_ counts only stored samples and gives recordedMs.
 */
#include "video/video_message_recorder.h"

#include "audio/codec_table.h"

int VideoMessageAudioCodec(int settingCodec) {
  const CodecRow* row = CodecRowAt(settingCodec);
  // A missing row also falls back to 0: the settings -1 and 12 are stored as 0, while 10 stays 10.
  if (settingCodec == 8 || row == nullptr || row->formatTag == 0) return 0;
  return settingCodec;
}

bool VideoMessageAudioStream(int codec, AviAudioStream* out) {
  const CodecRow* row = CodecRowAt(codec);
  uint8_t format[kCodecWaveFormatMaxBytes];
  const int bytes = CodecWaveFormatBytes(codec, format, sizeof format);
  // A format of fewer than 16 bytes is refused, like a missing row.
  if (row == nullptr || bytes < 16) return false;
  out->waveFormat.assign(format, format + bytes);
  // One block lasts scale / rate seconds: MS-GSM's 320 samples at 8000 Hz make 40 ms, so 4 s are
  // 100 blocks.
  out->scale = static_cast<uint32_t>(row->pcmBytesPerFrame / 2);
  out->rate = row->sampleRate;
  out->blockAlign = static_cast<uint32_t>(row->codedBytesPerFrame);
  out->suggestedBufferSize = 10000;
  return true;
}

VideoMessageRecorder::~VideoMessageRecorder() { Stop(); }

int VideoMessageRecorder::Start(const std::string& path, int settingCodec, int captureRate) {
  if (recording_.load()) return -1;
  const int codec = VideoMessageAudioCodec(settingCodec);
  AviAudioStream audio;
  // Refused before anything is opened, so a failure leaves nothing to close.
  if (!VideoMessageAudioStream(codec, &audio) || Resampler::OutputCount(captureRate, audio.rate, 320) < 0) return -1;
  std::lock_guard<std::mutex> hold(audioLock_);
  if (OpenEncoder(codec, encoder_) == nullptr) return -1;
  if (writer_.Create(path, AviVideoStream{}, audio) != kAviWriteOk) {
    CloseCoder(encoder_);
    return -1;
  }
  path_ = path;
  codec_ = codec;
  captureRate_ = captureRate;
  resampler_ = Resampler(captureRate, static_cast<int>(audio.rate));
  pending_.clear();
  audioSamples_ = 0;
  recording_ = true;
  return 0;
}

void VideoMessageRecorder::AddVideoFrame(const uint8_t* data, size_t size, bool keyFrame) {
  if (!recording_.load() || size == 0) return;
  writer_.AddVideoFrame(data, size, keyFrame);
}

void VideoMessageRecorder::AddAudio(const int16_t* pcm, int samples) {
  if (!recording_.load() || samples <= 0) return;
  std::lock_guard<std::mutex> hold(audioLock_);
  const CodecRow* row = CodecRowAt(codec_);
  const int rate = static_cast<int>(row->sampleRate);
  const int frameSamples = row->pcmBytesPerFrame / 2;
  for (int done = 0; done < samples;) {
    // Works in passes of at most kPassSamples; pending_ grows by OutputCount and shrinks back to
    // what Convert made, or by nothing when that is negative.
    const int n = std::min(samples - done, Resampler::kPassSamples);
    const int room = Resampler::OutputCount(captureRate_, rate, n);
    const size_t at = pending_.size();
    pending_.resize(at + room);
    const int made = resampler_.Convert(captureRate_, rate, pcm + done, n, pending_.data() + at, room);
    pending_.resize(at + std::max(made, 0));
    done += n;
  }
  uint8_t coded[kMaxCodedBytesPerFrame];
  size_t used = 0;
  // At 32000 Hz, a 320-sample call gives 80 samples at 8000 Hz, so four calls fill one 320-sample
  // frame. Frames that fail to encode or store still use up their samples.
  while (pending_.size() - used >= static_cast<size_t>(frameSamples)) {
    const int bytes = EncodeFrame(encoder_, pending_.data() + used, coded);
    used += frameSamples;
    if (bytes > 0 && writer_.AddAudioBlock(coded, bytes) == kAviWriteOk) audioSamples_ += frameSamples;
  }
  // Consumed samples are erased once, which leaves pending_ with less than one frame.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

int64_t VideoMessageRecorder::recordedMs() const {
  const CodecRow* row = CodecRowAt(codec_);
  return row == nullptr ? 0 : static_cast<int64_t>(audioSamples_.load() * 1000 / row->sampleRate);
}

int VideoMessageRecorder::Stop() {
  // exchange lets exactly one Stop proceed; any later one returns -1.
  if (!recording_.exchange(false)) return -1;
  RecordedLength length;
  {
    std::lock_guard<std::mutex> hold(audioLock_);
    CloseCoder(encoder_);
    const CodecRow* row = CodecRowAt(codec_);
    // Read under audioLock_, so no block is added while the length is taken.
    length.audioBlocks = writer_.audioBlocks();
    length.pcmBytesPerBlock = static_cast<uint32_t>(row->pcmBytesPerFrame);
    length.sampleRate = row->sampleRate;
  }
  length.videoFrames = writer_.videoFrames();
  if (writer_.Close() != kAviWriteOk) return -1;
  return CorrectFrameRate(path_, length);
}
