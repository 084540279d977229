#pragma once
// The voice player/recorder (skin section VOICERECPLAY): one sound file —
// the ring tone, the answering machine's greeting or a voice message — is
// played on the program's ring output, or recorded from the microphone
// through the engine's voice recorder. The window shows the file's name,
// its length and how far it has played. Opened by the preferences page (the
// ring tone), the call-management page (the greeting) and the log viewer
// (the message behind an entry).

#include <cstdint>
#include <functional>
#include <string>

class QWidget;
class SoundFilePlayer;
class tPhone;

struct VoicePlayerContext {
  // Plays on the ring output, the one the ring and event sounds use, so a
  // new sound cuts off the one before. Null: nothing plays.
  SoundFilePlayer* player = nullptr;
  // The engine's voice recorder; unset: recording does nothing.
  std::function<int(const std::string& path)> startRecording;
  std::function<void()> stopRecording;
  // The open-file question of Browse (tests answer it); unset: the system's.
  // Empty when cancelled.
  std::function<std::string(QWidget* parent, const std::string& shown)> chooseFile;
};

// The program's voice player: sounds on `player`, recordings through the
// engine's voice recorder.
VoicePlayerContext ProgramVoicePlayer(tPhone& phone, SoundFilePlayer& player);

// Runs the window modally on *path. 1 when the user pressed OK (*path then
// holds the file name field), 0 otherwise (*path unchanged). Whatever
// plays is stopped and a running recording ends when the window closes.
int RunVoicePlayerRecorder(QWidget* parent, const VoicePlayerContext& context, std::string* path);

// The most bytes of a file name the window hands back.
inline constexpr size_t kVoiceFileNameMax = 259;

// A file name as the window uses it: ".wav" added when the file's own name
// has no dot, "wav" when it ends with one. A dot in a folder's name does
// not count. Cut to kVoiceFileNameMax bytes without splitting a character.
std::string CompleteVoiceFileName(const std::string& name);
// "m:ss" for a length in ms, empty below 1 ms.
std::string VoiceLengthText(int64_t ms);
