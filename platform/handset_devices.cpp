/*
 * Loads the plug-in and fetches its device names through fixed-size buffers. It also switches the
 * telephone's ringer and the plug-in's ringer mode together.
 */
#include "platform/handset_devices.h"

#include <algorithm>
#include <cstring>

namespace {

void CopyName(const std::string& from, char* to) {
  // Names longer than 199 bytes are cut so the terminator still fits in the 200-byte buffer.
  const size_t n = std::min(from.size(), static_cast<size_t>(kDeviceNameBytes - 1));
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

int HandsetDevices::LoadPlugin(const std::string& path, HandsetKeyCallback onKey, void* context, std::string* record,
                               std::string* play) {
  const int result = plugin_.Load(path, onKey, context);
  // Without a library the names are left alone. With a library but no Initialize, the result is -1
  // and the names are still requested.
  if (!plugin_.loaded()) return result;
  char recordName[kDeviceNameBytes], playName[kDeviceNameBytes];
  // The buffers are prefilled with the current names, so any name the plug-in does not write stays
  // as it was.
  CopyName(*record, recordName);
  CopyName(*play, playName);
  // Its result says nothing: whatever it left in the buffers is taken.
  plugin_.GetAudioDeviceNames(recordName, kDeviceNameBytes, playName, kDeviceNameBytes);
  *record = recordName;
  *play = playName;
  return result;
}

void HandsetDevices::StartRinging(bool internalRinger, bool ringFilePlays) {
  if (internalRinger) {
    phone_.SetRing(true);
    plugin_.SetRinger(2);
  } else if (ringFilePlays) {
    plugin_.SetRinger(1);
  }
}

void HandsetDevices::StopRinging() {
  phone_.SetRing(false);
  plugin_.SetRinger(0);
}
