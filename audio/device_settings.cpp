/*
 * Puts one set of device settings into effect on whichever capture and outputs are present, and
 * checks that the configured device names still exist. Every step runs even after a name fails to
 * resolve; failures only accumulate into the -1 result.
 */
#include "audio/device_settings.h"

#include "audio/audio_capture.h"
#include "audio/audio_output.h"

int ApplyDeviceSettings(const AudioDeviceSettings& s, const AudioDeviceTargets& targets) {
  const bool handsfree = s.handsfree != 0;
  const std::string& recordDevice = handsfree ? s.recordDeviceHandsfree : s.recordDevice;
  const std::string& recordLine = handsfree ? s.recordLineHandsfree : s.recordLine;
  const std::string& playDevice = handsfree ? s.playDeviceHandsfree : s.playDevice;
  const int volume = handsfree ? s.volumeHandsfree : s.volume;
  const int recLevel = handsfree ? s.recLevelHandsfree : s.recLevel;

  bool missing = false;
  if (targets.capture != nullptr) {
    missing |= targets.capture->SelectByName(recordDevice) != 0;
    targets.capture->SetRecordLine(recordLine);
  }
  // All three outputs get their device before any of them gets its volume.
  for (AudioOutput* output : targets.engineOutputs) {
    if (output != nullptr) missing |= output->SelectByName(playDevice) != 0;
  }
  for (AudioOutput* output : targets.engineOutputs) {
    if (output != nullptr) output->SetVolume(volume);
  }
  if (targets.capture != nullptr) {
    targets.capture->SetRecordLevel(recLevel);
    targets.capture->SetGateMode(handsfree ? kGateModeHandsfree : kGateModeHandset);
  }
  if (targets.ringerOutput != nullptr) {
    // The ringer ignores handsfree and takes the hands-free device and volume in either mode.
    missing |= targets.ringerOutput->SelectByName(s.playDeviceHandsfree) != 0;
    targets.ringerOutput->SetVolume(s.volumeHandsfree);
  }
  return missing ? -1 : 0;
}

int CheckDevices(AudioDeviceSettings* s, const AudioDeviceTargets& targets) {
  bool missing = false;
  // Using |= on a bool does not short-circuit, so all four names are looked up and replaced even
  // after one fails.
  missing |= AudioOutput::FindOutputOrFallback(&s->playDevice) != 0;
  missing |= AudioOutput::FindOutputOrFallback(&s->playDeviceHandsfree) != 0;
  missing |= AudioCapture::FindInputOrFallback(&s->recordDevice) != 0;
  missing |= AudioCapture::FindInputOrFallback(&s->recordDeviceHandsfree) != 0;
  // Apply's own result is dropped, so the return reflects only the names that were missing before
  // the fallbacks.
  ApplyDeviceSettings(*s, targets);
  return missing ? -1 : 0;
}

int UpdateEchoGate(AudioOutput& callOutput, AudioCapture& capture) {
  const int level = callOutput.Level();
  // Integer division truncates toward zero: -2550 becomes -25.
  capture.SetGateThresholdDb(level / 100);
  return level;
}
