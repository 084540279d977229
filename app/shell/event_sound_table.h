#pragma once
// The event sounds: one row per sound, with the identifiers of its play and
// mute buttons on the sounds page and its file inside a sound scheme package
// (.Kxo). A sound is played by its play identifier; bit `row` of the setting
// SoundsMuteMask mutes it.

#include <array>
#include <cstddef>

struct EventSoundRow {
  int row;
  int soundId;  // play button, and the number the program plays the sound by
  int muteId;   // mute button
  const char* file;
};

inline constexpr std::array<EventSoundRow, 21> kEventSounds = {{
    {0, 8, 9, "Dialing.wav"},
    {1, 10, 11, "NewVoiceMessage.wav"},
    {2, 12, 13, "SmsSend.wav"},
    {3, 14, 15, "NewSms.wav"},
    {4, 16, 17, "ChatInitiated.wav"},
    {5, 18, 19, "ChatRing.wav"},
    {6, 20, 21, "NewChatMessage.wav"},
    {7, 22, 23, "VideoInitiated.wav"},
    {8, 24, 25, "VideoRing.wav"},
    {9, 26, 27, "NewVideoMessage.wav"},
    {10, 28, 29, "FileTransferInitiated.wav"},
    {11, 30, 31, "FileTransferRing.wav"},
    {12, 32, 33, "FileTransferComplete.wav"},
    {13, 34, 35, "StartUp.wav"},
    {14, 36, 37, "ShutDown.wav"},
    {15, 38, 39, "CallHeld.wav"},
    {16, 40, 41, "CallResumed.wav"},
    {17, 42, 43, "Click.wav"},
    {18, 44, 45, "Generic.wav"},
    {19, 46, 47, "Beep.wav"},
    // The logon notification's buttons come in the other order.
    {20, 51, 50, "Notification.wav"},
}};

// The row of a play identifier, or nullptr for a sound not in the table.
inline const EventSoundRow* FindEventSound(int soundId) {
  for (const EventSoundRow& row : kEventSounds) {
    if (row.soundId == soundId) return &row;
  }
  return nullptr;
}

// The players need at least this many bytes of a sound file (header and
// the first samples) before they take it.
inline constexpr std::size_t kMinEventSoundBytes = 160;
