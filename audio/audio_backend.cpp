/*
 * Routes each stream and mixer request to the backend matching the device kind: ALSA, WAV file or
 * null. Open calls return whatever that backend returns and null for a kind the switch does not
 * cover. Mixer calls reach ALSA only; for other kinds they report success and change nothing,
 * except listing lines, which returns -1.
 */
#include "audio/audio_backend.h"

#include "audio/alsa_backend.h"
#include "audio/null_backend.h"
#include "audio/wav_file_backend.h"

std::unique_ptr<CaptureStream> OpenCaptureStream(const AudioDeviceInfo& device, const AudioStreamParams& params,
                                                 std::string* error) {
  switch (device.kind) {
    case AudioDeviceKind::kAlsa: return OpenAlsaCapture(device.address, params, error);
    case AudioDeviceKind::kFile: return OpenWavFileCapture(device.address, params, error);
    case AudioDeviceKind::kNull: return OpenNullCapture(params);
  }
  return nullptr;
}

std::unique_ptr<PlaybackStream> OpenPlaybackStream(const AudioDeviceInfo& device, const AudioStreamParams& params,
                                                   std::string* error) {
  switch (device.kind) {
    case AudioDeviceKind::kAlsa: return OpenAlsaPlayback(device.address, params, error);
    case AudioDeviceKind::kFile: return OpenWavFilePlayback(device.address, params, error);
    case AudioDeviceKind::kNull: return OpenNullPlayback(params);
  }
  return nullptr;
}

bool DeviceHasMixer(const AudioDeviceInfo& device) {
  // True for every non-ALSA kind; an ALSA device counts as having a mixer only when its mixer name
  // is set.
  return device.kind != AudioDeviceKind::kAlsa || !device.mixer.empty();
}

int SetDeviceVolume(const AudioDeviceInfo& device, int level) {
  if (device.kind != AudioDeviceKind::kAlsa) return 0;
  return AlsaSetVolume(device.mixer, level);
}

int ApplyRecordSettings(const AudioDeviceInfo& device, const std::string& line, int level) {
  if (device.kind != AudioDeviceKind::kAlsa) return 0;
  return AlsaApplyRecordSettings(device.mixer, line, level);
}

int ListDeviceRecordLines(const AudioDeviceInfo& device, int lineType, std::vector<std::string>* names) {
  // Cleared first so the caller never keeps stale entries, even when the device is not ALSA and
  // nothing is listed.
  names->clear();
  if (device.kind != AudioDeviceKind::kAlsa) return -1;
  return AlsaListRecordLines(device.mixer, lineType, names);
}
