#pragma once
// The program's settings in memory, with the default of every value, and the
// functions that read them at the two moments the program reads settings:
// start-up and the creation of the main window (again after the defaults are
// restored).
//
// Work that needs a window, the audio layer or the engine is handed to the
// caller through SettingsHooks at the point in the reading order where it
// belongs; unset hooks are skipped.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/settings.h"

// Text limits of the places these values go to.
inline constexpr size_t kAccountTextMax = 15;     // the engine's own number
inline constexpr size_t kUserNameTextMax = 30;    // the engine's user name
inline constexpr size_t kServerListTextMax = 400; // the engine's server list
inline constexpr size_t kDeviceNameTextMax = 199; // 200-byte device and line names

// Bit of "CallHeld.wav" in `SoundsMuteMask` (its row in the event sound table).
inline constexpr int kCallHeldSoundIndex = 15;

// Values read at start-up before the engine exists.
struct StartupSettings {
  std::string language = "English";
  std::string skin = "Default";
  uint32_t allowMultipleRuns = 0;
  uint32_t processPriority = 2;  // read and kept; nothing applies it
  bool hasAccount = false;       // false: first start
  std::string account;           // the scrambled account value, clear
  bool hasAuthdata = false;
  Authdata authdata{};
  uint32_t logonPassword = 0;
  uint32_t logPackets = 0;
};

// The settings the engine keeps a copy of.
struct EngineSettings {
  // Read when the engine is created.
  uint32_t port = 10000;
  uint32_t forcePort = 0;
  std::string servers;
  std::string username;
  uint32_t userStatus = 0;
  // Read at main-window creation.
  std::string refuseMessage;
  uint32_t autoanswer = 0;
  uint32_t autoacceptAll = 0;
  uint32_t offlineCallSMS = 1;
  uint32_t codec = 4;
  uint32_t inGain = 0;
  uint32_t outGain = 0;
  uint32_t maxkbps = 100;
  uint32_t framesPerPacket = 4;
  uint32_t maxDelay = 400;
  uint32_t initialDelay = 100;
  uint32_t amActive = 1;
  uint32_t cfna = 0;
  uint32_t cfnaWait = 15;
  std::string cfnaNumber;
  uint32_t clir = 0;
  uint32_t refuseClir = 0;
  uint32_t useDirectDraw = 1;
  uint32_t brightness = 500;
  uint32_t contrast = 500;
  uint32_t autoIPAddress = 1;
  std::string ipAddress;
  std::string amMsg;  // default "<program>/Wavs/Greeting.wav"
};

// Audio and video devices, levels and the ringer.
struct DeviceSettings {
  uint32_t handsfree = 0;
  uint32_t recLevel = 400;
  uint32_t recLevelHandsfree = 400;
  uint32_t volume = 250;
  uint32_t volumeHandsfree = 500;
  std::string ringingFile;  // default "<program>/Wavs/ring.wav"
  uint32_t internalRinger = 0;
  uint32_t noRinger = 0;
  std::string playDevice;
  std::string recordDevice;
  std::string recordLine;
  std::string playDeviceHandsfree;
  std::string recordDeviceHandsfree;
  std::string recordLineHandsfree;
  int32_t inputThreshold = -50;
  std::string videoInDevice;
};

// What the main window itself keeps.
struct ShellSettings {
  uint32_t noShortcuts = 0;
  bool hasAutoLogon = false;
  uint32_t autoLogon = 0;
  bool automaticLogon = false;  // `AutoLogon` matched the check value
  std::string lastCalledNumber;
  uint32_t newOnTop = 0;
  uint32_t soundsMuteMask = 64;
  std::string soundScheme = "Default";
  uint32_t mainWndAlwaysOnTop = 0;
  uint32_t keepVideoAspectRatio = 0;
  uint32_t notifyLogons = 1;
  std::string backgroundFile;  // default "<program>/defbkg.bmp"
  UserFolders folders;
};

struct AppSettings {
  StartupSettings startup;
  EngineSettings engine;
  DeviceSettings devices;
  ShellSettings shell;
};

// Device names that come from the audio layer; unset ones give "".
struct DeviceDefaultSources {
  std::function<std::string()> preferredPlayDevice;   // default of `PlayDevice`
  std::function<std::string()> systemPlaybackDevice;  // the system's preferred playback device
  std::function<std::string()> systemRecordDevice;    // the system's preferred capture device
};

struct SettingsEnvironment {
  std::string programDir;
  std::string documentsShellDir;  // the user's documents folder
  DeviceDefaultSources devices;
};
// ProgramDir() and DocumentsDir(), no device sources.
SettingsEnvironment DefaultSettingsEnvironment();

// Side effects of reading at main-window creation, in the order they happen.
struct SettingsHooks {
  std::function<void(uint32_t)> applyRecLevel;      // to the capture
  std::function<void(uint32_t)> applyVolume;        // to the engine's playback
  std::function<void(uint32_t)> applyRingerVolume;  // to ringerOutput
  std::function<void(const EngineSettings&)> applyCodecAndGains;
  std::function<void(uint32_t)> applyMaxkbps;
  std::function<void(uint32_t)> applyMaxDelay;
  std::function<void(uint32_t)> applyInitialDelay;
  std::function<void(bool)> setCallHeldMuted;
  std::function<void(const std::string&)> loadSoundScheme;
  std::function<void(bool automatic)> decideLogon;
  std::function<void()> startTimer5;
  std::function<void()> makeTopmost;
  std::function<void(const std::string&)> loadBackground;
};

// 10000 + (tick % 200000) / 10: a port from 10000 to 29999 that differs
// from run to run.
uint32_t DefaultPort(uint32_t tickMs);
// Jitter buffer defaults for a bandwidth: {maxDelay, initialDelay}.
struct JitterDefaults {
  uint32_t maxDelay;
  uint32_t initialDelay;
};
JitterDefaults JitterDefaultsFor(uint32_t maxkbps);

// `Language`, `Skin`, `AllowMultipleRuns`, `ProcessPriority`, the account
// value, `Authdata`, `LogonPassword`, `LogPackets`.
void ReadStartupSettings(const Settings& settings, StartupSettings* out);
// `Servers` (scrambled, default the built-in list), replaced by `Server`
// when that is present.
std::string ReadServerList(const Settings& settings);
// First start: stores the account (scrambled) and `Username`, sets
// `LogonPassword` to the hash of the empty password and `AutoLogon` to its
// check value, and updates *startup to match. Returns 0, or -1 when a write
// failed.
int StoreFirstStartAccount(Settings& settings, std::string_view account, std::string_view username,
                           StartupSettings* startup);
// `Port` (default from tickMs), `ForcePort`, the server list, `Username`,
// `UserStatus`.
// The local key of the stored authentication value: the setting AuthdataKey,
// else the built-in default.
Authdata ReadAuthdataKey(const Settings& settings);
// The key of the directory's request protocol: the setting DirectoryKey
// (16 bytes), else the key the reference directory uses.
std::array<uint8_t, 16> ReadDirectoryKey(const Settings& settings);

void ReadEngineStartSettings(const Settings& settings, uint32_t tickMs, EngineSettings* out);
// Everything read at main-window creation, in the program's order, calling
// the hooks on the way. Reads over the current contents of *out (start-up
// values and the account in out->startup are used, not read).
void LoadMainWindowSettings(const Settings& settings, const SettingsEnvironment& env, const SettingsHooks& hooks,
                            AppSettings* out);

// The values that decide what a call does, read as at main-window creation
// (same defaults, same rules, same order): the call options, `Codec`,
// `InGain`, `OutGain`, `Maxkbps` with the jitter defaults it implies,
// `InputThreshold`, `FramesPerPacket`, `MaxDelay`, `InitialDelay`, the
// answering machine, forwarding, caller-id and video values. Nothing but
// reading happens (no folders, no hooks): the console client reads these
// and nothing else of the main window's settings.
void ReadCallSettings(const Settings& settings, const std::string& programDir, AppSettings* out);

// `WindowPos` "%d,%d": returns 0 with the position, or -1 (left at 0,0).
int ReadWindowPos(const Settings& settings, int* left, int* top);
int WriteWindowPos(Settings& settings, int left, int top);
