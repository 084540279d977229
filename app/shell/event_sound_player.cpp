/*
 * Loads sound scheme packages into in-memory slots and plays them. LoadSoundScheme unpacks a
 * package into a private temporary folder, reads each event table row's file, keeps it when it has
 * at least kMinEventSoundBytes, and removes the folder whether or not extraction worked.
 * EventSoundPlayer plays those slots and the ring file through its one SoundFilePlayer, so Play,
 * StartRinging and Stop all act on the same player. ringing_ tells whether the current sound is
 * the ring.
 */
#include "app/shell/event_sound_player.h"

#include <cstdio>

#include "audio/sound_file_player.h"
#include "skin/skin_package.h"

namespace {

// The file is read in 16 KiB pieces and reading stops once the total would pass
// kSoundMaxFileBytes, so an oversized file is never held whole. *bytes changes only on success.
bool ReadSmallFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<uint8_t> read;
  uint8_t buffer[16384];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (read.size() + n > kSoundMaxFileBytes) {
      ok = false;
      break;
    }
    read.insert(read.end(), buffer, buffer + n);
  }
  ok = ok && !std::ferror(file);
  std::fclose(file);
  if (ok) *bytes = std::move(read);
  return ok;
}

}  // namespace

int LoadSoundScheme(const std::string& package, EventSoundSlots* slots) {
  std::string folder;
  if (MakePrivateTempFolder(&folder) != 0) return -1;
  const int extracted = ExtractArchive(package, folder);
  // When extraction fails no slot is touched, but the folder is still removed below.
  if (extracted == 0) {
    for (const EventSoundRow& row : kEventSounds) {
      std::vector<uint8_t> bytes;
      if (ReadSmallFile(folder + "/" + row.file, &bytes) && bytes.size() >= kMinEventSoundBytes) {
        (*slots)[static_cast<size_t>(row.row)] = std::move(bytes);
      }
    }
  }
  RemoveFolderTree(folder);
  return extracted == 0 ? 0 : -1;
}

std::string SoundSchemePath(const std::string& programDir, const std::string& scheme) {
  // The scheme is a name from the settings, not a path.
  if (scheme.empty() || scheme.find('/') != std::string::npos || scheme == "." || scheme == "..") return {};
  return programDir + "/Sounds/" + scheme + ".Kxo";
}

std::string RingFilePath(const std::string& programDir, const std::string& ringingFile) {
  if (ringingFile.empty()) return {};
  // Any slash means a path, which is used as given; otherwise the name is looked up in the
  // program's Wavs folder.
  if (ringingFile.find('/') != std::string::npos) return ringingFile;
  return programDir + "/Wavs/" + ringingFile;
}

EventSoundPlayer::EventSoundPlayer(AudioOutput& output) : player_(std::make_unique<SoundFilePlayer>(output)) {}

EventSoundPlayer::~EventSoundPlayer() = default;

int EventSoundPlayer::LoadScheme(const std::string& package) { return LoadSoundScheme(package, &slots_); }

bool EventSoundPlayer::Play(int soundId, bool repeat) {
  const EventSoundRow* row = FindEventSound(soundId);
  // Bit row of the mask mutes that row. The ring does not go through Play, so the mask never
  // silences it.
  if (row == nullptr || ((muteMask_ >> row->row) & 1u) != 0) return false;
  const std::vector<uint8_t>& sound = slots_[static_cast<size_t>(row->row)];
  if (sound.empty()) return false;
  // Cleared before playing, because a new sound on the shared player ends the ring.
  ringing_ = false;
  return player_->PlayMemory(sound.data(), sound.size(), repeat) == kSoundOk;
}

bool EventSoundPlayer::StartRinging() {
  // The telephone device rings itself with the internal ringer.
  if (ringer_.internalRinger || ringer_.noRinger || ringer_.ringFile.empty()) return false;
  // A ring file that cannot be played leaves ringing_ false and the count unchanged.
  ringing_ = player_->PlayFile(ringer_.ringFile, true) == kSoundOk;
  if (ringing_) ++ringsStarted_;
  return ringing_;
}

void EventSoundPlayer::Stop() {
  ringing_ = false;
  player_->Stop();
}

bool EventSoundPlayer::Wait(int maxMs) { return player_->Wait(maxMs); }

bool EventSoundPlayer::playing() const { return player_->playing(); }
