#pragma once
// Plays a WAV file or an in-memory WAV image on an AudioOutput: ringing,
// event sounds and greetings. The samples are brought to the output's rate
// with the call audio's resampler and written a slice at a time on a thread
// of the player's own, kept a little ahead of the device so that a stop is
// heard at once. Looping joins the end to the start without a seam.
//
// Sounds are any format audio/wav_decoder.h reads, folded to one channel;
// every other format is refused when the sound is handed over, not while
// playing.
// Whatever the output held when a sound stops is released, so a stopped
// ring is silent at once rather than after the queued audio.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AudioOutput;

inline constexpr int kSoundPlayerDefaultRate = 32000;
// Shorter images cannot hold a header and samples: the players refuse them.
inline constexpr std::size_t kSoundMinImageBytes = 160;
// A sound file is read whole; a longer one is refused.
inline constexpr std::size_t kSoundMaxFileBytes = 64u << 20;

enum SoundPlayError : int {
  kSoundOk = 0,
  kSoundUnreadable = -1,   // the file cannot be read, or is too large
  kSoundBadImage = -2,     // not a WAV image, or shorter than kSoundMinImageBytes
  kSoundUnsupported = -3,  // a WAV of a sample format the player cannot play
};

class SoundFilePlayer {
 public:
  // preferredRate: the rate to play at while the output is closed; an open
  // output is written at its own rate.
  explicit SoundFilePlayer(AudioOutput& output, int preferredRate = kSoundPlayerDefaultRate);
  ~SoundFilePlayer();  // stops
  SoundFilePlayer(const SoundFilePlayer&) = delete;
  SoundFilePlayer& operator=(const SoundFilePlayer&) = delete;

  // Stops what plays and starts the sound; with loop it repeats until
  // stopped. 0 or a SoundPlayError (what played is stopped even then).
  int PlayFile(const std::string& path, bool loop);
  int PlayMemory(const uint8_t* image, std::size_t size, bool loop);
  // Ends the sound and releases the output. Nothing when nothing plays.
  void Stop();
  // Waits until a sound without loop has been heard to its end, or at most
  // maxMs when that is not negative; true when it ended.
  bool Wait(int maxMs = -1);

  // True from a Play until the sound has ended or was stopped.
  bool playing() const;
  // How many times a sound was started (the ring counts once per ring).
  int startCount() const;
  // How far the sound has been handed to the output, 0 to 10000 of its
  // length; 0 for a sound without samples, -1 when nothing plays.
  int Progress() const;

 private:
  void Run(std::vector<int16_t> samples, int rate, bool loop);
  // Waits for ms or a stop; false when stopped.
  bool Pause(int ms);
  int OutputRate(int soundRate) const;

  AudioOutput& output_;
  const int preferredRate_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stop_ = false;
  bool running_ = false;
  int starts_ = 0;
  size_t soundSamples_ = 0;   // of the sound that plays
  size_t playedSamples_ = 0;  // handed to the output since its start or loop
};

// Decodes a WAV image into mono 16-bit samples. kSoundOk with *samples and
// *rate set, or a SoundPlayError.
int DecodeSoundImage(const uint8_t* image, std::size_t size, std::vector<int16_t>* samples, int* rate);
