#pragma once
// Putting the device settings into effect: which devices record and play
// in handset and hands-free operation, the recording line and level, the
// volumes, and the check that the configured devices still exist.

#include <array>
#include <string>

class AudioCapture;
class AudioOutput;

// The settings' device names and levels (levels 0 to 1000).
struct AudioDeviceSettings {
  int handsfree = 0;  // `Handsfree`: which set applies
  std::string playDevice;
  std::string recordDevice;
  std::string recordLine;
  std::string playDeviceHandsfree;
  std::string recordDeviceHandsfree;
  std::string recordLineHandsfree;
  int recLevel = 400;
  int recLevelHandsfree = 400;
  int volume = 250;
  int volumeHandsfree = 500;
};

// The device objects the settings act on; missing ones are passed over.
struct AudioDeviceTargets {
  AudioCapture* capture = nullptr;
  // The engine's probeOutput, callOutput and promptOutput: they play on the
  // chosen play device at the chosen volume.
  std::array<AudioOutput*, 3> engineOutputs{};
  // Always on the hands-free play device at the hands-free volume.
  AudioOutput* ringerOutput = nullptr;
};

// Chooses the hands-free set when handsfree is non-zero, else the handset
// set, and applies it: record device, record line, play device on the
// engine's outputs, their volume, the recording level, the gate mode; then
// the hands-free play device and volume on the ringer. 0, or -1 when a
// device name was not found.
int ApplyDeviceSettings(const AudioDeviceSettings& settings, const AudioDeviceTargets& targets);

// Replaces every play and record device name (both sets) that names no
// existing device by the first device's name, in memory only, then applies
// the settings. 0 when all four names were found, else -1. The video
// capture device is checked by its own module.
int CheckDevices(AudioDeviceSettings* settings, const AudioDeviceTargets& targets);

// Lets the echo gate follow the far end: the call output's level (hundredths
// of a dB) divided by 100 becomes the capture's gate threshold. Returns the
// level. The engine calls it under its mediaLock.
int UpdateEchoGate(AudioOutput& callOutput, AudioCapture& capture);
