#pragma once
// Playing a video message: a thread of its own reads the file, writes the
// decoded audio to an AudioOutput and shows each video frame when the audio
// heard so far has reached the frame's time, so the sound is the clock and
// no frames are queued. The window thread only starts, stops, pauses and
// asks for the progress.
//
// Only files that pass CheckVideoMessage are played: a file from a peer must
// not choose the picture decoder or its size.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AudioOutput;

// Called on the player's thread for every frame at its time: the compressed
// bytes, whether it is a key frame, and its number in the stream.
using VideoFrameSink = std::function<void(const std::vector<uint8_t>& frame, bool keyFrame, uint32_t number)>;

// The codec index that decodes an audio stream of this wave format tag,
// block alignment and rate, or -1 when no codec of the table does.
int CodecForWaveFormat(uint16_t formatTag, uint16_t blockAlign, uint32_t sampleRate);

class VideoMessagePlayer {
 public:
  explicit VideoMessagePlayer(AudioOutput& output);
  ~VideoMessagePlayer();
  VideoMessagePlayer(const VideoMessagePlayer&) = delete;
  VideoMessagePlayer& operator=(const VideoMessagePlayer&) = delete;

  // Stops any playback and starts playing path. 0, or -1 when the file is
  // not a video message or its audio cannot be decoded.
  int Play(const std::string& path, VideoFrameSink showFrame);
  // Asks the thread to stop and waits for it.
  void Stop();
  // 0 resumes, 1 pauses, -1 toggles; the new pause state, or -1 when nothing
  // plays.
  int Pause(int mode);
  // Frames shown × 10000 / frames in the file, or -1 when nothing plays.
  int Progress() const;
  bool playing() const { return running_.load(); }
  bool paused() const { return running_.load() && paused_.load(); }
  // Milliseconds of the message heard so far.
  int64_t heardMs() const { return heardMs_.load(); }

 private:
  struct Job;
  void Run(Job* job);
  bool SleepUnlessStopped(int ms);

  AudioOutput& output_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<uint32_t> framesShown_{0};
  std::atomic<uint32_t> framesTotal_{0};
  std::atomic<int64_t> heardMs_{0};
};
