#pragma once
// The audio tuning wizard: a modal dialog of six pages that walks through
// the handset and hands-free play and record devices, their volumes and
// recording levels, a test sound and a recording of the user's own voice.
// Device choices change the names in memory at once and reach the settings
// when the wizard ends (however it ends); the level bars write their levels
// at once. The hands-free mode found at opening is back when it ends.
//
// Also here: the audio device check before a call, which leads into it.
// (The device-change check is the program's device watch; its question's
// Yes runs the main window's audio tuning command, which opens the wizard.)

#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "audio/device_settings.h"
#include "audio/level_tuning.h"
#include "skin/toolkit/skin_window.h"

class AudioCapture;
class AudioOutput;
class SoundFilePlayer;
class Settings;
class SkinDropDown;
class TickClock;
class VoiceCheck;

struct AudioTuningOptions {
  Settings* settings = nullptr;
  std::string programDir;  // Wavs/TestSound.wav is the test sound
  // The sounds play here (the engine's prompt output).
  AudioOutput* promptOutput = nullptr;
  // Puts device settings into effect on the program's devices.
  std::function<void(const AudioDeviceSettings&)> applyDevices;
  // The volume of the mode now in use for the engine's outputs (and, in
  // hands-free mode, the ringer).
  std::function<void(int volume, bool handsfree)> setVolume;
  // After the wizard: the main window's bars show these levels.
  std::function<void(int volume, int recLevel)> showMainLevels;
  // The recording test's clock; the system tick clock when null.
  const TickClock* clock = nullptr;
};

class AudioTuningWizard final : private SkinProcedure {
 public:
  static constexpr int kPages = 6;

  // Runs the wizard modally; always returns 0.
  static int Run(QWidget* parent, const AudioTuningOptions& options);
  // The open wizard, or null (tests drive it through this).
  static AudioTuningWizard* Current();

  SkinWindow& window() { return *window_; }
  int page() const { return page_; }
  const AudioDeviceSettings& devices() const { return devices_; }
  const RecordingTest& recordingTest() const { return *test_; }
  // One run of the 10 ms timer of the recording test (tests call it with
  // their own clock).
  void Tick();
  SkinDropDown* Drop(int control) const;

 private:
  explicit AudioTuningWizard(const AudioTuningOptions& options);
  ~AudioTuningWizard();

  // SkinProcedure
  int OnInitDialog(SkinWindow&, std::intptr_t) override;
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnClose(SkinWindow&) override;

  void ShowPage(int page);
  void OnNext();
  void OnBack();
  void OnEnd();
  void OnMinimize();
  void OnAlwaysOnTop();
  void OnTestPlay();
  void OnTestRecord();
  void OnPlayDevice(bool handsfree);
  void OnRecordDevice(bool handsfree);
  void OnRecordLine(bool handsfree);
  void OnVolumeBar(int position);
  void OnRecordLevelBar(int position);

  void FillDeviceLists();
  void Select(int control, const std::string& text);
  void ConnectBars();
  void SetBar(int control, int level);
  void ShowStage(RecordingTestStage stage);
  void ShowMeter(int value);
  bool Handsfree() const { return devices_.handsfree != 0; }
  void SaveDeviceNames();

  AudioTuningOptions options_;
  SkinWindow* window_ = nullptr;
  int page_ = 0;
  int handsfreeAtOpening_ = 0;
  AudioDeviceSettings devices_;
  std::unique_ptr<AudioCapture> capture_;
  std::unique_ptr<SoundFilePlayer> player_;
  std::unique_ptr<VoiceCheck> voice_;
  std::unique_ptr<RecordingTest> test_;
  QTimer timer_;
};

// The device names and levels as stored.
AudioDeviceSettings ReadAudioDeviceSettings(const Settings& settings);

// Opens the wizard over the main window with the program's devices (the
// preferences page and the main window's command call this).
using AudioTuningOpener = std::function<void()>;

class MainWindow;
// Makes the main window's audio tuning command open the wizard with the
// program's devices; returns the opener (the preferences page uses it too).
// The devices, outputs and volume setter are the program's own.
AudioTuningOpener InstallAudioTuningWizard(MainWindow& main, Settings& settings, const std::string& programDir,
                                           AudioOutput* promptOutput,
                                           std::function<void(const AudioDeviceSettings&)> applyDevices,
                                           std::function<void(int volume, bool handsfree)> setVolume);
// Opens the wizard the installed way; nothing before InstallAudioTuningWizard.
void OpenAudioTuningWizard();

// Before a call: 0 when the record and play devices of the current mode
// exist; otherwise asks whether to open the wizard (opening it on Yes) and
// returns -1, and the caller gives up. The names are copies: a fallback
// found here never replaces a stored name. An empty name stands for the
// system's first device, which the program then uses.
int AudioDeviceCheck(const AudioDeviceSettings& devices, QWidget* parent, const AudioTuningOpener& openWizard);
