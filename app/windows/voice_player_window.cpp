/*
 * Runs a modal window that plays or records one sound file named in an editable field, and hands
 * that name back on OK. RunVoicePlayerRecorder builds a VoicePlayerPage over the caller's
 * VoicePlayerContext. The page dispatches button commands through a table to handlers, and those
 * handlers call the context's player and recording callbacks. Each use of the name first goes
 * through CompleteVoiceFileName, which adds a wav suffix and cuts the name to kVoiceFileNameMax
 * bytes. A timer polls the player's progress to move the position bar and swap Play with Pause,
 * while the Record and Stop handlers swap their own pair.
 */
#include "app/windows/voice_player_window.h"

#include <QFileDialog>
#include <QTimer>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "app/windows/event_texts.h"
#include "app/windows/preferences_window_controls.h"
#include "audio/sound_file_player.h"
#include "audio/wav_decoder.h"
#include "engine/audio_bridge.h"
#include "engine/phone.h"
#include "platform/utf8_cut.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/skin_window.h"
#include "skin/widget_names.h"

namespace {

// Poll interval for the position bar and the Play/Pause swap, so the buttons can trail the end of
// a sound by up to this long.
constexpr int kTickMs = 100;

// Case is ignored, so "Old.WAV" counts as a wav name and gets no second suffix; names shorter than
// four bytes never match.
bool EndsWithWav(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

// Appends `suffix`, first cutting the name so that the whole fits.
std::string WithSuffix(const std::string& name, const char* suffix) {
  // The suffix itself is never cut. For a 300-byte name and ".wav", room is 259 - 4 = 255, giving
  // 255 bytes of name plus the suffix. With 254 bytes followed by a two-byte character, the cut at
  // 255 would split that character, so only the 254 bytes stay.
  const size_t room = kVoiceFileNameMax - std::strlen(suffix);
  return std::string(CutUtf8(name, room)) + suffix;
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  // An empty path, a folder or a failed check all count as absent, and the error code keeps the
  // check from throwing.
  return !path.empty() && std::filesystem::is_regular_file(path, ignored);
}

// Holds one run's state: the path handed back, the window pointer set in OnInitDialog, the poll
// timer and the colors of the buttons it disabled.
class VoicePlayerPage final : private SkinProcedure {
 public:
  VoicePlayerPage(const VoicePlayerContext& context, std::string path) : c_(context), path_(std::move(path)) {
    tick_.setInterval(kTickMs);
    QObject::connect(&tick_, &QTimer::timeout, [this] { OnTick(); });
  }
  ~VoicePlayerPage() {
    tick_.stop();
    // The window may go without a close command (its parent went).
    StopSound();
    StopRecording();
  }

  int Run(QWidget* parent) { return page::RunPage(parent, SECTION_VOICERECPLAY, TableUtf8(STR_W_VPLAYREC), this); }
  const std::string& path() const { return path_; }

 private:
  // w_ must be set here before anything else, because every handler uses it. Both button pairs
  // start idle, and ShowLength completes the starting path in the field at once, so "ring" shows
  // as "ring.wav".
  int OnInitDialog(SkinWindow& window, std::intptr_t) override {
    w_ = &window;
    page::SetFieldText(w_, VOICERECPLAY_FILENAME, path_);
    page::SetFieldLimit(w_, VOICERECPLAY_FILENAME, static_cast<int>(kVoiceFileNameMax));
    playingShown_ = false;
    ShowRecordButtons(false);
    ShowPlayButtons(false);
    SetWidgetLevel(w_, VOICERECPLAY_PLAYPOS, 0);
    tick_.start();
    ShowLength();
    return 1;
  }

  // A return of 1 tells the toolkit the command was taken, and 0 leaves it unhandled. Close and
  // Cancel both end the run with 0.
  int OnCommand(SkinWindow&, int id, int, QWidget*) override {
    struct Command {
      int id;
      void (VoicePlayerPage::*handler)();
    };
    static constexpr Command kCommands[] = {
        {VOICERECPLAY_BROWSE, &VoicePlayerPage::OnBrowse}, {VOICERECPLAY_RECORD, &VoicePlayerPage::OnRecord},
        {VOICERECPLAY_STOP, &VoicePlayerPage::OnStop},     {VOICERECPLAY_PLAY, &VoicePlayerPage::OnPlay},
        {VOICERECPLAY_PAUSE, &VoicePlayerPage::OnPause},   {VOICERECPLAY_OK, &VoicePlayerPage::OnOk},
        {VOICERECPLAY_CANCEL, &VoicePlayerPage::OnCancel}, {VOICERECPLAY_CLOSE, &VoicePlayerPage::OnCancel},
    };
    for (const Command& command : kCommands) {
      if (command.id == id) {
        (this->*command.handler)();
        return 1;
      }
    }
    return 0;
  }

  int OnClose(SkinWindow&) override {
    OnCancel();
    return 1;
  }

  // The field's name completed, and shown so.
  std::string CompletedName() {
    // The field is written back only when completion changed its text.
    const std::string completed = CompleteVoiceFileName(page::FieldText(w_, VOICERECPLAY_FILENAME));
    if (completed != page::FieldText(w_, VOICERECPLAY_FILENAME)) page::SetFieldText(w_, VOICERECPLAY_FILENAME, completed);
    return completed;
  }

  void ShowLength() {
    const std::string name = CompletedName();
    // An empty field shows no length, and VoiceLengthText also gives empty text for a duration
    // below 1 ms.
    const std::string text = name.empty() ? std::string() : VoiceLengthText(WavDurationMs(name));
    SetWidgetText(w_, VOICERECPLAY_LENGTH, text.c_str());
  }

  // The toolkit paints a disabled button's face but not its text: the text
  // is faded here (a third of its strength over a light ground), so the
  // button reads as unavailable.
  void SetButtonEnabled(int control, bool enabled) {
    SkinWidget& widget = w_->Widgets()[control];
    // Returns when the state already matches, because disabling twice would otherwise save the
    // faded color as the one to restore.
    if (enabled == !widget.Has(WF_DISABLED)) return;
    if (enabled) {
      widget.flags &= ~WF_DISABLED;
      widget.hasColor = enabledColor_[control].first;
      widget.color = enabledColor_[control].second;
    } else {
      widget.flags |= WF_DISABLED;
      enabledColor_[control] = {widget.hasColor, widget.color};
      // A button without its own color is faded from black: 0 + (255 - 0) * 2 / 3 = 170 in each
      // channel.
      const uint32_t c = widget.hasColor ? widget.color : MakeSkinColor(0, 0, 0);
      const auto fade = [](int v) { return v + (255 - v) * 2 / 3; };
      widget.hasColor = true;
      widget.color = MakeSkinColor(fade(SkinColorRed(c)), fade(SkinColorGreen(c)), fade(SkinColorBlue(c)));
    }
    w_->RedrawWidget(control);
  }

  // Record and Stop share a place: only the one that applies shows.
  void ShowRecordButtons(bool recording) {
    ShowWidget(w_, VOICERECPLAY_RECORD, !recording);
    ShowWidget(w_, VOICERECPLAY_STOP, recording);
    SetButtonEnabled(VOICERECPLAY_PLAY, !recording);
  }

  // Play and Pause likewise; nothing is recorded while a sound plays.
  void ShowPlayButtons(bool playing) {
    ShowWidget(w_, VOICERECPLAY_PLAY, !playing);
    ShowWidget(w_, VOICERECPLAY_PAUSE, playing);
    SetButtonEnabled(VOICERECPLAY_RECORD, !playing);
  }

  std::string ChooseFile(const std::string& shown) {
    // A context chooser replaces the system dialog entirely.
    if (c_.chooseFile) return c_.chooseFile(w_, shown);
    QFileDialog dialog(w_, QString::fromStdString(TableUtf8(STR_AUDIOFILE)), QString::fromStdString(shown),
                       QString::fromStdString(TableUtf8(STR_WAVFILES)));
    // A name that does not exist yet is a new recording.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(QString::fromStdString(shown));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
  }

  void OnBrowse() {
    std::string chosen = ChooseFile(CompletedName());
    if (chosen.empty()) return;
    // A name that already ends in .wav skips WithSuffix, so the next line's cut still keeps it
    // within kVoiceFileNameMax.
    if (!EndsWithWav(chosen)) chosen = WithSuffix(chosen, ".wav");
    page::SetFieldText(w_, VOICERECPLAY_FILENAME, std::string(CutUtf8(chosen, kVoiceFileNameMax)));
    ShowLength();
  }

  void OnRecord() {
    const std::string name = CompletedName();
    if (name.empty()) return;
    // Only an existing regular file asks first; any answer but Yes leaves the file untouched and
    // starts nothing.
    if (FileExists(name) &&
        SkinMessageBox(w_, TableUtf8(STR_DELETEGREETING), "Record", kMessageYesNo | kMessageUtf8) != kMessageResultYes) {
      return;
    }
    StopSound();
    // A recording that cannot start leaves the buttons as they are until
    // Stop, as with one that runs: the length then shows what is there.
    if (c_.startRecording) c_.startRecording(name);
    ShowRecordButtons(true);
  }

  void OnStop() {
    StopRecording();
    ShowRecordButtons(false);
    ShowLength();
  }

  void OnPlay() {
    ShowLength();
    if (c_.player == nullptr) return;
    const std::string name = CompletedName();
    // An empty name plays nothing, but OnTick still runs so the buttons match whatever the player
    // reports.
    if (!name.empty()) c_.player->PlayFile(name, false);
    OnTick();  // the buttons follow at once, not a tick later
  }

  // Pausing ends the sound: Play starts it again from its beginning.
  void OnPause() {
    StopSound();
    OnTick();
  }

  void OnOk() {
    // Completed like every other use: "ring" would name no file the ringer
    // finds.
    path_ = CompletedName();
    StopSound();
    // Any recording is ended before the dialog closes and the name is handed back.
    OnStop();
    End(1);
  }

  void OnCancel() {
    StopSound();
    OnStop();
    End(0);
  }

  void End(int result) {
    // The timer stops before the dialog ends so that no tick touches a closing window.
    tick_.stop();
    EndSkinnedDialog(w_, result);
  }

  void OnTick() {
    // No player, or a negative progress, means nothing plays and the bar rests at 0. The buttons
    // change only when this state differs from the one playingShown_ records.
    const int progress = c_.player != nullptr ? c_.player->Progress() : -1;
    SetWidgetLevel(w_, VOICERECPLAY_PLAYPOS, progress < 0 ? 0 : progress);
    if (progress < 0 && playingShown_) {
      ShowPlayButtons(false);
      playingShown_ = false;
    } else if (progress >= 0 && !playingShown_) {
      ShowPlayButtons(true);
      playingShown_ = true;
    }
  }

  void StopSound() {
    if (c_.player != nullptr) c_.player->Stop();
  }

  void StopRecording() {
    if (c_.stopRecording) c_.stopRecording();
  }

  // Held by reference, so the caller's context must outlive the page, as it does inside
  // RunVoicePlayerRecorder.
  const VoicePlayerContext& c_;
  std::string path_;
  SkinWindow* w_ = nullptr;
  QTimer tick_;
  bool playingShown_ = false;
  // Each entry holds hasColor and color, written on disabling and read back on enabling.
  std::map<int, std::pair<bool, uint32_t>> enabledColor_;  // of disabled buttons
};

}  // namespace

std::string CompleteVoiceFileName(const std::string& name) {
  if (name.empty()) return name;
  const size_t slash = name.find_last_of('/');
  // Only the part after the last '/' is examined, so "/home/a.b/greeting" gets ".wav". A name
  // ending in '/' has an empty own part and also gets ".wav". back() is reached only when a dot
  // was found, so the part is never empty there.
  const std::string_view own = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
  if (own.find('.') == std::string_view::npos) return WithSuffix(name, ".wav");
  if (own.back() == '.') return WithSuffix(name, "wav");
  return std::string(CutUtf8(name, kVoiceFileNameMax));
}

std::string VoiceLengthText(int64_t ms) {
  if (ms < 1) return {};
  char text[32];
  // 75000 ms gives 75000 / 60000 = 1 and 75 % 60 = 15, so "1:15". Minutes do not roll into hours
  // (3600000 is "60:00"), and seconds are truncated (999 is "0:00").
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(ms / 60000),
                static_cast<long long>((ms / 1000) % 60));
  return text;
}

VoicePlayerContext ProgramVoicePlayer(tPhone& phone, SoundFilePlayer& player) {
  VoicePlayerContext context;
  context.player = &player;
  // phone is captured by reference and player is kept as a pointer, so both must outlive the
  // returned context.
  context.startRecording = [&phone](const std::string& path) { return phone.audio().StartVoiceRecording(path); };
  context.stopRecording = [&phone] { phone.audio().StopVoiceRecording(); };
  return context;
}

int RunVoicePlayerRecorder(QWidget* parent, const VoicePlayerContext& context, std::string* path) {
  // A null path returns 0 without opening the window.
  if (path == nullptr) return 0;
  VoicePlayerPage page(context, *path);
  // Only OK ends the page with 1, so cancel or close leaves *path as it was passed.
  if (page.Run(parent) != 1) return 0;
  *path = page.path();
  return 1;
}
