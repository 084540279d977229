/*
 * Fills the AppSettings groups from values under the root key, each at the moment the program
 * reads them. The start-up readers call Settings directly. LoadMainWindowSettings goes through
 * RootReader and a fixed chain of per-group helpers, firing SettingsHooks between reads. Each
 * destination holds its default before the read, so a stored value replaces it and a missing one
 * leaves it. ReadCallSettings reuses part of that chain with no hooks. The window position is kept
 * as one "left,top" text.
 */
#include "app/settings_values.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/builtin_constants.h"
#include "app/setting_names.h"
#include "engine/request_protocol.h"
#include "platform/paths.h"

namespace {

// Everything at main-window creation reads the root key.
class RootReader {
 public:
  // Keeps a reference, so the Settings must outlive the reader. Number passes on the store's
  // status; ReadShellState takes 0 to mean the value was there.
  explicit RootReader(const Settings& settings) : settings_(settings) {}
  int Number(const char* name, uint32_t* dest) const { return settings_.ReadNumber(kRootKey, name, dest); }
  int Number(const char* name, int32_t* dest) const { return settings_.ReadNumber(kRootKey, name, dest); }
  // The status is dropped. Device-name callers pass kDeviceNameTextMax; all others use kTextMax.
  void Text(const char* name, std::string* dest, size_t maxChars = kTextMax) const {
    settings_.ReadText(kRootKey, name, dest, maxChars);
  }

 private:
  const Settings& settings_;
};

// Skips unset std::function members, so any SettingsHooks field may be left empty;
// ReadCallSettings relies on this with a default-constructed one.
template <typename F, typename... Args>
void Call(const F& hook, Args&&... args) {
  if (hook) hook(std::forward<Args>(args)...);
}

// An unset source gives ""; a set one is cut to kDeviceNameTextMax (199) characters, the same
// limit the stored names are read with.
std::string FromSource(const std::function<std::string()>& source) {
  return source ? source().substr(0, kDeviceNameTextMax) : std::string();
}

void ReadCallOptions(const RootReader& r, AppSettings* out) {
  r.Text(setting::RefuseMessage, &out->engine.refuseMessage);
  r.Number(setting::Autoanswer, &out->engine.autoanswer);
  r.Number(setting::AutoacceptAll, &out->engine.autoacceptAll);
  r.Number(setting::OfflineCallSMS, &out->engine.offlineCallSMS);
  r.Number(setting::Handsfree, &out->devices.handsfree);
  r.Number(setting::NoShortcuts, &out->shell.noShortcuts);
}

// The four levels are reset here rather than left as found in *d, so a reload over an earlier
// AppSettings still falls back to 400/400/250/500. The capture gets recLevel only, and the ringer
// gets volumeHandsfree.
void ReadLevels(const RootReader& r, const SettingsHooks& hooks, DeviceSettings* d) {
  d->recLevel = 400;
  d->recLevelHandsfree = 400;
  d->volume = 250;
  d->volumeHandsfree = 500;
  r.Number(setting::RecLevel, &d->recLevel);
  r.Number(setting::RecLevelHandsfree, &d->recLevelHandsfree);
  Call(hooks.applyRecLevel, d->recLevel);
  r.Number(setting::Volume, &d->volume);
  r.Number(setting::VolumeHandsfree, &d->volumeHandsfree);
  Call(hooks.applyVolume, d->volume);
  Call(hooks.applyRingerVolume, d->volumeHandsfree);
}

void ReadCodecAndGains(const RootReader& r, const SettingsHooks& hooks, EngineSettings* e) {
  r.Number(setting::Codec, &e->codec);
  // Keeps the codec below 32: a stored 35 becomes 3.
  e->codec %= 32;
  r.Number(setting::InGain, &e->inGain);
  r.Number(setting::OutGain, &e->outGain);
  // A gain once stored as -1 means off.
  if (e->outGain == 0xFFFFFFFFu) e->outGain = 0;
  // The hook sees the whole engine struct, after the codec is reduced and outGain is mapped.
  Call(hooks.applyCodecAndGains, *e);
}

void ReadRinger(const RootReader& r, const SettingsEnvironment& env, DeviceSettings* d) {
  // Reset on every load, like the levels, so a missing RingingFile always gives the program-folder
  // sound.
  d->ringingFile = env.programDir + "/Wavs/ring.wav";
  r.Text(setting::RingingFile, &d->ringingFile);
  r.Number(setting::InternalRinger, &d->internalRinger);
  r.Number(setting::NoRinger, &d->noRinger);
}

// The timing of each fallback decides how an empty stored name behaves. recordDevice defaults to
// the preferred play device, not to the stored PlayDevice. recordDeviceHandsfree gets its default
// before its read, so a stored "" stays "". playDeviceHandsfree falls back after its read, so a
// stored "" is replaced by the system playback device. recordLine and recordLineHandsfree have no
// fallback.
void ReadDevices(const RootReader& r, const DeviceDefaultSources& sources, DeviceSettings* d) {
  d->playDevice = FromSource(sources.preferredPlayDevice);
  d->recordDevice = d->playDevice;
  d->recordDeviceHandsfree = FromSource(sources.systemRecordDevice);
  r.Text(setting::PlayDevice, &d->playDevice, kDeviceNameTextMax);
  r.Text(setting::RecordDevice, &d->recordDevice, kDeviceNameTextMax);
  r.Text(setting::RecordLine, &d->recordLine, kDeviceNameTextMax);
  r.Text(setting::PlayDeviceHandsfree, &d->playDeviceHandsfree, kDeviceNameTextMax);
  if (d->playDeviceHandsfree.empty()) d->playDeviceHandsfree = FromSource(sources.systemPlaybackDevice);
  r.Text(setting::RecordDeviceHandsfree, &d->recordDeviceHandsfree, kDeviceNameTextMax);
  r.Text(setting::RecordLineHandsfree, &d->recordLineHandsfree, kDeviceNameTextMax);
}

void ReadBandwidthAndJitter(const RootReader& r, const SettingsHooks& hooks, AppSettings* out) {
  EngineSettings& e = out->engine;
  r.Number(setting::Maxkbps, &e.maxkbps);
  // Floor of 8 kbps: a stored 3 becomes 8, and that floored value is what the hook and
  // JitterDefaultsFor see.
  if (e.maxkbps < 8) e.maxkbps = 8;
  Call(hooks.applyMaxkbps, e.maxkbps);
  // The jitter defaults overwrite maxDelay and initialDelay before their stored values are read. A
  // stored MaxDelay or InitialDelay therefore still wins. With kbps 8, the result is {1000, 100}
  // unless stored.
  JitterDefaults jitter = JitterDefaultsFor(e.maxkbps);
  e.maxDelay = jitter.maxDelay;
  e.initialDelay = jitter.initialDelay;
  r.Number(setting::InputThreshold, &out->devices.inputThreshold);
  r.Number(setting::FramesPerPacket, &e.framesPerPacket);
  r.Number(setting::MaxDelay, &e.maxDelay);
  Call(hooks.applyMaxDelay, e.maxDelay);
  r.Number(setting::InitialDelay, &e.initialDelay);
  Call(hooks.applyInitialDelay, e.initialDelay);
}

void ReadServicesAndVideo(const RootReader& r, const SettingsEnvironment& env, AppSettings* out) {
  EngineSettings& e = out->engine;
  r.Number(setting::AMActive, &e.amActive);
  r.Number(setting::CFNA, &e.cfna);
  r.Number(setting::CFNAWait, &e.cfnaWait);
  r.Text(setting::CFNANumber, &e.cfnaNumber, kNumberTextMax);
  r.Number(setting::CLIR, &e.clir);
  r.Number(setting::RefuseCLIR, &e.refuseClir);
  r.Text(setting::VideoInDevice, &out->devices.videoInDevice);
  r.Number(setting::UseDirectDraw, &e.useDirectDraw);
  r.Number(setting::Brightness, &e.brightness);
  r.Number(setting::Contrast, &e.contrast);
  r.Number(setting::AutoIPAddress, &e.autoIPAddress);
  r.Text(setting::IPAddress, &e.ipAddress);
  // Filled only when empty, so unlike ringingFile, a greeting left in *out by an earlier load is
  // kept as the default.
  if (e.amMsg.empty()) e.amMsg = env.programDir + "/Wavs/Greeting.wav";
  r.Text(setting::AMMsg, &e.amMsg);
}

void PrepareUserFolders(const SettingsEnvironment& env, ShellSettings* s) {
  // Folder paths come only from the documents folder. They are created and older folders moved
  // before the shell values are read, so this runs even though no setting feeds it.
  s->folders = DeriveUserFolders(env.documentsShellDir);
  CreateUserFolders(s->folders);
  MoveOlderFolders(s->folders, env.documentsShellDir, env.programDir);
}

void ReadShellState(const RootReader& r, const SettingsHooks& hooks, ShellSettings* s) {
  // A missing value means no automatic logon, even if a check value is 0.
  s->hasAutoLogon = r.Number(setting::AutoLogon, &s->autoLogon) == 0;
  r.Text(setting::LastCalledNumber, &s->lastCalledNumber, kNumberTextMax);
  r.Number(setting::NewOnTop, &s->newOnTop);
  r.Number(setting::SoundsMuteMask, &s->soundsMuteMask);
  // Bit 15 of the mask. The default 64 has only bit 6 set, so the hook gets false; a stored 1 <<
  // 15 gives true.
  Call(hooks.setCallHeldMuted, ((s->soundsMuteMask >> kCallHeldSoundIndex) & 1u) != 0);
  r.Text(setting::SoundScheme, &s->soundScheme);
  Call(hooks.loadSoundScheme, s->soundScheme);
}

}  // namespace

// Device sources stay unset, so device names default to "".
SettingsEnvironment DefaultSettingsEnvironment() {
  SettingsEnvironment env;
  env.programDir = ProgramDir();
  env.documentsShellDir = DocumentsDir();
  return env;
}

// Example: tick 1234567 gives 1234567 % 200000 = 34567, then / 10 = 3456, so the port is 13456.
// The range is 10000 to 29999.
uint32_t DefaultPort(uint32_t tickMs) { return 10000 + (tickMs % 200000) / 10; }

// 50 or less gives {1000, 100}, 51 to 160 gives {400, 100}, above 160 gives {250, 60}. The default
// 100 kbps matches the struct defaults {400, 100}.
JitterDefaults JitterDefaultsFor(uint32_t maxkbps) {
  if (maxkbps < 51) return {1000, 100};
  if (maxkbps > 160) return {250, 60};
  return {400, 100};
}

void ReadStartupSettings(const Settings& settings, StartupSettings* out) {
  settings.ReadText(kRootKey, setting::Language, &out->language);
  settings.ReadText(kRootKey, setting::Skin, &out->skin);
  settings.ReadNumber(kRootKey, setting::AllowMultipleRuns, &out->allowMultipleRuns);
  settings.ReadNumber(kRootKey, setting::ProcessPriority, &out->processPriority);
  // The has-flags record whether the read returned 0. The account is read clear from its scrambled
  // form and capped at 15 characters.
  out->hasAccount = settings.ReadScrambled(kRootKey, kAccountValueName, &out->account, kAccountTextMax) == 0;
  out->hasAuthdata = settings.ReadBinary(kRootKey, setting::Authdata, &out->authdata) == 0;
  settings.ReadNumber(kRootKey, setting::LogonPassword, &out->logonPassword);
  settings.ReadNumber(kRootKey, setting::LogPackets, &out->logPackets);
}

// Later successful reads replace earlier ones: the built-in list, then the scrambled Servers, then
// the plain Server.
std::string ReadServerList(const Settings& settings) {
  std::string servers = kBuiltinServers;
  settings.ReadScrambled(kRootKey, setting::Servers, &servers, kServerListTextMax);
  settings.ReadText(kRootKey, setting::Server, &servers, kServerListTextMax);
  return servers;
}

// The number is cut to 15 before the hash and check value are computed. That way the next
// LoadMainWindowSettings compares the same string and logs on automatically. The statuses are
// OR-ed, so all four writes are tried even after one fails, and *startup is updated whatever rc
// is. The username is written as given; ReadEngineStartSettings limits it to 30 characters on
// read.
int StoreFirstStartAccount(Settings& settings, std::string_view account, std::string_view username,
                           StartupSettings* startup) {
  std::string number(account.substr(0, kAccountTextMax));
  uint32_t logonPassword = PasswordHash(number, "");
  int rc = 0;
  rc |= settings.WriteScrambled(kRootKey, kAccountValueName, number);
  rc |= settings.WriteText(kRootKey, setting::Username, username);
  rc |= settings.WriteNumber(kRootKey, setting::LogonPassword, logonPassword);
  rc |= settings.WriteNumber(kRootKey, setting::AutoLogon, AutoLogonCheckValue(number, logonPassword));
  startup->hasAccount = true;
  startup->account = number;
  startup->logonPassword = logonPassword;
  return rc == 0 ? 0 : -1;
}

Authdata ReadAuthdataKey(const Settings& settings) {
  Authdata key;
  // Starts from key.size() bytes of the built-in default, which a stored AuthdataKey then
  // replaces.
  std::memcpy(key.data(), kAuthdataKeyDefault, key.size());
  settings.ReadBinary(kRootKey, setting::AuthdataKey, &key);
  return key;
}

std::array<uint8_t, 16> ReadDirectoryKey(const Settings& settings) {
  std::array<uint8_t, 16> key = kDefaultDirectoryKey;
  settings.ReadBinary(kRootKey, setting::DirectoryKey, &key);
  return key;
}

void ReadEngineStartSettings(const Settings& settings, uint32_t tickMs, EngineSettings* out) {
  // The tick-based default is set before the read, so a stored Port overrides it.
  out->port = DefaultPort(tickMs);
  settings.ReadNumber(kRootKey, setting::Port, &out->port);
  settings.ReadNumber(kRootKey, setting::ForcePort, &out->forcePort);
  out->servers = ReadServerList(settings);
  settings.ReadText(kRootKey, setting::Username, &out->username, kUserNameTextMax);
  settings.ReadNumber(kRootKey, setting::UserStatus, &out->userStatus);
}

// Order matters because hooks fire between reads. The automatic-logon check uses
// out->startup.account and logonPassword, so ReadStartupSettings or StoreFirstStartAccount must
// have filled them first.
void LoadMainWindowSettings(const Settings& settings, const SettingsEnvironment& env, const SettingsHooks& hooks,
                            AppSettings* out) {
  RootReader r(settings);
  ReadCallOptions(r, out);
  ReadLevels(r, hooks, &out->devices);
  ReadCodecAndGains(r, hooks, &out->engine);
  ReadRinger(r, env, &out->devices);
  ReadDevices(r, env.devices, &out->devices);
  ReadBandwidthAndJitter(r, hooks, out);
  ReadServicesAndVideo(r, env, out);
  PrepareUserFolders(env, &out->shell);
  ReadShellState(r, hooks, &out->shell);

  ShellSettings& s = out->shell;
  // True only when AutoLogon was present and equals the check value of the current account and
  // password. A changed password without a new check value gives false.
  s.automaticLogon =
      s.hasAutoLogon && s.autoLogon == AutoLogonCheckValue(out->startup.account, out->startup.logonPassword);
  Call(hooks.decideLogon, s.automaticLogon);
  Call(hooks.startTimer5);

  r.Number(setting::MainWndAlwaysOnTop, &s.mainWndAlwaysOnTop);
  r.Number(setting::KeepVideoAspectRatio, &s.keepVideoAspectRatio);
  r.Number(setting::NotifyLogons, &s.notifyLogons);
  // Only a nonzero MainWndAlwaysOnTop calls the hook.
  if (s.mainWndAlwaysOnTop != 0) Call(hooks.makeTopmost);

  // Reset each load. A stored empty string then means no background is loaded.
  s.backgroundFile = env.programDir + "/defbkg.bmp";
  r.Text(setting::BackgroundFile, &s.backgroundFile);
  if (!s.backgroundFile.empty()) Call(hooks.loadBackground, s.backgroundFile);
}

// Needs only the program folder, for the greeting default. Levels, ringer, device names, user
// folders and shell state are not touched, and the empty hooks make every Call a no-op.
void ReadCallSettings(const Settings& settings, const std::string& programDir, AppSettings* out) {
  RootReader r(settings);
  const SettingsHooks none;
  SettingsEnvironment env;
  env.programDir = programDir;
  ReadCallOptions(r, out);
  ReadCodecAndGains(r, none, &out->engine);
  ReadBandwidthAndJitter(r, none, out);
  ReadServicesAndVideo(r, env, out);
}

// Both outputs are zeroed first, so every failure leaves 0,0. The text must have digits, a comma,
// then digits; anything after the second number is not checked. Values are clamped into int range
// in case long is wider. Example: "-20,640" gives -20 and 640. "garbage" fails at the first strtol
// because end == p.
int ReadWindowPos(const Settings& settings, int* left, int* top) {
  *left = 0;
  *top = 0;
  std::string text;
  if (settings.ReadText(kRootKey, setting::WindowPos, &text) != 0) return -1;
  const char* p = text.c_str();
  char* end = nullptr;
  long x = std::strtol(p, &end, 10);
  if (end == p || *end != ',') return -1;
  const char* q = end + 1;
  long y = std::strtol(q, &end, 10);
  if (end == q) return -1;
  *left = static_cast<int>(std::clamp<long>(x, INT_MIN, INT_MAX));
  *top = static_cast<int>(std::clamp<long>(y, INT_MIN, INT_MAX));
  return 0;
}

int WriteWindowPos(Settings& settings, int left, int top) {
  // Writes the "left,top" form that ReadWindowPos parses.
  return settings.WriteText(kRootKey, setting::WindowPos, std::to_string(left) + "," + std::to_string(top));
}
