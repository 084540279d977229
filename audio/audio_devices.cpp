/*
 * Resolves user-facing device names for one direction. A backend listing, either ALSA or a lister
 * installed by a test, becomes a per-direction table that ends with the null device, and names are
 * matched against that table exactly. Names that start with the file prefix are checked against
 * the file system first and never reach the table. Every lookup enumerates again, so each public
 * call rebuilds the shared table under its lock and then works on a returned copy.
 */
#include "audio/audio_devices.h"

#include <sys/stat.h>

#include "audio/alsa_backend.h"
#include "audio/wav_file.h"
#include "platform/utf8_cut.h"

namespace {

// Holds the optional replacement lister; its mutex also serialises each listing call, whether it
// goes to ALSA or to the replacement.
struct ListerSlot {
  std::mutex lock;
  AudioDeviceLister lister;
};
ListerSlot& Lister() {
  static ListerSlot slot;
  return slot;
}

struct TableSlot {
  std::mutex lock;
  AudioDeviceTable table;
};
// Each direction has one table, built on first use and guarded by its own lock, so capture and
// playback enumerations do not wait for each other.
TableSlot& TableOf(AudioDirection direction) {
  static TableSlot capture, playback;
  return direction == AudioDirection::kCapture ? capture : playback;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool FolderExists(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // The folder part of the path: "out.wav" checks ".", "/out.wav" checks "/", and "/x/out.wav"
  // checks "/x".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file device of the name when the name is one and the file can serve.
bool FileDeviceFor(AudioDirection direction, const std::string& name, AudioDeviceInfo* device) {
  if (!StartsWith(name, kFileDevicePrefix)) return false;
  // sizeof counts the terminating zero, so the subtraction drops exactly the prefix's characters;
  // "file:" alone leaves an empty path, which is refused.
  const std::string path = name.substr(sizeof kFileDevicePrefix - 1);
  if (path.empty()) return false;
  if (direction == AudioDirection::kCapture) {
    WavReader reader;
    // A capture source counts only if it opens as a WAV file at this moment.
    if (reader.Open(path) != kWavOk) return false;
  } else {
    struct stat st {};
    // An output needs only an existing folder, and the file itself may be absent; a path that is
    // itself a directory is refused.
    if (!FolderExists(path) || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return false;
  }
  *device = FileDevice(path);
  return true;
}

int IndexOf(const AudioDeviceTable& table, const std::string& name) {
  for (size_t i = 0; i < table.entries.size(); ++i) {
    if (table.entries[i].description == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void SetAudioDeviceListerForTesting(AudioDeviceLister lister) {
  std::lock_guard<std::mutex> guard(Lister().lock);
  Lister().lister = std::move(lister);
}

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

void BuildAudioDeviceTable(const std::vector<RawAudioDevice>& raw, AudioDeviceTable* table) {
  table->entries.clear();
  table->usbIndex = 0;
  for (const RawAudioDevice& r : raw) {
    if (r.address.empty()) continue;  // names no device of its own
    // Listing stops at 99 devices, so the null device appended below brings the table to at most
    // kMaxAudioDevices entries; 150 listed devices give 99 plus null.
    if (table->entries.size() + 1 >= static_cast<size_t>(kMaxAudioDevices)) break;  // room for null
    AudioDeviceInfo info;
    info.kind = AudioDeviceKind::kAlsa;
    // The description is trimmed again after the cut, because cutting at 99 bytes can leave a
    // blank at the new end.
    info.description = TrimBlanks(std::string(CutUtf8(TrimBlanks(r.description), kMaxDeviceDescription)));
    info.address = r.address;
    info.mixer = r.mixer;
    info.usb = r.usb;
    // Each USB entry overwrites the index, so the last one wins; the value is the entry's position
    // before push_back.
    if (info.usb) table->usbIndex = static_cast<int>(table->entries.size());
    table->entries.push_back(std::move(info));
  }
  AudioDeviceInfo null;
  null.kind = AudioDeviceKind::kNull;
  null.description = kNullDeviceName;
  table->entries.push_back(std::move(null));
}

AudioDeviceTable EnumerateAudioDevices(AudioDirection direction) {
  std::vector<RawAudioDevice> raw;
  {
    std::lock_guard<std::mutex> guard(Lister().lock);
    if (Lister().lister) {
      // The call runs under the lister lock, so a test replacing the lister cannot swap it in the
      // middle of a listing.
      Lister().lister(direction, &raw);
    } else {
      AlsaListDevices(direction, &raw);
    }
  }
  TableSlot& slot = TableOf(direction);
  std::lock_guard<std::mutex> guard(slot.lock);
  // The table is rebuilt and copied under its lock, so no caller sees a half-built table.
  BuildAudioDeviceTable(raw, &slot.table);
  return slot.table;
}

int FindAudioDevice(AudioDirection direction, const std::string& name, AudioDeviceInfo* device) {
  // File names are tried before the listing, so they never match a listed entry, and they always
  // report the fixed index.
  if (FileDeviceFor(direction, name, device)) return kFileDeviceIndex;
  const AudioDeviceTable table = EnumerateAudioDevices(direction);
  const int index = IndexOf(table, name);
  if (index >= 0) *device = table.entries[static_cast<size_t>(index)];
  return index;
}

int FindDeviceOrFallback(AudioDirection direction, std::string* name) {
  AudioDeviceInfo device;
  if (FileDeviceFor(direction, *name, &device)) return 0;
  const AudioDeviceTable table = EnumerateAudioDevices(direction);
  if (IndexOf(table, *name) >= 0) return 0;
  *name = table.entries.empty() ? std::string() : table.entries.front().description;
  return -1;
}

std::string PreferredDeviceName(AudioDirection direction) {
  const AudioDeviceTable table = EnumerateAudioDevices(direction);
  for (const AudioDeviceInfo& entry : table.entries) {
    // The match is on the ALSA address, not the description, so the default device is found
    // whatever its description says.
    if (entry.kind == AudioDeviceKind::kAlsa && entry.address == "default") return entry.description;
  }
  return table.entries.empty() ? std::string() : table.entries.front().description;
}

AudioDeviceInfo FileDevice(const std::string& path) {
  AudioDeviceInfo device;
  device.kind = AudioDeviceKind::kFile;
  device.description = kFileDevicePrefix + path;
  device.address = path;
  return device;
}
