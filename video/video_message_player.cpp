/*
 * Plays a video message on a thread of its own, with its audio as the clock. Play checks the file,
 * chooses how the audio is decoded and hands a Job to the thread, which owns it until Run returns.
 * Each pass of Run decodes one audio chunk, derives the milliseconds heard, passes due frames to
 * the sink and writes the audio. Stop sets stop_ under lock_ and wakes SleepUnlessStopped, so
 * every wait in Run ends early, then joins. The window thread reads only the atomics.
 */
#include "video/video_message_player.h"

#include <chrono>
#include <memory>

#include "audio/audio_output.h"
#include "audio/codec_coder.h"
#include "audio/codec_table.h"
#include "platform/thread_start.h"
#include "video/avi_check.h"
#include "video/avi_reader.h"

namespace {

// The length of every wait in Run: while paused, while the output is full or refuses a block, and
// after a pass without audio.
constexpr int kPollMs = 10;
// The wave format tag of uncompressed PCM; any other tag must match a row of the codec table.
constexpr uint16_t kPcmTag = 0x0001;

}  // namespace

struct VideoMessagePlayer::Job {
  AviReader reader;
  int video = -1;
  int audio = -1;
  int codec = -1;  // -1: 16-bit PCM as stored
  uint32_t audioRate = 0;
  VideoFrameSink showFrame;
};

// Returns the first usable row whose tag, coded frame size and rate all equal the file's. Rows
// with tag 0 are skipped, so a file's tag 0 never selects them.
int CodecForWaveFormat(uint16_t formatTag, uint16_t blockAlign, uint32_t sampleRate) {
  for (int i = 0; i < kCodecCount; ++i) {
    const CodecRow* row = CodecRowAt(i);
    if (row->formatTag != 0 && row->formatTag == formatTag && row->codedBytesPerFrame == blockAlign &&
        row->sampleRate == sampleRate && CodecUsable(i)) {
      return i;
    }
  }
  return -1;
}

VideoMessagePlayer::VideoMessagePlayer(AudioOutput& output) : output_(output) {}

VideoMessagePlayer::~VideoMessagePlayer() { Stop(); }

int VideoMessagePlayer::Play(const std::string& path, VideoFrameSink showFrame) {
  // Joining any earlier thread first keeps a single Run on output_ and frees thread_ for the new
  // one.
  Stop();
  auto job = std::make_unique<Job>();
  if (job->reader.Open(path) != kAviReadOk || CheckVideoMessage(job->reader) == 0) return -1;
  job->video = job->reader.FindStream(kFourCcVideo);
  job->audio = job->reader.FindStream(kFourCcAudio);
  const AviWaveFormat& wave = job->reader.stream(job->audio).wave;
  job->audioRate = wave.sampleRate;
  if (wave.formatTag == kPcmTag) {
    // A nonzero rate also keeps Run's division by audioRate defined.
    if (wave.bitsPerSample != 16 || wave.sampleRate == 0 || wave.sampleRate > 48000) return -1;
  } else {
    job->codec = CodecForWaveFormat(wave.formatTag, wave.blockAlign, wave.sampleRate);
    if (job->codec < 0) return -1;
  }
  job->showFrame = std::move(showFrame);
  stop_ = false;
  paused_ = false;
  framesShown_ = 0;
  framesTotal_ = static_cast<uint32_t>(job->reader.sampleCount(job->video));
  heardMs_ = 0;
  // Set before the thread starts, so playing() is true at once; Run clears it when it ends.
  running_ = true;
  // The raw pointer moves into the lambda and is owned again on the thread, so the Job lives
  // exactly as long as Run.
  thread_ = StartThread([this, j = job.release()] {
    std::unique_ptr<Job> owned(j);
    Run(owned.get());
  });
  return 0;
}

void VideoMessagePlayer::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  running_ = false;
}

int VideoMessagePlayer::Pause(int mode) {
  if (!running_.load()) return -1;
  // Any mode other than -1 and 1 resumes.
  const bool paused = mode == -1 ? !paused_.load() : mode == 1;
  paused_ = paused;
  return paused ? 1 : 0;
}

int VideoMessagePlayer::Progress() const {
  if (!running_.load()) return -1;
  const uint32_t total = framesTotal_.load();
  // Hundredths of a percent: 5 of 20 frames gives 5 × 10000 / 20 = 2500. The product is taken in
  // 64 bits.
  return total == 0 ? 0 : static_cast<int>(static_cast<uint64_t>(framesShown_.load()) * 10000 / total);
}

bool VideoMessagePlayer::SleepUnlessStopped(int ms) {
  std::unique_lock<std::mutex> hold(lock_);
  // stop_ is set under the same lock, so a Stop between the check and the wait is not missed.
  wake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
  return !stop_.load();
}

void VideoMessagePlayer::Run(Job* job) {
  CodecContext decoder;
  if (job->codec >= 0) OpenDecoder(job->codec, decoder);
  const AviStream& videoStream = job->reader.stream(job->video);
  const uint64_t videoScale = videoStream.header.scale;
  const uint64_t videoRate = videoStream.header.rate;
  const size_t audioChunks = job->reader.sampleCount(job->audio);
  const size_t videoFrames = job->reader.sampleCount(job->video);
  size_t nextAudio = 0;
  size_t nextFrame = 0;
  uint64_t samplesQueued = 0;
  std::vector<uint8_t> chunk;
  std::vector<int16_t> pcm;
  while (!stop_.load()) {
    if (paused_.load()) {
      SleepUnlessStopped(kPollMs);
      continue;
    }
    // 1. The next piece of audio, decoded.
    bool haveAudio = false;
    if (nextAudio < audioChunks) {
      const int bytes = job->reader.ReadSample(job->audio, nextAudio++, &chunk);
      if (bytes <= 0) {
        nextAudio = audioChunks;  // a read error ends the audio
      } else if (job->codec < 0) {
        // Two little-endian bytes per sample; an odd last byte is dropped.
        pcm.assign(bytes / 2, 0);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(AviLe16(chunk.data() + 2 * i));
        haveAudio = !pcm.empty();
      } else {
        const CodecRow* row = CodecRowAt(job->codec);
        // Room for whole coded frames only; a partial frame at the chunk's end is not decoded.
        // made counts bytes, so made / 2 is the next sample.
        pcm.assign(static_cast<size_t>(bytes / row->codedBytesPerFrame) * (row->pcmBytesPerFrame / 2), 0);
        int made = 0;
        for (int at = 0; at + row->codedBytesPerFrame <= bytes; at += row->codedBytesPerFrame) {
          made += DecodeFrame(decoder, chunk.data() + at, pcm.data() + made / 2);
        }
        pcm.resize(made / 2);
        haveAudio = !pcm.empty();
      }
    }
    // 2. The audio clock.
    const int queued = output_.QueuedMs();
    const int q = queued < 0 ? 0 : queued;
    const bool soundOver = !haveAudio && nextAudio >= audioChunks && q < 1;
    // Samples written, in ms, minus what the output still holds: 16000 samples at 8000 Hz are 2000
    // ms, and with 300 ms queued, 1700 ms are heard.
    const int64_t heard = static_cast<int64_t>(samplesQueued * 1000 / job->audioRate) - q;
    heardMs_ = heard < 0 ? 0 : heard;
    // 3. Every frame whose time has come.
    while (nextFrame < videoFrames && heard >= static_cast<int64_t>(nextFrame * videoScale * 1000 / videoRate)) {
      if (job->reader.ReadSample(job->video, nextFrame, &chunk) < 0) {
        nextFrame = videoFrames;
        break;
      }
      // A frame is a key frame when the nearest key frame at or before it is itself.
      const bool key = job->reader.KeyFrameAtOrBefore(job->video, nextFrame) == nextFrame;
      if (job->showFrame) job->showFrame(chunk, key, static_cast<uint32_t>(nextFrame));
      ++nextFrame;
      framesShown_ = static_cast<uint32_t>(nextFrame);
    }
    // The last frames fall due as the last sound is heard: they are shown
    // before the end.
    if (soundOver) break;
    // 4. The audio, without running more than the output holds ahead.
    if (haveAudio) {
      while (output_.QueuedMs() > output_.maxDelayMs() - 100 && SleepUnlessStopped(kPollMs)) {
      }
      // While the device is still starting it reports nothing queued, and
      // a block beyond its maximum delay is refused: it is offered again
      // rather than lost.
      int rc;
      while ((rc = output_.Write(static_cast<int>(job->audioRate), pcm.data(), static_cast<int>(pcm.size() * 2))) ==
                 kOutputDropped &&
             SleepUnlessStopped(kPollMs)) {
      }
      // Only accepted samples advance the clock; a block that still fails is lost without moving
      // it.
      if (rc == 0) samplesQueued += pcm.size();
    } else {
      SleepUnlessStopped(kPollMs);
    }
  }
  // Cleanup runs on every exit from the loop; the thread itself is joined by Stop or the
  // destructor.
  CloseCoder(decoder);
  output_.Stop();
  running_ = false;
}
