/*
 * Runs the sounds preferences page as a skinned dialog. On init, SoundsPage loads the stored
 * scheme and mute mask into the controls, and each row button plays its event sound. On OK, it
 * turns the checked mute boxes into a bit mask, applies it to the sound player and the hold sound,
 * and stores the scheme name. Browse imports a package and refills the scheme list, and
 * storedMask_ keeps the mask as loaded for Play to restore.
 */
#include <QFileDialog>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/settings_values.h"
#include "app/shell/event_sound_player.h"
#include "app/shell/event_sound_table.h"
#include "app/shell/package_import.h"
#include "app/shell/preference_lists.h"
#include "app/windows/event_texts.h"
#include "app/windows/preferences_window.h"
#include "app/windows/preferences_window_controls.h"
#include "engine/call_hold.h"
#include "engine/phone.h"
#include "skin/ascii_case.h"
#include "skin/language_package.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/widget_names.h"

// The sound scheme page (SOUNDS): the scheme the next start loads, a play
// button per event sound, the mute mask, and importing a scheme package.

namespace {

// Longest scheme name stored.
constexpr size_t kPathMax = 259;
// Mask used when none is stored.
constexpr uint32_t kDefaultMuteMask = 64;

// Splits only on '/'.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class SoundsPage final : private SkinProcedure {
 public:
  explicit SoundsPage(PreferencesContext& context) : c_(context), s_(*context.settings) {}

  int Run(QWidget* parent) {
    return page::RunPage(parent, SECTION_SOUNDS, TableUtf8(STR_W_SOUNDS), this);
  }

 private:
  int OnInitDialog(SkinWindow& window, std::intptr_t) override {
    w_ = &window;
    std::string scheme = "Default";
    s_.ReadText(kRootKey, setting::SoundScheme, &scheme);
    // Lists schemes from both the program's and the user's Sounds folders and selects the stored
    // one.
    page::FillDrop(w_, SOUNDS_SCHEMES, ListSoundSchemes({c_.programDir + "/Sounds", c_.dataDir + "/Sounds"}), scheme);
    storedMask_ = kDefaultMuteMask;
    s_.ReadNumber(kRootKey, setting::SoundsMuteMask, &storedMask_);
    // Bit row.row of the mask sets that row's mute box.
    for (const EventSoundRow& row : kEventSounds) page::Check(w_, row.muteId, (storedMask_ >> row.row) & 1);
    return 1;
  }

  int OnCommand(SkinWindow&, int id, int, QWidget*) override {
    switch (id) {
      case SOUNDS_OK:
        OnOk();
        return 1;
      case SOUNDS_CLOSE:
      case SOUNDS_CANCEL:
        EndSkinnedDialog(w_, 0);
        return 1;
      case SOUNDS_BROWSE:
        OnBrowse();
        return 1;
      case SOUNDS_GETMORE:
        OpenAddress(TableUtf8(STR_GETSOUNDSKINS));
        return 1;
      default:
        break;
    }
    const EventSoundRow* row = FindEventSound(id);
    if (row == nullptr) return 0;  // mute buttons only change their own state
    Play(*row);
    return 1;
  }

  int OnClose(SkinWindow&) override {
    EndSkinnedDialog(w_, 0);
    return 1;
  }

  // The loaded sound is heard even when its row is muted: the user is
  // listening to decide.
  void Play(const EventSoundRow& row) {
    if (c_.sounds == nullptr) return;
    c_.sounds->SetMuteMask(0);
    c_.sounds->Play(row.soundId, false);
    // Restores the stored mask, not the unsaved boxes on screen, so cancelling leaves the player
    // as it was.
    c_.sounds->SetMuteMask(storedMask_);
  }

  uint32_t ShownMask() const {
    uint32_t mask = 0;
    for (const EventSoundRow& row : kEventSounds) {
      // Example: a checked box on row 3 sets bit 8.
      if (page::Checked(w_, row.muteId)) mask |= 1u << row.row;
    }
    return mask;
  }

  void OnOk() {
    const uint32_t mask = ShownMask();
    s_.WriteNumber(kRootKey, setting::SoundsMuteMask, mask);
    if (c_.sounds != nullptr) c_.sounds->SetMuteMask(mask);
    // The hold sound follows the bit at kCallHeldSoundIndex.
    if (c_.phone != nullptr) c_.phone->hold().SetHoldSoundOff((mask >> kCallHeldSoundIndex) & 1);
    // The scheme becomes part of a file name at the next start.
    const std::string scheme = page::Cut(page::DropText(w_, SOUNDS_SCHEMES), kPathMax);
    // An empty scheme is stored as well; a name that is not plain is not written.
    if (scheme.empty() || IsPlainName(scheme)) s_.WriteText(kRootKey, setting::SoundScheme, scheme);
    EndSkinnedDialog(w_, 0);
  }

  std::string ChoosePackage() {
    // The context's chooser, when set, replaces the file dialog.
    if (c_.choosePackage) return c_.choosePackage(w_);
    const QString chosen = QFileDialog::getOpenFileName(w_, QString::fromStdString(TableUtf8(STR_BROWSESOUNDSKIN)),
                                                        QString(), QString::fromStdString(TableUtf8(STR_KXOFILES)));
    return chosen.toStdString();
  }

  // Imports a scheme package into the user's Sounds folder through the
  // checked package import (refused archives leave nothing behind).
  void OnBrowse() {
    const std::string path = ChoosePackage();
    const std::string file = FileNameOf(path);
    // Needs a name ending in ".kxo" in any case, at least 4 characters long.
    if (file.size() < 4 || !EqualIgnoringCase(std::string_view(file).substr(file.size() - 4), ".kxo")) return;
    // "Retro.v2.kxo" gives the scheme "Retro".
    const std::string scheme = NameBeforeFirstDot(file);
    if (!IsPlainName(scheme)) return;
    ImportResult result = ImportPackage(path, c_.dataDir, ExistingPackage::Keep);
    if (result.code == kImportAlreadyInstalled) {
      // Answering No keeps the installed package and leaves the list as it is.
      if (page::Message(w_, STR_FILEALREADYEXISTS, "Kor-vo", kMessageYesNo) != kMessageResultYes) return;
      result = ImportPackage(path, c_.dataDir, ExistingPackage::Replace);
    }
    // The replacing import may report kImportAlreadyInstalled again; that counts as success.
    if (result.code != kImportDone && result.code != kImportAlreadyInstalled) {
      page::Message(w_, STR_FILENOTIMPORTED, "Kor-vo");
      return;
    }
    std::vector<std::string> schemes = ListSoundSchemes({c_.programDir + "/Sounds", c_.dataDir + "/Sounds"});
    // Refills the list and selects the imported scheme.
    page::FillDrop(w_, SOUNDS_SCHEMES, schemes, scheme);
  }

  PreferencesContext& c_;
  Settings& s_;
  SkinWindow* w_ = nullptr;
  uint32_t storedMask_ = kDefaultMuteMask;
};

}  // namespace

int RunSoundsPage(QWidget* parent, PreferencesContext& context) {
  // Returns -1 without settings, since the page reads and writes them.
  if (context.settings == nullptr) return -1;
  SoundsPage page(context);
  return page.Run(parent);
}
