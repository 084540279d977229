/*
 * Runs a six-page wizard that tunes the play and record devices, record lines, volumes and record
 * levels for handset and hands-free modes. Run keeps a single wizard on its stack while the modal
 * dialog lasts and records it in g_open. OnInitDialog reads the stored choices into devices_,
 * fills the lists, and builds the voice check and recording test only when a prompt output exists.
 * Moving a bar stores its level at once. Ending in any way saves the device names and applies the
 * devices. AudioDeviceCheck, InstallAudioTuningWizard and OpenAudioTuningWizard let other code
 * open the wizard.
 */
#include "app/windows/audio_tuning_wizard_window.h"

#include <QPointer>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/event_texts.h"
#include "app/windows/main_window.h"
#include "audio/audio_capture.h"
#include "audio/audio_devices.h"
#include "audio/audio_output.h"
#include "audio/sound_file_player.h"
#include "audio/voice_check.h"
#include "platform/tick_clock.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/dropdown.h"
#include "skin/toolkit/scroller.h"
#include "skin/widget_names.h"

namespace {

// Points at the wizard only while Run's dialog is open; Run refuses to open a second one while it
// is set.
AudioTuningWizard* g_open = nullptr;

// Title and instruction strings, indexed by page number.
constexpr int kTitles[AudioTuningWizard::kPages] = {STR_ATWT1, STR_ATWT2, STR_ATWT3, STR_ATWT4, STR_ATWT5, STR_ATWT6};
constexpr int kInstructions[AudioTuningWizard::kPages] = {STR_ATWI1, STR_ATWI2, STR_ATWI3,
                                                         STR_ATWI4, STR_ATWI5, STR_ATWI6};
// Device and line names longer than this are cut by Cut before they are stored in devices_.
constexpr int kMaxDeviceName = 199;

// Which controls a page shows, by page bit (page 0 is bit 0).
struct PageControl {
  int control;
  unsigned pages;
};
// Sets one bit per page number: Pages({1, 3}) is 2 | 8 = 10, so ShowPage(3) computes 10 >> 3 & 1 =
// 1 and shows the control.
constexpr unsigned Pages(std::initializer_list<int> pages) {
  unsigned bits = 0;
  for (int p : pages) bits |= 1u << p;
  return bits;
}
const PageControl kPageControls[] = {
    {ATW_BACK, Pages({1, 2, 3, 4, 5})},
    {ATW_NEXT, Pages({0, 1, 2, 3, 4})},
    {ATW_FINISH, Pages({5})},
    {ATW_PLAYDEV, Pages({1})},
    {ATW_VOLUMEBAR, Pages({1})},
    {ATW_PLAYDEVHANDSFREE, Pages({3})},
    {ATW_VOLUMEBARHANDSFREE, Pages({3})},
    {ATW_LPLAYDEV, Pages({1, 3})},
    {ATW_TESTPLAY, Pages({1, 3})},
    {ATW_RECDEV, Pages({2})},
    {ATW_RECLINE, Pages({2})},
    {ATW_RECLEVELBAR, Pages({2})},
    {ATW_RECDEVHANDSFREE, Pages({4})},
    {ATW_RECLINEHANDSFREE, Pages({4})},
    {ATW_RECLEVELBARHANDSFREE, Pages({4})},
    {ATW_LRECDEV, Pages({2, 4})},
    {ATW_LRECLINE, Pages({2, 4})},
    {ATW_TESTREC, Pages({2, 4})},
    {ATW_VUMETER, Pages({2, 4})},
    {ATW_VUMETEROUTLINE, Pages({2, 4})},
};

std::string Cut(std::string name) { return name.size() > kMaxDeviceName ? name.substr(0, kMaxDeviceName) : name; }

}  // namespace

// Only a level read that returns 0 sets its field; otherwise the field keeps its default. Device
// and line names are read unconditionally.
AudioDeviceSettings ReadAudioDeviceSettings(const Settings& settings) {
  AudioDeviceSettings d;
  uint32_t handsfree = 0;
  settings.ReadNumber(kRootKey, setting::Handsfree, &handsfree);
  d.handsfree = static_cast<int>(handsfree);
  settings.ReadText(kRootKey, setting::PlayDevice, &d.playDevice);
  settings.ReadText(kRootKey, setting::RecordDevice, &d.recordDevice);
  settings.ReadText(kRootKey, setting::RecordLine, &d.recordLine);
  settings.ReadText(kRootKey, setting::PlayDeviceHandsfree, &d.playDeviceHandsfree);
  settings.ReadText(kRootKey, setting::RecordDeviceHandsfree, &d.recordDeviceHandsfree);
  settings.ReadText(kRootKey, setting::RecordLineHandsfree, &d.recordLineHandsfree);
  int32_t level = 0;
  if (settings.ReadNumber(kRootKey, setting::RecLevel, &level) == 0) d.recLevel = level;
  if (settings.ReadNumber(kRootKey, setting::RecLevelHandsfree, &level) == 0) d.recLevelHandsfree = level;
  if (settings.ReadNumber(kRootKey, setting::Volume, &level) == 0) d.volume = level;
  if (settings.ReadNumber(kRootKey, setting::VolumeHandsfree, &level) == 0) d.volumeHandsfree = level;
  return d;
}

AudioTuningWizard* AudioTuningWizard::Current() { return g_open; }

// Always returns 0. It opens nothing when a wizard is already open or when no settings are given.
// g_open is cleared once the dialog returns, before the wizard leaves scope.
int AudioTuningWizard::Run(QWidget* parent, const AudioTuningOptions& options) {
  if (g_open != nullptr || options.settings == nullptr) return 0;
  AudioTuningWizard wizard(options);
  g_open = &wizard;
  RunSkinnedDialog(parent, SECTION_ATW, TableUtf8(STR_W_AUDIOTUNING), &wizard, 0, 0);
  g_open = nullptr;
  return 0;
}

// The sound player exists only when a prompt output is given, and every timer tick drives Tick.
AudioTuningWizard::AudioTuningWizard(const AudioTuningOptions& options)
    : options_(options), capture_(std::make_unique<AudioCapture>(options.clock)) {
  if (options_.promptOutput != nullptr) player_ = std::make_unique<SoundFilePlayer>(*options_.promptOutput);
  timer_.setInterval(kMeterTickMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

// The timer stops first so that Tick can't run during teardown. test_ was built on *voice_, so it
// is released before voice_.
AudioTuningWizard::~AudioTuningWizard() {
  timer_.stop();
  test_.reset();
  voice_.reset();
}

// Null until OnInitDialog has set window_.
SkinDropDown* AudioTuningWizard::Drop(int control) const {
  return window_ != nullptr ? static_cast<SkinDropDown*>(AsSkinWindow(window_->Child(control))) : nullptr;
}

// devices_ must be read before FillDeviceLists selects the stored names. The bars get their
// starting positions before ConnectBars attaches their handlers.
int AudioTuningWizard::OnInitDialog(SkinWindow& window, std::intptr_t) {
  window_ = &window;
  devices_ = ReadAudioDeviceSettings(*options_.settings);
  handsfreeAtOpening_ = devices_.handsfree;
  if (player_) {
    // The level callback picks the bar of the mode current at the time of the call, not the mode
    // the wizard opened in.
    voice_ = std::make_unique<VoiceCheck>(*capture_, *player_,
                                          VoiceCheckViews{[this](int level) {
                                                            SetBar(Handsfree() ? ATW_RECLEVELBARHANDSFREE
                                                                               : ATW_RECLEVELBAR,
                                                                   level);
                                                          },
                                                          [this](RecordingTestStage s) { ShowStage(s); },
                                                          [this](int value) { ShowMeter(value); }});
    test_ = std::make_unique<RecordingTest>(*voice_);
  }
  FillDeviceLists();
  ShowPage(0);
  SetBar(ATW_RECLEVELBAR, devices_.recLevel);
  SetBar(ATW_VOLUMEBAR, devices_.volume);
  SetBar(ATW_RECLEVELBARHANDSFREE, devices_.recLevelHandsfree);
  SetBar(ATW_VOLUMEBARHANDSFREE, devices_.volumeHandsfree);
  ConnectBars();
  return 1;
}

// Both device tables are enumerated once and shared by the two lists of each direction.
void AudioTuningWizard::FillDeviceLists() {
  const AudioDeviceTable outputs = EnumerateAudioDevices(AudioDirection::kPlayback);
  const AudioDeviceTable inputs = EnumerateAudioDevices(AudioDirection::kCapture);
  struct List {
    int control;
    const AudioDeviceTable* table;
    const std::string* stored;
  };
  const List lists[] = {{ATW_PLAYDEV, &outputs, &devices_.playDevice},
                        {ATW_PLAYDEVHANDSFREE, &outputs, &devices_.playDeviceHandsfree},
                        {ATW_RECDEV, &inputs, &devices_.recordDevice},
                        {ATW_RECDEVHANDSFREE, &inputs, &devices_.recordDeviceHandsfree}};
  for (const List& list : lists) {
    SkinDropDown* drop = Drop(list.control);
    if (drop == nullptr) continue;
    drop->ResetContent();
    for (const AudioDeviceInfo& d : list.table->entries) drop->AddString(d.description);
    // File devices are never listed (any path names one), but a configured
    // one is a choice the user made and stays one.
    if (list.stored->rfind(kFileDevicePrefix, 0) == 0 && drop->FindStringExact(*list.stored) < 0) {
      drop->AddString(*list.stored);
    }
  }
  if (SkinDropDown* drop = Drop(ATW_PLAYDEV)) {
    // The first output is selected as a fallback, and the stored play name then replaces it only
    // if the list holds that name.
    if (drop->Count() > 0) Select(ATW_PLAYDEV, drop->ItemText(0));
  }
  Select(ATW_PLAYDEV, devices_.playDevice);
  Select(ATW_RECDEV, devices_.recordDevice);
  // OnRecordDevice fills the line list for the selected record device and stores the list's text
  // back into devices_, so the stored line is selected only after it has run.
  OnRecordDevice(false);
  Select(ATW_RECLINE, devices_.recordLine);
  Select(ATW_PLAYDEVHANDSFREE, devices_.playDeviceHandsfree);
  Select(ATW_RECDEVHANDSFREE, devices_.recordDeviceHandsfree);
  OnRecordDevice(true);
  Select(ATW_RECLINEHANDSFREE, devices_.recordLineHandsfree);
}

// Selects the item of that text; a name not in the list leaves the list
// as it was.
void AudioTuningWizard::Select(int control, const std::string& text) {
  SkinDropDown* drop = Drop(control);
  if (drop == nullptr) return;
  const int index = drop->FindStringExact(text);
  if (index < 0) return;
  drop->SetCurSel(index);
  drop->SetText(drop->ItemText(index));
}

// The volume bars go to OnVolumeBar and the level bars to OnRecordLevelBar. Which mode's value
// changes depends on Handsfree() at that moment, not on which bar moved.
void AudioTuningWizard::ConnectBars() {
  for (int control : {ATW_VOLUMEBAR, ATW_VOLUMEBARHANDSFREE, ATW_RECLEVELBAR, ATW_RECLEVELBARHANDSFREE}) {
    auto* bar = static_cast<SkinScroller*>(window_->Child(control));
    if (bar == nullptr) continue;
    const bool volume = control == ATW_VOLUMEBAR || control == ATW_VOLUMEBARHANDSFREE;
    bar->SetScrollHandler([this, bar, volume](int, int) {
      if (volume) {
        OnVolumeBar(bar->Position());
      } else {
        OnRecordLevelBar(bar->Position());
      }
    });
  }
}

// The level is converted to a bar position; a bar that is missing is ignored.
void AudioTuningWizard::SetBar(int control, int level) {
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(control))) bar->SetPosition(LevelToBarPosition(level));
}

// Any sound, recording or test in progress is stopped, and a recording is deleted, before the page
// changes. The second instruction line is cleared as well. On page 3, ATW_BACK (pages 1 to 5) is
// shown and ATW_FINISH (page 5 only) is hidden. Pages 0, 4 and 5 leave the mode unchanged.
void AudioTuningWizard::ShowPage(int page) {
  page_ = page;
  timer_.stop();
  if (test_) test_->Cancel();
  if (voice_) {
    voice_->StopSound();
    voice_->StopRecording();
    voice_->DeleteRecording();
  }
  SetWidgetText(window_, ATW_INSTRUCTIONS2, "");
  SetWidgetText(window_, ATW_TITLE, TableUtf8(kTitles[page]).c_str());
  SetWidgetText(window_, ATW_INSTRUCTIONS, TableUtf8(kInstructions[page]).c_str());
  for (const PageControl& c : kPageControls) ShowWidget(window_, c.control, (c.pages >> page & 1u) != 0);
  // The handset pages tune in handset mode, the hands-free ones in
  // hands-free mode (page 4 follows page 3 or comes back from page 5).
  if (page == 1 || page == 2) devices_.handsfree = 0;
  if (page == 3) devices_.handsfree = 1;
}

// The table is built once and shared; each handler receives the wizard. Returns 1 for a listed id
// and 0 otherwise.
int AudioTuningWizard::OnCommand(SkinWindow&, int id, int, QWidget*) {
  struct Command {
    int id;
    std::function<void(AudioTuningWizard*)> handler;
  };
  static const Command kCommands[] = {
      {ATW_NEXT, &AudioTuningWizard::OnNext},
      {ATW_BACK, &AudioTuningWizard::OnBack},
      {ATW_CLOSE, &AudioTuningWizard::OnEnd},
      {ATW_CANCEL, &AudioTuningWizard::OnEnd},
      {ATW_FINISH, &AudioTuningWizard::OnEnd},
      {ATW_MINIMIZE, &AudioTuningWizard::OnMinimize},
      {ATW_ALWAYSONTOP, &AudioTuningWizard::OnAlwaysOnTop},
      {ATW_TESTPLAY, &AudioTuningWizard::OnTestPlay},
      {ATW_TESTREC, &AudioTuningWizard::OnTestRecord},
      {ATW_PLAYDEV, [](AudioTuningWizard* w) { w->OnPlayDevice(false); }},
      {ATW_PLAYDEVHANDSFREE, [](AudioTuningWizard* w) { w->OnPlayDevice(true); }},
      {ATW_RECDEV, [](AudioTuningWizard* w) { w->OnRecordDevice(false); }},
      {ATW_RECDEVHANDSFREE, [](AudioTuningWizard* w) { w->OnRecordDevice(true); }},
      {ATW_RECLINE, [](AudioTuningWizard* w) { w->OnRecordLine(false); }},
      {ATW_RECLINEHANDSFREE, [](AudioTuningWizard* w) { w->OnRecordLine(true); }},
  };
  for (const Command& c : kCommands) {
    if (c.id == id) {
      c.handler(this);
      return 1;
    }
  }
  return 0;
}

// Closing the window ends the wizard the same way Finish does.
int AudioTuningWizard::OnClose(SkinWindow&) {
  OnEnd();
  return 1;
}

// Next on the last page and Back on the first page do nothing.
void AudioTuningWizard::OnNext() {
  if (page_ < kPages - 1) ShowPage(page_ + 1);
}

void AudioTuningWizard::OnBack() {
  if (page_ > 0) ShowPage(page_ - 1);
}

void AudioTuningWizard::OnMinimize() { window_->showMinimized(); }

// Changing a window flag on a shown Qt window hides it, so show() brings it back.
void AudioTuningWizard::OnAlwaysOnTop() {
  window_->setWindowFlag(Qt::WindowStaysOnTopHint, IsWidgetChecked(window_, ATW_ALWAYSONTOP));
  window_->show();
}

// The cut name is stored before the record list is looked at, so the play choice is kept even when
// no record device shares its name.
void AudioTuningWizard::OnPlayDevice(bool handsfree) {
  SkinDropDown* drop = Drop(handsfree ? ATW_PLAYDEVHANDSFREE : ATW_PLAYDEV);
  if (drop == nullptr) return;
  const std::string name = Cut(drop->Text());
  (handsfree ? devices_.playDeviceHandsfree : devices_.playDevice) = name;
  // A headset records and plays under one name: choosing it for playing
  // chooses it for recording too.
  const int recordControl = handsfree ? ATW_RECDEVHANDSFREE : ATW_RECDEV;
  SkinDropDown* record = Drop(recordControl);
  if (record != nullptr && record->FindStringExact(name) >= 0) {
    Select(recordControl, name);
    OnRecordDevice(handsfree);
  }
}

// The capture object switches to the named device before its lines are listed. A missing line list
// stops there, after the device name has been stored.
void AudioTuningWizard::OnRecordDevice(bool handsfree) {
  SkinDropDown* drop = Drop(handsfree ? ATW_RECDEVHANDSFREE : ATW_RECDEV);
  SkinDropDown* lines = Drop(handsfree ? ATW_RECLINEHANDSFREE : ATW_RECLINE);
  if (drop == nullptr) return;
  const std::string name = Cut(drop->Text());
  (handsfree ? devices_.recordDeviceHandsfree : devices_.recordDevice) = name;
  capture_->SelectByName(name);
  if (lines == nullptr) return;
  std::vector<std::string> names;
  // Returns the index of the microphone line in names, or a negative value when there is none.
  const int microphone = capture_->ListRecordLines(kLineTypeMicrophone, &names);
  lines->ResetContent();
  for (const std::string& line : names) lines->AddString(line);
  std::string& stored = handsfree ? devices_.recordLineHandsfree : devices_.recordLine;
  // The microphone line is selected first and the stored line then overrides it if listed. With
  // lines {"Line In", "Microphone"} and stored "CD", the microphone stays selected and becomes the
  // stored line.
  if (microphone >= 0) Select(handsfree ? ATW_RECLINEHANDSFREE : ATW_RECLINE, names[static_cast<size_t>(microphone)]);
  Select(handsfree ? ATW_RECLINEHANDSFREE : ATW_RECLINE, stored);
  stored = Cut(lines->Text());
}

void AudioTuningWizard::OnRecordLine(bool handsfree) {
  if (SkinDropDown* lines = Drop(handsfree ? ATW_RECLINEHANDSFREE : ATW_RECLINE)) {
    (handsfree ? devices_.recordLineHandsfree : devices_.recordLine) = Cut(lines->Text());
  }
}

// The level is stored and written to the settings at once, for the current mode; setVolume is
// optional.
void AudioTuningWizard::OnVolumeBar(int position) {
  const int level = BarPositionToLevel(position);
  (Handsfree() ? devices_.volumeHandsfree : devices_.volume) = level;
  if (options_.setVolume) options_.setVolume(level, Handsfree());
  options_.settings->WriteNumber(kRootKey, Handsfree() ? setting::VolumeHandsfree : setting::Volume,
                                 static_cast<uint32_t>(level));
}

// The new level reaches the capture object at once and is written to the settings for the current
// mode.
void AudioTuningWizard::OnRecordLevelBar(int position) {
  const int level = BarPositionToLevel(position);
  (Handsfree() ? devices_.recLevelHandsfree : devices_.recLevel) = level;
  capture_->SetRecordLevel(level);
  options_.settings->WriteNumber(kRootKey, Handsfree() ? setting::RecLevelHandsfree : setting::RecLevel,
                                 static_cast<uint32_t>(level));
}

// The chosen devices are applied before playing, so the test sound uses them. Stopping first makes
// a second press restart the sound.
void AudioTuningWizard::OnTestPlay() {
  if (options_.applyDevices) options_.applyDevices(devices_);
  if (!player_) return;
  player_->Stop();
  // A missing test sound plays nothing.
  player_->PlayFile(options_.programDir + "/Wavs/TestSound.wav", false);
}

// Without a prompt output there is no test, so the button does nothing. Device, line and level are
// set on the capture object before Start, and the timer then drives Tick until the test stops.
void AudioTuningWizard::OnTestRecord() {
  if (!test_) return;
  timer_.stop();
  if (options_.applyDevices) options_.applyDevices(devices_);
  capture_->SelectByName(Handsfree() ? devices_.recordDeviceHandsfree : devices_.recordDevice);
  capture_->SetRecordLine(Handsfree() ? devices_.recordLineHandsfree : devices_.recordLine);
  const int level = Handsfree() ? devices_.recLevelHandsfree : devices_.recLevel;
  capture_->SetRecordLevel(level);
  // A clock given in the options is used in place of the system clock.
  const TickClock& clock = options_.clock != nullptr ? *options_.clock : SystemTickClock::Instance();
  test_->Start(clock.Now(), level);
  timer_.start();
}

// Collects captured audio before advancing the test to the current time; the timer stops once the
// test is no longer running.
void AudioTuningWizard::Tick() {
  if (!test_ || !voice_) return;
  const TickClock& clock = options_.clock != nullptr ? *options_.clock : SystemTickClock::Instance();
  voice_->Collect();
  test_->Advance(clock.Now());
  if (!test_->running()) timer_.stop();
}

// Indexed by the stage's numeric value; a 0 entry clears the line.
void AudioTuningWizard::ShowStage(RecordingTestStage stage) {
  static const int kTexts[] = {0, STR_ATWIA, STR_ATWIB, STR_ATWIC};
  const int text = kTexts[static_cast<int>(stage)];
  SetWidgetText(window_, ATW_INSTRUCTIONS2, text == 0 ? "" : TableUtf8(text).c_str());
}

void AudioTuningWizard::ShowMeter(int value) { SetWidgetLevel(window_, ATW_VUMETER, value); }

// Writes the names under both the root key and the defaults subkey. Levels aren't written here,
// because the bars write them as they move.
void AudioTuningWizard::SaveDeviceNames() {
  Settings& settings = *options_.settings;
  for (const char* key : {kRootKey, kDefaultsSubkey}) {
    settings.WriteText(key, setting::PlayDevice, devices_.playDevice);
    settings.WriteText(key, setting::RecordDevice, devices_.recordDevice);
    settings.WriteText(key, setting::RecordLine, devices_.recordLine);
    settings.WriteText(key, setting::PlayDeviceHandsfree, devices_.playDeviceHandsfree);
    settings.WriteText(key, setting::RecordDeviceHandsfree, devices_.recordDeviceHandsfree);
    settings.WriteText(key, setting::RecordLineHandsfree, devices_.recordLineHandsfree);
  }
}

// Close, Cancel and Finish all keep what was chosen.
void AudioTuningWizard::OnEnd() {
  timer_.stop();
  if (test_) test_->Cancel();
  if (voice_) {
    voice_->StopSound();
    voice_->StopRecording();
  }
  // The pages switch the mode while tuning, so the mode from opening is restored before the main
  // window's levels are shown and the devices are applied.
  devices_.handsfree = handsfreeAtOpening_;
  if (options_.showMainLevels) {
    options_.showMainLevels(Handsfree() ? devices_.volumeHandsfree : devices_.volume,
                            Handsfree() ? devices_.recLevelHandsfree : devices_.recLevel);
  }
  SaveDeviceNames();
  if (options_.applyDevices) options_.applyDevices(devices_);
  EndSkinnedDialog(window_, 0);
}

// Empty names count as found. The names are copied, so the lookups work on the copies and devices
// stays unchanged. Returns 0 when both devices are found; otherwise it returns -1 whether or not
// the user agrees to open the wizard.
int AudioDeviceCheck(const AudioDeviceSettings& devices, QWidget* parent, const AudioTuningOpener& openWizard) {
  const bool handsfree = devices.handsfree != 0;
  std::string record = handsfree ? devices.recordDeviceHandsfree : devices.recordDevice;
  std::string play = handsfree ? devices.playDeviceHandsfree : devices.playDevice;
  const bool recordFound = record.empty() || AudioCapture::FindInputOrFallback(&record) == 0;
  const bool playFound = play.empty() || AudioOutput::FindOutputOrFallback(&play) == 0;
  if (recordFound && playFound) return 0;
  if (SkinMessageBox(parent, TableUtf8(STR_AUDIODEVICEERROR), "Device error", kMessageYesNo) == kMessageResultYes &&
      openWizard) {
    openWizard();
  }
  return -1;
}

namespace {
// Holds the opener of the installed main window; it is cleared when that window is destroyed.
AudioTuningOpener g_opener;
}  // namespace

// The opener keeps its own copy of the options and refers to main by reference. It is registered
// as the main window's audio tuning command and also returned.
AudioTuningOpener InstallAudioTuningWizard(MainWindow& main, Settings& settings, const std::string& programDir,
                                           AudioOutput* promptOutput,
                                           std::function<void(const AudioDeviceSettings&)> applyDevices,
                                           std::function<void(int volume, bool handsfree)> setVolume) {
  AudioTuningOptions options;
  options.settings = &settings;
  options.programDir = programDir;
  options.promptOutput = promptOutput;
  options.applyDevices = std::move(applyDevices);
  options.setVolume = std::move(setVolume);
  options.showMainLevels = [&main](int volume, int recLevel) { main.ShowLevels(volume, recLevel); };
  g_opener = [&main, options] { AudioTuningWizard::Run(&main.window(), options); };
  main.SetCommandHandler(MAIN_AUDIOTUNING, g_opener);
  // Nothing opens the wizard of a main window that is gone.
  QObject::connect(&main.window(), &QObject::destroyed, [] { g_opener = nullptr; });
  return g_opener;
}

// Does nothing before installation or after the main window is gone.
void OpenAudioTuningWizard() {
  if (g_opener) g_opener();
}
