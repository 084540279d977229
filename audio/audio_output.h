#pragma once
// An audio output: plays 16-bit mono PCM through a looping buffer of 2.5
// seconds that this object keeps itself and feeds to the device (ALSA, a
// WAV file or nothing) at the device's pace, so its behaviour is the same on
// every device.
//
// Writers place audio at writePos ahead of the device. A service thread
// keeps the device fed and erases what has been played, so a writer that
// stops leaves the loop playing silence, never a repeat of old audio. A
// writer that falls behind has its write position moved up to the device
// (late audio is never placed behind what is being played); a writer that
// runs more than maxDelayMs ahead has its block dropped.
//
// Positions below are in samples; the cursors are those of the device: the
// write cursor is how far the device has taken audio from the loop, the
// play cursor what is being heard.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/audio_devices.h"

class TickClock;

inline constexpr int kOutputRefused = -1;
inline constexpr int kOutputDropped = -2;
inline constexpr int kOutputServicePeriodMs = 10;   // how often the device is fed and played audio erased
inline constexpr int kOutputDeviceBufferMs = 40;    // how far the device reads ahead of what is heard

struct AudioOutputOptions {
  // Names this output's own file on a file device: "file:/x/out.wav" makes
  // the output labelled "call" write "/x/out-call.wav".
  std::string label;
  // Paces file and null devices; the system tick clock when null.
  const TickClock* clock = nullptr;
  // No service thread: the owner calls ServiceCycle itself (tests, offline
  // rendering), so the device advances only with the clock.
  bool manualService = false;
};

class AudioOutput {
 public:
  explicit AudioOutput(AudioOutputOptions options = {});
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Queues bytes of samples at rate. 0 queued; kOutputRefused (bad
  // arguments, shutting down, closing, device failure, more than the loop
  // holds); kOutputDropped when more than maxDelayMs is already queued.
  // Opens the device on first use and anew when rate changes (what was
  // queued at the old rate is discarded). A trailing odd byte is ignored.
  int Write(int rate, const void* data, int bytes);
  // Milliseconds written but not yet taken by the device (which plays them
  // within kOutputDeviceBufferMs), or -1 when not playing.
  int QueuedMs();
  // Peak of what is heard now, hundredths of a dB of full scale; -10000
  // when nothing plays or the peak is 0.
  int Level();
  // Below 50 stores 30, above 2000 stores 2000. Opening the device raises a
  // value below 50 to 50.
  void SetMaxDelay(int ms);
  int maxDelayMs() const;
  // Setting `OutGain` on the call output: multiply by 3 with saturation.
  void SetBoost(bool on);
  // Releases the device and its loop; the next Write opens them again.
  void Stop();

  // Selects the output device of that name (a listed description or a
  // "file:" name); 0, or -1 with the first device chosen instead. A new
  // device takes effect at the next opening (an open loop is released).
  int SelectByName(const std::string& name);
  // Output volume 0 to 1000 through the selected device's mixer. 0 or -1
  // (-1 also when no device was selected by name).
  int SetVolume(int level);
  // Queues 400 × k samples at 8000 × k per second of a 50 ms tone, k 1 or 2.
  int Beep(int k);

  // One round of the service thread's work: starts the device when a new
  // loop waits for it, feeds it, moves the write position past an underrun
  // and erases played audio. Only for manualService; 0 or -1.
  int ServiceCycle();

  int sampleRate() const;
  // 0 no service, 1 starting, 2 playing.
  int threadState() const;
  std::string lastError() const;

  // 0 when an output device of that description exists; otherwise -1 and
  // name becomes the first device's description (empty when none).
  static int FindOutputOrFallback(std::string* name);
  // The description of the (last) USB output device, else of the first
  // device; -1 with an empty name when there is none.
  static int DefaultOutputName(std::string* name);

 private:
  AudioDeviceInfo DeviceForOpen() const;
  int OpenBufferLocked(int rate);
  void ReleaseBuffer();
  int FeedDeviceLocked();
  void ApplyUnderrunRuleLocked(int cursor);
  void EraseBehindLocked();
  void StartServiceLocked();
  void ServiceLoop();
  int ServiceCycleLocked();
  int Ahead(int from, int to) const { return (to - from + ringSamples_) % ringSamples_; }
  int PeakIndex(int position) const;

  const AudioOutputOptions options_;
  const TickClock* clock_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;

  int deviceIndex_ = 0;
  bool selected_ = false;  // device_ was chosen by name
  AudioDeviceInfo device_;
  bool hasMixer_ = false;  // mixerId ≠ -1

  int sampleRate_ = 0;
  int maxDelayMs_ = 500;
  bool boost_ = false;
  std::unique_ptr<PlaybackStream> stream_;
  std::vector<int16_t> ring_;
  int ringSamples_ = 0;
  int writePos_ = 0;
  int lastCursor_ = 0;
  int clearedPos_ = 0;
  int feedPos_ = 0;     // the device's write cursor
  int playCursor_ = 0;  // what the device plays now
  std::vector<uint16_t> peaks_;  // one per 10 ms of the loop
  int threadState_ = 0;
  bool closing_ = false;
  bool shuttingDown_ = false;
  bool failed_ = false;
  std::string lastError_;
};
