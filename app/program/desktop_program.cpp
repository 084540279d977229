/*
 * Runs the desktop program's life: the constructor opens the settings store, the call log and the
 * engine event bridge. Prepare loads the language and skin, NeedsFirstLogon and OpenFirstLogon
 * cover an installation without an account, and AskLogonPassword shows the password dialog when
 * one is required. StartPhone builds the engine, the main window and every secondary window,
 * wiring them through lambdas that capture this, and then goes online. Audio devices come from
 * stored settings, the handset plug-in and command-line values, in that order of precedence. The
 * destructor takes everything down in an order that stops callbacks and threads before the objects
 * they reach go away.
 */
#include "app/program/desktop_program.h"

#include <cstring>

#include "app/program/device_watch.h"
#include "app/program/engine_event_bridge.h"
#include "app/program/global_hot_key.h"
#include "app/program/restart_program.h"
#include "app/logon_password.h"
#include "app/setting_names.h"
#include "app/shell/event_sound_player.h"
#include "app/settings.h"
#include "app/settings_apply.h"
#include "app/settings_values.h"
#include "app/windows/address_book_window.h"
#include "app/windows/audio_tuning_wizard_window.h"
#include "app/windows/call_management_window.h"
#include "app/windows/call_transfer_window.h"
#include "app/windows/first_logon_window.h"
#include "app/windows/debug_window.h"
#include "app/windows/directory_contact_hooks.h"
#include "app/windows/log_view_window.h"
#include "app/windows/logon_window.h"
#include "app/windows/main_window.h"
#include "app/windows/messaging_windows.h"
#include "app/windows/notice_box.h"
#include "app/windows/preferences_window.h"
#include "app/windows/search_window.h"
#include "app/windows/upgrade_window.h"
#include "app/windows/video_message_window.h"
#include "app/windows/video_window.h"
#include "app/windows/voice_player_window.h"
#include "app/windows/video_message_window_reception.h"
#include "app/windows/world_time_window.h"
#include "audio/audio_capture.h"
#include "audio/audio_output.h"
#include "audio/device_settings.h"
#include "data/call_log.h"
#include "engine/aes_block.h"
#include "engine/answering_machine.h"
#include "engine/call_control.h"
#include "engine/call_log_link.h"
#include "engine/data_service.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "engine/video_bridge.h"
#include "platform/handset_devices.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/tick_clock.h"
#include "skin/code_page.h"
#include "skin/language_load.h"
#include "skin/language_package.h"
#include "skin/skin_package.h"
#include "skin/string_table.h"
#include "video/camera.h"

// Empty folders in the environment fall back to the platform defaults, as does an empty settings
// path. The settings read from the store under a root built from the program folder.
DesktopProgram::DesktopProgram(ProgramEnvironment environment) : env_(std::move(environment)) {
  if (env_.programDir.empty()) env_.programDir = ProgramDir();
  if (env_.dataDir.empty()) env_.dataDir = DataDir();
  store_ = std::make_unique<SettingsStore>(env_.settingsPath.empty() ? SettingsStore::DefaultPath() : env_.settingsPath);
  settings_ = std::make_unique<Settings>(store_.get(), BuildRegistryRoot(env_.programDir));
  callLog_ = std::make_unique<CallLog>(env_.logClock);
  bridge_ = std::make_unique<EngineEventBridge>();
}

// The order matters: windows and services that raise events go first. sounds_ plays through
// ringerOutput_ and goes before it. The phone goes after the bridge is closed and the call log is
// cut loose, and the bridge goes last.
DesktopProgram::~DesktopProgram() {
  // The plug-in goes first: no key of it arrives while the rest goes.
  if (handsets_) handsets_->UnloadPlugin();
  hotKey_.reset();
  deviceWatch_.reset();
  messaging_.reset();
  upgrade_.reset();
  NoticeBox::WithdrawAll();
  if (main_) {
    main_->window().hide();
    // The main window lets go of the engine before the phone is destroyed further down.
    main_->DetachEngine();
  }
  PlayShutdownSound();
  sounds_.reset();
  ringerOutput_.reset();
  // Waiting senders are answered now, so the engine's threads can end.
  bridge_->Close();
  // The log's writer thread reports through the engine: cut that first.
  if (phone_) DisconnectCallLog(*callLog_);
  searchWindows_.reset();
  phone_.reset();
  // Only a pointer into windows the main window owns, so it is cleared rather than deleted.
  videoMessages_ = nullptr;  // goes with the main window
  main_.reset();
  handsets_.reset();  // the USB telephone is closed once the network is down
  firstLogon_.reset();
  bridge_.reset();
}

// The data folder is created for the owner alone. A skin that fails to load returns kExitNormal +
// 1 with the error text converted from the language's code page. Otherwise it returns 0.
int DesktopProgram::Prepare(std::string* error) {
  MakeDirs(env_.dataDir, 0700);
  StartupSettings startup;
  ReadStartupSettings(*settings_, &startup);
  // The language file comes out of the skin's package; the English texts
  // stay when there is none.
  LanguageSelection selection;
  // Skins the user imported live in the user's own folder.
  SelectLanguageFile(env_.programDir, UserSkinFolder(), startup.skin, startup.language, ExtractPackageMember,
                     &selection);
  skinPackage_ = selection.package;
  LanguageLoadResult language;
  // The language texts load from the program folder before the skin, so the error text below is
  // already in the chosen language.
  LoadLanguageFromFolder(Strings(), env_.programDir, &language);

  SkinLoadRequest request;
  request.programDir = env_.programDir;
  request.skin = selection.skin;
  request.language = selection.language;
  request.package = selection.package;
  if (LoadSkin(request) != 0) {
    *error = CodePageToUtf8(Text(STR_ERRORLOADINGSKIN), LanguageCodePage());
    return kExitNormal + 1;
  }
  return 0;
}

bool DesktopProgram::NeedsFirstLogon() const {
  StartupSettings startup;
  ReadStartupSettings(*settings_, &startup);
  return !startup.hasAccount;
}

// Servers given in the environment replace the stored list. The window stays owned here until
// StartPhone drops it.
FirstLogonWindow* DesktopProgram::OpenFirstLogon(std::function<void(bool)> done) {
  std::string servers = env_.servers.empty() ? ReadServerList(*settings_) : env_.servers;
  firstLogon_ = std::make_unique<FirstLogonWindow>(*settings_, servers, std::move(done));
  return firstLogon_.get();
}

bool DesktopProgram::NeedsLogonPassword() const { return LogonPasswordRequired(*settings_); }

// kExitNormal also when no password is needed. The dialog's result 1 means the password was
// accepted, and anything else refuses the start.
int DesktopProgram::AskLogonPassword(QWidget* parent) {
  if (!NeedsLogonPassword()) return kExitNormal;
  StartupSettings startup;
  ReadStartupSettings(*settings_, &startup);
  return RunLogonDialog(parent, *settings_, startup.account) == 1 ? kExitNormal : kExitLogonRefused;
}

namespace {

// The address book's contact menu opens the messaging windows, and their
// address-book buttons open the book.
void ConnectContactsAndMessaging(ContactWindows& contacts, MessagingWindows& messaging) {
  // The hooks hold messaging by reference, so the messaging windows must outlive any use of the
  // contact menu.
  messaging.SetContactAccess(contacts.Access());
  ContactMenuHooks& hooks = contacts.hooks();
  hooks.chat = [&messaging](const std::string& text) { messaging.OpenChat(text); };
  hooks.sms = [&messaging](const std::string& text) { messaging.OpenSms(text); };
  // While another transfer runs its window stays as it is.
  hooks.file = [&messaging](const std::string& text) { messaging.SendFilesTo(text, {}); };
}

// What the call-management page asks of the address book.
void ConnectContactsToCallManagement(CallManagementContext* context, ContactWindows& contacts) {
  // A number without a book entry is shown as the number itself.
  context->lookupName = [&contacts](const std::string& number) {
    std::string name;
    contacts.book().LookupName(number, contacts.MobileSuffix(), &name);
    return name.empty() ? number : name;
  };
  context->lookupNumber = [&contacts](const std::string& text, std::string* number) {
    // True only when the book finds a number, which LookupNumber reports as 0.
    return contacts.book().LookupNumber(text, contacts.MobileSuffix(), number) == 0;
  };
  context->pick = [&contacts](ContactAccess::Picked done) {
    ContactAccess access = contacts.Access();
    // When the access offers no picker, nothing is picked and done is never called.
    if (access.pick) access.pick(false, std::move(done));
  };
}

}  // namespace

// The order builds on itself. The engine is configured before its socket opens, and sounds and
// handsets exist before the main window takes them in its options. The plug-in loads once the main
// window exists to receive its keys, and the phone goes online only after every window is
// installed. A socket that fails to open returns kExitFailure with the error text set.
int DesktopProgram::StartPhone(std::string* error) {
  firstLogon_.reset();
  phone_ = std::make_unique<tPhone>(*bridge_);
  ConfigureEngine();
  if (!phone_->OpenSocket()) {
    *error = CodePageToUtf8(Text(STR_BINDERROR), LanguageCodePage());
    return kExitFailure;
  }
  MainWindowOptions options;
  options.ringTimeoutMs = env_.ringTimeoutMs;
  options.autoanswer = phone_->settings.autoanswer;
  options.maxkbps = phone_->settings.maxkbps;
  options.ownName = phone_->settings.username;
  // Creates ringerOutput_ and sounds_, which the options and several windows below point to.
  LoadSounds();
  options.sounds = sounds_.get();
  options.ringerOutput = ringerOutput_.get();
  options.applyDevices = [this] { ApplyDevicesNow(); };
  options.deviceCheck = [this] {
    return AudioDeviceCheck(CurrentDeviceSettings(), main_ ? &main_->window() : nullptr, [this] {
      if (main_) main_->window().DeliverCommand(MAIN_AUDIOTUNING);
    });
  };
  handsets_ = std::make_unique<HandsetDevices>(MakePhoneDriver(env_.telephone));
  handsets_->DetectPhoneDevice();
  options.handsets = handsets_.get();
  main_ = std::make_unique<MainWindow>(*phone_, *settings_, options);
  searchWindows_ = InstallSearchWindows(*main_, *phone_, *settings_);
  InstallAudioTuningWizard(
      *main_, *settings_, env_.programDir, &phone_->promptOutput(),
      [this](const AudioDeviceSettings& devices) { ApplyDeviceSettings(devices, DeviceTargets()); },
      [this](int volume, bool handsfree) {
        for (AudioOutput* output : DeviceTargets().engineOutputs) output->SetVolume(volume);
        if (handsfree && ringerOutput_) ringerOutput_->SetVolume(volume);
      });
  // Engine events reach the main window. Without one they are answered with 0.
  bridge_->SetHandler([this](const EngineEvent& event) { return main_ ? main_->OnEngineEvent(event) : 0; });
  StartDesktopServices();
  ContactWindows* contacts = InstallContactWindows(*main_, *phone_, env_.dataDir);
  LogViewWindows* logView = InstallLogViewWindow(*main_, *phone_, *settings_, contacts);
  logView->SetRecordingOpener([this](QWidget* parent, const std::string& path) {
    std::string shown = path;
    RunVoicePlayerRecorder(parent, ProgramVoicePlayer(*phone_, sounds_->player()), &shown);
  });
  searchWindows_->SetHooks(DirectorySearchHooks(*contacts));
  messaging_ = std::make_unique<MessagingWindows>(*main_, *phone_, *settings_, sounds_.get());
  ConnectContactsAndMessaging(*contacts, *messaging_);
  InstallWorldTimeWindow(*main_, *settings_, env_.dataDir);
  InstallDebugWindow(*main_, *phone_);
  upgrade_ = InstallUpgrade(*main_, *phone_, *settings_, DefaultUpgradeSetup());
  VideoMessageWindows* videoMessages =
      InstallVideoMessageWindows(*main_, *phone_, *settings_, env_.captureDevice, env_.playbackDevice);
  videoMessages_ = videoMessages;
  // The log view's video-message entries open through the video-message windows.
  if (logView != nullptr) {
    logView->openVideoMessage = [videoMessages](const LogLine& line) { return videoMessages->OpenLogged(line); };
  }
  InstallPreferencesWindows(*main_, PreferencesContextNow());
  LoadHandsetPlugin();
  InstallCallManagementWindow(*main_, CallManagementContextNow(*contacts));
  InstallCallTransfer(*main_, *phone_, [contacts] { return contacts->Access(); });
  InstallVideoWindows(*main_, *phone_, *settings_);
  phone_->session().GoOnline();
  sounds_->Play(kSoundStartUp, false);
  return 0;
}

CallManagementContext DesktopProgram::CallManagementContextNow(ContactWindows& contacts) {
  CallManagementContext context;
  context.settings = settings_.get();
  context.phone = phone_.get();
  // Taken from the preferences context, so both pages apply stored settings to the engine the same
  // way.
  context.applyEngineSettings = PreferencesContextNow().applyEngineSettings;
  context.voicePlayer = [this](QWidget* parent, std::string* path) {
    return RunVoicePlayerRecorder(parent, ProgramVoicePlayer(*phone_, sounds_->player()), path);
  };
  ConnectContactsToCallManagement(&context, contacts);
  return context;
}

PreferencesContext DesktopProgram::PreferencesContextNow() {
  PreferencesContext context;
  context.settings = settings_.get();
  context.phone = phone_.get();
  context.sounds = sounds_.get();
  context.programDir = env_.programDir;
  context.dataDir = env_.dataDir;
  context.programPath = env_.programDir + "/korvo";
  context.applyDevices = [this] { ApplyDevicesNow(); };
  // A command-line auto-answer value (0 or more) wins over the stored one after every reapply, as
  // in ConfigureEngine.
  context.applyEngineSettings = [this] {
    ApplyStoredSettings(*phone_, *settings_, env_.programDir, EngineFeatures{true});
    if (env_.autoanswer >= 0) phone_->settings.autoanswer = env_.autoanswer;
  };
  context.restart = [] { return RestartProgram(); };
  context.openAudioWizard = [](QWidget*) { OpenAudioTuningWizard(); };
  context.runVoicePlayer = [this](QWidget* parent, std::string* path) {
    return RunVoicePlayerRecorder(parent, ProgramVoicePlayer(*phone_, sounds_->player()), path) == 1;
  };
  context.checkUpdate = [this](QWidget*) {
    if (upgrade_) upgrade_->OfferFromPreferences();
  };
  context.videoDevices = [] { return ListCameras(); };
  context.applyCamera = [this] { SelectCamera(); };
  return context;
}

void DesktopProgram::OpenRingerOutput() {
  // Device choice, first match wins: command-line ringer, stored hands-free play device,
  // command-line playback, stored play device. With none, the output keeps its default device.
  // Volume is 500 unless a hands-free volume is stored.
  ringerOutput_ = std::make_unique<AudioOutput>(AudioOutputOptions{"ringer", nullptr, false});
  // The ring is meant to be heard across the room: the hands-free device
  // at the hands-free volume.
  std::string device = env_.ringerDevice;
  if (device.empty()) settings_->ReadText(kRootKey, setting::PlayDeviceHandsfree, &device);
  if (device.empty()) device = env_.playbackDevice;
  if (device.empty()) settings_->ReadText(kRootKey, setting::PlayDevice, &device);
  if (!device.empty()) ringerOutput_->SelectByName(device);
  int32_t volume = 500;
  settings_->ReadNumber(kRootKey, setting::VolumeHandsfree, &volume);
  ringerOutput_->SetVolume(volume);
}

void DesktopProgram::StartDesktopServices() {
  hotKey_ = std::make_unique<GlobalHotKey>([this] {
    if (main_) main_->OnHotKey();
  });
  hotKey_->Register();  // without X11 there is no F10; everything else works
  // After a device change the telephone is looked for again, then the audio devices are checked,
  // and done goes on to CheckDevicesNow.
  deviceWatch_ = std::make_unique<DeviceWatch>([this](std::function<void()> done) {
    RedetectTelephone();
    CheckDevicesNow(std::move(done));
  });
  deviceWatch_->Start();
}

// The plug-in may change the record and play devices. Only a changed name is kept in
// pluginRecordDevice_ or pluginPlayDevice_, which CurrentDeviceSettings then prefers to the stored
// one.
void DesktopProgram::LoadHandsetPlugin() {
  std::string record, play;
  settings_->ReadText(kRootKey, setting::RecordDevice, &record);
  settings_->ReadText(kRootKey, setting::PlayDevice, &play);
  const std::string storedRecord = record, storedPlay = play;
  // By its absolute path only: never a library of that name found elsewhere.
  handsets_->LoadPlugin(HandsetPluginPath(env_.programDir), &MainWindow::PostTelephoneKey, main_.get(), &record,
                        &play);
  if (record != storedRecord) pluginRecordDevice_ = record;
  if (play != storedPlay) pluginPlayDevice_ = play;
}

void DesktopProgram::RedetectTelephone() {
  if (!handsets_) return;
  handsets_->DetectPhoneDevice();
  if (main_) main_->TelephoneDevicesChanged();
}

// Precedence, last write wins: stored names, then the plug-in's names, then command-line devices.
// A command-line ringer replaces only the hands-free play device. Each volume or level is set only
// when stored, otherwise the struct's default stays.
AudioDeviceSettings DesktopProgram::CurrentDeviceSettings() const {
  AudioDeviceSettings devices;
  uint32_t handsfree = 0;
  settings_->ReadNumber(kRootKey, setting::Handsfree, &handsfree);
  devices.handsfree = static_cast<int>(handsfree);
  settings_->ReadText(kRootKey, setting::PlayDevice, &devices.playDevice);
  settings_->ReadText(kRootKey, setting::RecordDevice, &devices.recordDevice);
  settings_->ReadText(kRootKey, setting::PlayDeviceHandsfree, &devices.playDeviceHandsfree);
  settings_->ReadText(kRootKey, setting::RecordDeviceHandsfree, &devices.recordDeviceHandsfree);
  if (!pluginRecordDevice_.empty()) devices.recordDevice = pluginRecordDevice_;
  if (!pluginPlayDevice_.empty()) devices.playDevice = pluginPlayDevice_;
  // Devices named on the command line stand for both sets.
  if (!env_.playbackDevice.empty()) devices.playDevice = devices.playDeviceHandsfree = env_.playbackDevice;
  if (!env_.captureDevice.empty()) devices.recordDevice = devices.recordDeviceHandsfree = env_.captureDevice;
  if (!env_.ringerDevice.empty()) devices.playDeviceHandsfree = env_.ringerDevice;
  int32_t level = 0;
  if (settings_->ReadNumber(kRootKey, setting::Volume, &level) == 0) devices.volume = level;
  if (settings_->ReadNumber(kRootKey, setting::VolumeHandsfree, &level) == 0) devices.volumeHandsfree = level;
  if (settings_->ReadNumber(kRootKey, setting::RecLevel, &level) == 0) devices.recLevel = level;
  if (settings_->ReadNumber(kRootKey, setting::RecLevelHandsfree, &level) == 0) devices.recLevelHandsfree = level;
  return devices;
}

// The engine's three outputs get the same settings, while the ringer is handled on its own.
AudioDeviceTargets DesktopProgram::DeviceTargets() const {
  AudioDeviceTargets targets;
  targets.capture = &phone_->capture();
  targets.engineOutputs = {&phone_->probeOutput(), &phone_->callOutput(), &phone_->promptOutput()};
  targets.ringerOutput = ringerOutput_.get();
  return targets;
}

void DesktopProgram::ApplyDevicesNow() {
  if (phone_) ApplyDeviceSettings(CurrentDeviceSettings(), DeviceTargets());
}

// done is called here whenever there is nothing to ask. When CheckDevices reports a change, it
// goes to the main window's question instead.
void DesktopProgram::CheckDevicesNow(std::function<void()> done) {
  if (!phone_ || !main_) {
    if (done) done();
    return;
  }
  AudioDeviceSettings devices = CurrentDeviceSettings();
  if (CheckDevices(&devices, DeviceTargets()) == 0) {
    if (done) done();
    return;
  }
  main_->AskAboutDeviceChange(std::move(done));
}

// A missing scheme package leaves the player without sounds, and a missing mute mask means 64. The
// ring file defaults to Wavs/ring.wav in the program folder, and the stored or default name goes
// through RingFilePath.
void DesktopProgram::LoadSounds() {
  OpenRingerOutput();
  sounds_ = std::make_unique<EventSoundPlayer>(*ringerOutput_);
  std::string scheme = "Default";
  settings_->ReadText(kRootKey, setting::SoundScheme, &scheme);
  const std::string package = SoundSchemePath(env_.programDir, scheme);
  // Without its scheme the program still runs, silently.
  if (!package.empty()) sounds_->LoadScheme(package);
  int32_t muteMask = 64;
  settings_->ReadNumber(kRootKey, setting::SoundsMuteMask, &muteMask);
  sounds_->SetMuteMask(static_cast<uint32_t>(muteMask));

  RingerSettings ringer;
  std::string ringingFile = env_.programDir + "/Wavs/ring.wav";
  settings_->ReadText(kRootKey, setting::RingingFile, &ringingFile);
  ringer.ringFile = RingFilePath(env_.programDir, ringingFile);
  int32_t noRinger = 0, internalRinger = 0;
  settings_->ReadNumber(kRootKey, setting::NoRinger, &noRinger);
  settings_->ReadNumber(kRootKey, setting::InternalRinger, &internalRinger);
  ringer.noRinger = noRinger != 0;
  ringer.internalRinger = internalRinger != 0;
  sounds_->SetRinger(ringer);
}

void DesktopProgram::PlayShutdownSound() {
  if (!sounds_) return;
  // A shutdown sound that started but has not finished within kShutdownSoundMaxMs is stopped, so
  // closing never waits longer.
  if (sounds_->Play(kSoundShutDown, false) && !sounds_->Wait(kShutdownSoundMaxMs)) sounds_->Stop();
}

void DesktopProgram::ConfigureEngine() {
  EngineSettings engine;
  // The tick count is passed in with the stored engine settings.
  ReadEngineStartSettings(*settings_, TickCount(), &engine);
  // Codec, rate, jitter buffer, caller-id withholding, refusal text,
  // forwarding and answer modes, as every front end applies them; the
  // answering machine takes unanswered calls when the user switched it on.
  ApplyStoredSettings(*phone_, *settings_, env_.programDir, EngineFeatures{true});
  ApplyConnectionSettings(*phone_, engine, ConnectionOverrides{env_.port, env_.servers});
  // A negative auto-answer in the environment means none was given, and the stored value stays.
  if (env_.autoanswer >= 0) phone_->settings.autoanswer = env_.autoanswer;
  phone_->dataDir = env_.dataDir;
  phone_->programDir = env_.dataDir;  // the engine log goes beside the data
  // Messages the machine records and those the service kept while the
  // user was offline land in one folder.
  phone_->answeringMachine().SetBeepFile(env_.programDir + "/Wavs/Beep.wav");
  phone_->answeringMachine().SetMessageFolder(env_.dataDir + "/Voice Messages");
  phone_->dataService().SetVoiceMessageFolder(env_.dataDir + "/Voice Messages");
  callLog_->OpenCallLog(env_.dataDir);
  // The log viewer opens the messages behind its entries from there, and
  // clearing the log empties it.
  callLog_->SetRecordingsFolder(env_.dataDir + "/Voice Messages");
  // Linked before LoadAccount, so the engine's calls are logged from the first one.
  ConnectCallLog(*phone_, *callLog_);
  phone_->calls().callLog = callLog_.get();
  // Call-state names follow the language.
  const auto names = CallStateNames(Strings());
  // Bounded by both tables, so a language with more or fewer names than the engine's states
  // neither overruns nor fails.
  for (size_t i = 0; i < names.size() && i < phone_->calls().stateTexts.size(); ++i) {
    phone_->calls().stateTexts[i] = CodePageToUtf8(names[i], LanguageCodePage());
  }
  LoadAccount();
  SelectDevices();
}

// The own number is set even without stored authentication data. The session key is derived from
// the stored data and the local key and is set only when that succeeds. It is zeroed afterwards in
// every case.
void DesktopProgram::LoadAccount() {
  StartupSettings startup;
  ReadStartupSettings(*settings_, &startup);
  if (!startup.hasAccount) return;
  phone_->session().SetOwnNumber(startup.account);
  if (!startup.hasAuthdata) return;
  const Authdata localKey = ReadAuthdataKey(*settings_);
  uint8_t sessionKey[kAesBlock];
  if (SessionKeyFromAuthdata(startup.authdata.data(), localKey.data(), sessionKey)) {
    phone_->session().SetAuthKey(sessionKey);
  }
  std::memset(sessionKey, 0, sizeof sessionKey);
}

// Calls take the camera video messages record from, read again whenever
// the preferences store another one.
void DesktopProgram::SelectCamera() {
  if (phone_) phone_->video().SelectCamera(ChosenCamera(*settings_));
}

// Command-line devices win over stored ones, and an empty name leaves the engine's choice alone.
// The silence threshold changes only when one is stored.
void DesktopProgram::SelectDevices() {
  std::string capture = env_.captureDevice, playback = env_.playbackDevice;
  if (capture.empty()) settings_->ReadText(kRootKey, setting::RecordDevice, &capture);
  if (playback.empty()) settings_->ReadText(kRootKey, setting::PlayDevice, &playback);
  if (!capture.empty()) phone_->capture().SelectByName(capture);
  if (!playback.empty()) phone_->SelectPlayDevice(playback);
  SelectCamera();
  int32_t threshold = 0;
  if (settings_->ReadNumber(kRootKey, setting::InputThreshold, &threshold) == 0) {
    phone_->capture().SetSilenceThreshold(threshold);
  }
}
