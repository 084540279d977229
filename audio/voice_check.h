#pragma once
// The audio of the tuning wizard's recording test: the microphone is
// recorded into a WAV file in a private temporary folder (made for this one
// check with mkdtemp, so no other user or program can put a file of its own
// in its place) and played back on the prompt output.

#include <functional>
#include <string>

#include "audio/level_tuning.h"
#include "audio/wav_file.h"

class AudioCapture;
class SoundFilePlayer;

struct VoiceCheckViews {
  std::function<void(int level)> recordLevelChanged;  // the mode's level bar
  std::function<void(RecordingTestStage)> stageChanged;
  std::function<void(int value)> meterChanged;
};

class VoiceCheck final : public RecordingTestHooks {
 public:
  // capture records the voice (opened here for the test only); player
  // plays the recording and the test sound.
  VoiceCheck(AudioCapture& capture, SoundFilePlayer& player, VoiceCheckViews views);
  ~VoiceCheck() override;  // stops, removes the folder
  VoiceCheck(const VoiceCheck&) = delete;
  VoiceCheck& operator=(const VoiceCheck&) = delete;

  // Moves what the microphone recorded since the last call into the file;
  // the window calls it on every tick, before the test's timers run.
  void Collect();
  // The recording's path; empty when no private folder could be made.
  const std::string& recordingPath() const { return recordingPath_; }
  // Removes the recording (each page shown starts without one).
  void DeleteRecording();

  void StartRecording() override;
  void StopRecording() override;
  void PlayRecording() override;
  void StopSound() override;
  int CaptureLevel() override;
  void SetRecordLevel(int level) override;
  void ShowStage(RecordingTestStage stage) override;
  void ShowMeter(int value) override;

 private:
  AudioCapture& capture_;
  SoundFilePlayer& player_;
  VoiceCheckViews views_;
  std::string folder_;
  std::string recordingPath_;
  WavWriter writer_;
};

inline constexpr char kVoiceCheckFileName[] = "Kxtest.wav";
