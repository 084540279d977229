#pragma once
// The program's sounds: the event sounds of the chosen sound scheme and the
// ring tone, all on one output through one sound file player, so a new
// sound (or the ring) cuts off the one before.
//
// A scheme (.Kxo) is a ZIP of outside origin: it is unpacked by the safe
// extraction into a private folder, every sound of the event table is read
// into memory and the folder is removed again, so nothing of it stays on
// disk and a later change to the package cannot reach a playing program.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/event_sound_table.h"

class AudioOutput;
class SoundFilePlayer;

// The sounds of a scheme, one slot per row of kEventSounds.
using EventSoundSlots = std::array<std::vector<uint8_t>, kEventSounds.size()>;

// Unpacks the package and fills the slot of every sound it holds; a sound
// the package lacks (or one shorter than kMinEventSoundBytes) leaves its
// slot as it was. 0, or -1 when the package cannot be unpacked (every slot
// is kept).
int LoadSoundScheme(const std::string& package, EventSoundSlots* slots);

// "<programDir>/Sounds/<scheme>.Kxo"; empty for a scheme name that would
// leave the Sounds folder.
std::string SoundSchemePath(const std::string& programDir, const std::string& scheme);
// The ring file of the `RingingFile` setting: a bare name is one of the
// program's Wavs, a path is used as it is.
std::string RingFilePath(const std::string& programDir, const std::string& ringingFile);

struct RingerSettings {
  std::string ringFile;  // resolved; empty: no ring tone
  bool noRinger = false;
  bool internalRinger = false;  // the telephone device rings instead
};

class EventSoundPlayer {
 public:
  explicit EventSoundPlayer(AudioOutput& output);
  ~EventSoundPlayer();
  EventSoundPlayer(const EventSoundPlayer&) = delete;
  EventSoundPlayer& operator=(const EventSoundPlayer&) = delete;

  // Replaces the sounds of the rows the package holds; see LoadSoundScheme.
  int LoadScheme(const std::string& package);
  // Bit `row` mutes that row's sound.
  void SetMuteMask(uint32_t mask) { muteMask_ = mask; }
  void SetRinger(RingerSettings ringer) { ringer_ = std::move(ringer); }

  // Plays the sound of that play identifier, once or until stopped. False
  // when it is not in the table, muted, not loaded or cannot be played.
  bool Play(int soundId, bool repeat);
  // Starts the ring tone in a loop, as the ringer settings say. False when
  // nothing rings.
  bool StartRinging();
  // Ends whatever plays (the ring, or a repeating sound).
  void Stop();
  // Waits until a sound that plays once has been heard (at most maxMs when
  // that is not negative); true when it ended.
  bool Wait(int maxMs = -1);

  bool playing() const;
  bool ringing() const { return ringing_ && playing(); }
  // How many rings were started (tests count the Autoanswer repeat by it).
  int ringsStarted() const { return ringsStarted_; }
  const EventSoundSlots& loadedSounds() const { return slots_; }
  // The one player of the ring output, for other sounds the person plays
  // (the voice player), so that they too cut off the one before.
  SoundFilePlayer& player() { return *player_; }

 private:
  std::unique_ptr<SoundFilePlayer> player_;
  EventSoundSlots slots_;
  uint32_t muteMask_ = 64;
  RingerSettings ringer_;
  bool ringing_ = false;
  int ringsStarted_ = 0;
};
