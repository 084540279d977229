#pragma once
// The small interface every sound backend (ALSA, WAV file, null) offers to
// the capture and output objects: a capture stream that is polled, a
// playback stream that is fed, and the mixer settings the program uses.
// All audio is 16-bit linear PCM with one channel.
//
// Nothing here calls back: the capture object polls its stream, and the
// output's service thread feeds its stream from the looping buffer it keeps
// itself, so the looping-buffer behaviour is the same for every backend.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_devices.h"

class TickClock;

struct AudioStreamParams {
  int sampleRate = 32000;
  int periodSamples = 320;    // the block size the device works in
  int bufferSamples = 16000;  // how much the device holds before it loses audio (capture)
                              // or how far it reads ahead of what is heard (playback)
  // Paces file and null devices (they play and record at the pace of this
  // clock); the system tick clock when null. ALSA devices run on their own.
  const TickClock* clock = nullptr;
};

// A started stream delivers audio as the device records it; what the caller
// does not collect in time is lost once bufferSamples are waiting.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // Starts recording. Returns 0 or -1.
  virtual int Start() = 0;
  // Copies up to maxSamples recorded samples without waiting. Returns the
  // count (0 when none is waiting) or -1 when the device failed.
  virtual int Read(int16_t* out, int maxSamples) = 0;
};

// A started stream plays what it is given at its sample rate. The caller
// keeps it fed; a device that runs dry plays silence.
class PlaybackStream {
 public:
  virtual ~PlaybackStream() = default;
  // Starts the device's clock. Returns 0 or -1.
  virtual int Start() = 0;
  // Samples the device takes now without waiting, or -1 when it failed.
  virtual int Space() = 0;
  // Hands over up to `count` samples; returns how many were taken or -1.
  virtual int Write(const int16_t* samples, int count) = 0;
  // Samples handed over that have not been heard yet.
  virtual int Delay() = 0;
};

// Mixer line types, as the preferences ask for them.
inline constexpr int kLineTypeMicrophone = 0x1003;
inline constexpr int kLineTypeWaveOut = 0x1008;

// Opens a stream on the device. On failure returns null and, when error is
// given, a sentence that says why.
std::unique_ptr<CaptureStream> OpenCaptureStream(const AudioDeviceInfo& device, const AudioStreamParams& params,
                                                 std::string* error);
std::unique_ptr<PlaybackStream> OpenPlaybackStream(const AudioDeviceInfo& device, const AudioStreamParams& params,
                                                   std::string* error);

// Whether the device has a mixer for levels and lines. File and null devices
// have one that accepts every setting and changes nothing.
bool DeviceHasMixer(const AudioDeviceInfo& device);
// Sets the playback volume (0 to 1000 of the control's range). 0 or -1.
int SetDeviceVolume(const AudioDeviceInfo& device, int level);
// Applies the recording level (0 to 1000) and chooses the recording line
// (empty: the first microphone line). 0, or -1 when a setting was refused.
int ApplyRecordSettings(const AudioDeviceInfo& device, const std::string& line, int level);
// Fills names with the recording lines of the device; returns the index of
// the first line of lineType, or -1 when there is none.
int ListDeviceRecordLines(const AudioDeviceInfo& device, int lineType, std::vector<std::string>* names);
