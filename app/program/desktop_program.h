#pragma once
// The desktop program's start-up and shutdown, in steps: settings and the
// language, the skin, the first logon when no account is stored, the engine
// and the main window. korvo_main runs the steps with the event loop in
// between; tests run them directly against a local service.

#include <functional>
#include <memory>
#include <string>

class tPhone;
class QWidget;
class CallLog;
class LogClock;
class Settings;
class SettingsStore;
class MainWindow;
class FirstLogonWindow;
class EngineEventBridge;
class EventSoundPlayer;
class AudioOutput;
struct AudioDeviceSettings;
struct AudioDeviceTargets;
class DeviceWatch;
class GlobalHotKey;
class HandsetDevices;
class MessagingWindows;
class SearchWindows;
class Upgrade;
class VideoMessageWindows;
struct PreferencesContext;
struct CallManagementContext;
class ContactWindows;

struct ProgramEnvironment {
  std::string programDir;       // holds Skins/; empty: the executable's folder
  std::string dataDir;          // the user's data; empty: the XDG data folder
  std::string settingsPath;     // the settings store; empty: the default
  std::string servers;          // overrides the stored server list when set
  std::string captureDevice;    // "null", "file:PATH" or a device name; empty: stored
  std::string playbackDevice;
  std::string ringerDevice;     // the ring and event sounds; empty: `PlayDeviceHandsfree`,
                                // else the playback device
  int port = -1;                // -1: the stored port
  int ringTimeoutMs = 60000;
  int autoanswer = -1;          // -1: the stored setting
  // The USB telephone by its driver's name: empty for the one among the
  // hidraw devices, "simulated" for the simulated telephone, "none".
  std::string telephone;
  // The call log's clock (tests hold it still); null: the system's.
  const LogClock* logClock = nullptr;
};

// Exit codes of start-up.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = -1;
// The logon password was not given: the program ends as when the first
// logon is cancelled.
inline constexpr int kExitLogonRefused = kExitFailure;

class DesktopProgram {
 public:
  explicit DesktopProgram(ProgramEnvironment environment);
  // Shutdown, in its order: the window hides, the shutdown sound is heard,
  // the engine goes (its threads end, waiting senders are answered), then
  // the window.
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  // Settings, language and skin. 0, or a message for the user in *error.
  int Prepare(std::string* error);
  // True when no account is stored yet.
  bool NeedsFirstLogon() const;
  // Opens the first-logon window; done(true) once the account is stored.
  FirstLogonWindow* OpenFirstLogon(std::function<void(bool)> done);
  // True when the settings ask for the logon password before the phone
  // starts (the security page's "require logon").
  bool NeedsLogonPassword() const;
  // Asks for the logon password when the settings require it (the dialog
  // waits longer after every wrong one). kExitNormal to go on: the right
  // password, or none required; kExitLogonRefused when the dialog was
  // closed or cancelled: the program then ends without starting the phone.
  int AskLogonPassword(QWidget* parent = nullptr);
  // Creates the engine, binds its socket, creates the main window and goes
  // online. 0, or kExitFailure with *error set.
  int StartPhone(std::string* error);

  tPhone* phone() { return phone_.get(); }
  MainWindow* mainWindow() { return main_.get(); }
  SearchWindows* searchWindows() { return searchWindows_.get(); }
  FirstLogonWindow* firstLogon() { return firstLogon_.get(); }
  Settings& settings() { return *settings_; }
  // The ring and the event sounds, on the engine's prompt output; null
  // until StartPhone.
  EventSoundPlayer* sounds() { return sounds_.get(); }
  // The application's own output for the ring and the event sounds.
  AudioOutput* ringerOutput() { return ringerOutput_.get(); }
  DeviceWatch* deviceWatch() { return deviceWatch_.get(); }
  GlobalHotKey* hotKey() { return hotKey_.get(); }
  // The skin package in use (shipped, or imported into the user's folder).
  const std::string& skinPackage() const { return skinPackage_; }
  // The USB telephone and the handset plug-in; null until StartPhone.
  HandsetDevices* handsets() { return handsets_.get(); }
  // The device-change check: the configured devices that are gone are
  // replaced by the first ones (in memory) and the user is asked about the
  // audio tuning wizard. done runs once that is answered.
  void CheckDevicesNow(std::function<void()> done);
  // The chat, short message and file transfer windows; null until StartPhone.
  MessagingWindows* messaging() { return messaging_.get(); }
  // The upgrade offer and download; null until StartPhone.
  Upgrade* upgrade() { return upgrade_.get(); }
  // The video messages' windows (the main window owns them); null until
  // StartPhone.
  VideoMessageWindows* videoMessages() { return videoMessages_; }

 private:
  std::string UserSkinFolder() const { return env_.dataDir + "/Skins"; }
  void ConfigureEngine();
  void LoadAccount();
  void SelectDevices();
  void SelectCamera();
  void LoadSounds();
  void OpenRingerOutput();
  // The device names and levels of the settings, with the devices given on
  // the command line standing for both sets; and what they act on.
  AudioDeviceSettings CurrentDeviceSettings() const;
  AudioDeviceTargets DeviceTargets() const;
  void ApplyDevicesNow();
  // The hot key and the device watch, once the main window exists.
  void StartDesktopServices();
  void PlayShutdownSound();
  // The handset plug-in from the program's own plug-in folder, with the
  // main window taking its keys; the device names it gives are used from
  // the next time devices are applied.
  void LoadHandsetPlugin();
  // Devices came or went: the USB telephone is looked for again.
  void RedetectTelephone();
  // What the preference pages work on.
  PreferencesContext PreferencesContextNow();
  CallManagementContext CallManagementContextNow(ContactWindows& contacts);

  ProgramEnvironment env_;
  std::unique_ptr<SettingsStore> store_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<CallLog> callLog_;
  std::unique_ptr<EngineEventBridge> bridge_;
  std::unique_ptr<FirstLogonWindow> firstLogon_;
  // The main window rings and polls it: it outlives the window.
  std::unique_ptr<HandsetDevices> handsets_;
  std::string pluginRecordDevice_;  // the plug-in's names; empty: as stored
  std::string pluginPlayDevice_;
  std::string skinPackage_;
  std::unique_ptr<MainWindow> main_;
  std::unique_ptr<tPhone> phone_;
  std::unique_ptr<AudioOutput> ringerOutput_;
  std::unique_ptr<EventSoundPlayer> sounds_;  // plays on ringerOutput_: goes first
  std::unique_ptr<DeviceWatch> deviceWatch_;
  std::unique_ptr<GlobalHotKey> hotKey_;
  // The search's thread uses the phone: it goes before the phone.
  std::unique_ptr<SearchWindows> searchWindows_;
  std::unique_ptr<MessagingWindows> messaging_;  // uses main_ and phone_: goes before them
  std::unique_ptr<Upgrade> upgrade_;             // likewise
  VideoMessageWindows* videoMessages_ = nullptr;  // owned by the main window
};

// The shutdown sound is heard before the program goes, but never holds it
// up longer than this.
inline constexpr int kShutdownSoundMaxMs = 3000;
