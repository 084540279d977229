#pragma once
// The sound devices the program can use, and their selection by name.
//
// Three kinds of device exist: ALSA devices (listed with the descriptions
// ALSA gives them), the null device (plays into nothing, records silence;
// its name is "null") and file devices, named "file:" followed by a path: a
// capture on a file device reads that WAV file, an output writes one.
// File devices are never listed, since any path may name one; a well-formed
// file name counts as found (see FindAudioDevice).
//
// Device names are compared exactly and case-sensitively with the listed
// descriptions, which have their leading and trailing blanks removed.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

enum class AudioDirection { kCapture, kPlayback };
enum class AudioDeviceKind { kAlsa, kNull, kFile };

inline constexpr char kNullDeviceName[] = "null";
inline constexpr char kFileDevicePrefix[] = "file:";
inline constexpr int kMaxAudioDevices = 100;
inline constexpr size_t kMaxDeviceDescription = 99;  // bytes

// One usable device.
struct AudioDeviceInfo {
  AudioDeviceKind kind = AudioDeviceKind::kNull;
  std::string description;  // the device's name as the user sees and stores it
  std::string address;      // ALSA PCM name, or the file's path
  std::string mixer;        // ALSA control name of its mixer; empty when none
  bool usb = false;         // an ALSA device of a USB sound card
};

// A device as a backend reports it, before the table's rules apply.
struct RawAudioDevice {
  std::string address;      // empty: an entry that names no device (skipped)
  std::string description;  // as reported, blanks included
  std::string mixer;
  bool usb = false;
};

// Lists the devices of one direction. The real one asks ALSA.
using AudioDeviceLister = std::function<void(AudioDirection, std::vector<RawAudioDevice>*)>;
// Replaces the ALSA listing (tests describe the devices they want); an empty
// function restores ALSA.
void SetAudioDeviceListerForTesting(AudioDeviceLister lister);

// The process-wide list of one direction's devices. It is refilled by a
// fresh enumeration whenever a device is selected or looked up.
struct AudioDeviceTable {
  std::vector<AudioDeviceInfo> entries;  // ALSA devices, then the null device
  int usbIndex = 0;                      // the last USB device, 0 when none
};

// Applies the table rules to a backend's list: entries without an address
// are skipped, descriptions are trimmed and cut to 99 bytes, at most 100
// entries are kept, the last USB device becomes usbIndex, and the null
// device is added at the end.
void BuildAudioDeviceTable(const std::vector<RawAudioDevice>& raw, AudioDeviceTable* table);

// Enumerates again into the process-wide table of the direction and returns
// a copy of it (taken under the table's lock).
AudioDeviceTable EnumerateAudioDevices(AudioDirection direction);

// Removes leading and trailing blanks (spaces and tabs).
std::string TrimBlanks(const std::string& text);

// Finds the device of that name after a fresh enumeration: a listed device,
// or a file device ("file:" + path). A capture file must be a readable WAV
// file; an output file needs a non-empty path whose folder exists.
// Returns the table index (file devices: kFileDeviceIndex) or -1.
inline constexpr int kFileDeviceIndex = 1000;
int FindAudioDevice(AudioDirection direction, const std::string& name, AudioDeviceInfo* device);

// 0 when a device of that name exists; otherwise -1 and name becomes the
// first device's description (empty when there is none).
int FindDeviceOrFallback(AudioDirection direction, std::string* name);

// The description of the system's preferred device of the direction (ALSA's
// "default" when listed, else the first device); empty when there is none.
std::string PreferredDeviceName(AudioDirection direction);

// A file device for the path as it stands (no checks).
AudioDeviceInfo FileDevice(const std::string& path);
