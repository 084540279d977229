/*
 * Runs the modal preferences page on a skinned dialog. OnInitDialog keeps the window, and
 * ShowSettings copies the stored settings and the phone's values into the controls. OnCommand
 * sends each control id through a table to its handler. OnOk writes the controls back, applies the
 * window and camera changes and may ask for a restart. Cancel and Close only end the dialog, so
 * changes to the controls are dropped; the video-settings button and the default buttons write to
 * the settings as soon as they are pressed.
 */
#include "app/windows/preferences_window.h"

#include <memory>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/shell/autostart_entry.h"
#include "app/shell/preference_lists.h"
#include "app/windows/about_window.h"
#include "app/windows/event_texts.h"
#include "app/windows/main_window.h"
#include "app/windows/number_text.h"
#include "app/windows/preferences_window_controls.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "skin/ascii_case.h"
#include "skin/language_package.h"
#include "skin/skin_package.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/widget_names.h"

namespace {

// Byte limits for the stored paths and names (ring tone, skin, language) and for the camera name.
// page::Cut applies them without splitting a UTF-8 character.
constexpr size_t kPathMax = 259;
constexpr size_t kVideoDeviceMax = 299;

// The shipped skins are listed first, then the user's own.
std::vector<std::string> SkinFolders(const PreferencesContext& c) {
  return {c.programDir + "/Skins", c.dataDir + "/Skins"};
}

// An adapter with the signature ListSkinLanguages takes for reading the names of an archive's
// members.
int ListMembers(const std::string& archive, std::vector<std::string>* names) {
  return ListArchiveMembers(archive, names);
}

// The dialog toolkit calls the overridden handlers of the private SkinProcedure base.
class PreferencesPage final : private SkinProcedure {
 public:
  // Holds references only, so the context and its settings must outlive the page.
  // RunPreferencesPage makes sure settings is not null before it builds one.
  explicit PreferencesPage(PreferencesContext& context) : c_(context), s_(*context.settings) {}

  // The page object serves as its own procedure for the PREFS section, with its title taken from
  // the string table.
  int Run(QWidget* parent) {
    return page::RunPage(parent, SECTION_PREFS, TableUtf8(STR_W_PREF), this);
  }

 private:
  // The window is kept before ShowSettings runs, because every control helper works on w_.
  int OnInitDialog(SkinWindow& window, std::intptr_t) override {
    w_ = &window;
    ShowSettings();
    return 1;
  }

  // Returns 1 for a handled id and 0 for any id without an entry.
  int OnCommand(SkinWindow&, int id, int, QWidget*) override {
    using Handler = void (PreferencesPage::*)();
    struct Command {
      int id;
      Handler handler;
    };
    static constexpr Command kCommands[] = {
        {PREFS_CLOSE, &PreferencesPage::OnCancel},
        {PREFS_CANCEL, &PreferencesPage::OnCancel},
        {PREFS_OK, &PreferencesPage::OnOk},
        {PREFS_MINIMIZE, &PreferencesPage::OnMinimize},
        {PREFS_ALWAYSONTOP, &PreferencesPage::OnAlwaysOnTop},
        {PREFS_SOUNDS, &PreferencesPage::OnSounds},
        {PREFS_ADVANCED, &PreferencesPage::OnAdvanced},
        {PREFS_SECURITY, &PreferencesPage::OnSecurity},
        {PREFS_VIDEOINSETTINGS, &PreferencesPage::OnVideoSettings},
        {PREFS_SELECTRINGTONE, &PreferencesPage::OnSelectRingTone},
        {PREFS_OPENLOG, &PreferencesPage::OnOpenLog},
        {PREFS_SKIN, &PreferencesPage::ListLanguages},
        {PREFS_HELP, &PreferencesPage::OnHelp},
        {PREFS_ATW, &PreferencesPage::OnAudioWizard},
        {PREFS_SAVEDEFAULT, &PreferencesPage::OnSaveDefaults},
        {PREFS_RESTOREDEFAULT, &PreferencesPage::OnRestoreDefaults},
        {PREFS_INTERNALRINGER, &PreferencesPage::OnInternalRinger},
        {PREFS_NORINGER, &PreferencesPage::OnNoRinger},
        {PREFS_ABOUT, &PreferencesPage::OnAbout},
        {PREFS_UPDATE, &PreferencesPage::OnUpdate},
        {PREFS_MORESKINS, &PreferencesPage::OnMoreSkins},
    };
    // A linear search; each id appears once in the table, so at most one handler runs.
    for (const Command& command : kCommands) {
      if (command.id == id) {
        (this->*command.handler)();
        return 1;
      }
    }
    return 0;
  }

  // Closing the window is handled the same way as Cancel.
  int OnClose(SkinWindow&) override {
    OnCancel();
    return 1;
  }

  // ---- opening ------------------------------------------------------------

  void ShowSettings() {
    // These defaults are used when nothing is stored.
    std::string skin = "Default", language = "English";
    s_.ReadText(kRootKey, setting::Skin, &skin);
    s_.ReadText(kRootKey, setting::Language, &language);
    page::FillDrop(w_, PREFS_SKIN, ListSkinNames(SkinFolders(c_)), skin);
    // The language list starts out empty but showing the stored language, so ListLanguages then
    // finds that language as the one shown before.
    page::FillDrop(w_, PREFS_LANGUAGE, {}, language);
    ListLanguages();

    std::string videoDevice;
    s_.ReadText(kRootKey, setting::VideoInDevice, &videoDevice);
    // Without a camera hook the list is empty and shows the stored device name only as text.
    page::FillDrop(w_, PREFS_VIDEOINDEVICE, c_.videoDevices ? c_.videoDevices() : std::vector<std::string>{},
                   videoDevice);

    // The phone's own number is put into its standard form for display. With no phone the field
    // stays empty.
    std::string number = c_.phone != nullptr ? c_.phone->session().ownNumber() : std::string();
    FormatNumberText(&number);
    page::SetFieldText(w_, PREFS_KORVONUMBER, number);
    const std::string user = c_.phone != nullptr ? c_.phone->settings.username.get() : std::string();
    page::SetFieldText(w_, PREFS_USERNAME, user);
    std::string ring;
    s_.ReadText(kRootKey, setting::RingingFile, &ring);
    page::SetFieldText(w_, PREFS_RINGTONE, ring);
    // The field limit counts characters, while OK later cuts the stored value to kPathMax bytes.
    page::SetFieldLimit(w_, PREFS_RINGTONE, static_cast<int>(kPathMax));

    page::Check(w_, PREFS_STARTAUTOMATICALLY, AutostartEnabled());
    // The box shows the inverse of the stored NoShortcuts value.
    page::Check(w_, PREFS_USESHORTCUTS, Number(setting::NoShortcuts, 0) == 0);
    page::Check(w_, PREFS_INTERNALRINGER, Number(setting::InternalRinger, 0) != 0);
    page::Check(w_, PREFS_NORINGER, Number(setting::NoRinger, 0) != 0);
    page::Check(w_, PREFS_MAINWNDAOT, Number(setting::MainWndAlwaysOnTop, 0) != 0);
    page::Check(w_, PREFS_KEEPVIDEOASPECTRATIO, Number(setting::KeepVideoAspectRatio, 0) != 0);
    // Logon notices default to on. The other boxes default to off when nothing is stored.
    page::Check(w_, PREFS_NOTIFYLOGONS, Number(setting::NotifyLogons, 1) != 0);
    ShowRingToneChoice();
    // Focus goes to the number field when the window has one.
    if (QWidget* number = w_->Child(PREFS_KORVONUMBER)) number->setFocus();
  }

  // Returns the fallback when the setting cannot be read.
  uint32_t Number(const char* name, uint32_t fallback) const {
    uint32_t value = fallback;
    s_.ReadNumber(kRootKey, name, &value);
    return value;
  }

  // The ring tone is chosen only while the program itself rings.
  void ShowRingToneChoice() {
    // The field and its browse button both follow the two ringer boxes, and are usable only while
    // neither box is checked.
    const bool own = !page::Checked(w_, PREFS_INTERNALRINGER) && !page::Checked(w_, PREFS_NORINGER);
    page::EnableControl(w_, PREFS_RINGTONE, own);
    ShowWidget(w_, PREFS_SELECTRINGTONE, own);
  }

  void ListLanguages() {
    // Runs when the page opens and each time the skin drop-down sends its command. LanguageToShow
    // gets both the language shown before the refill and the stored one, and picks the entry to
    // show.
    const std::string shownBefore = page::DropText(w_, PREFS_LANGUAGE);
    std::string stored = "English";
    s_.ReadText(kRootKey, setting::Language, &stored);
    const std::vector<std::string> languages =
        ListSkinLanguages(SkinFolders(c_), page::DropText(w_, PREFS_SKIN), ListMembers);
    page::FillDrop(w_, PREFS_LANGUAGE, languages, LanguageToShow(languages, stored, shownBefore));
  }

  // ---- commands -----------------------------------------------------------

  void OnCancel() { EndSkinnedDialog(w_, 0); }
  void OnMinimize() { w_->showMinimized(); }
  void OnAlwaysOnTop() { page::SetTopmost(w_, page::Checked(w_, PREFS_ALWAYSONTOP)); }
  void OnSounds() { RunSoundsPage(w_, c_); }
  void OnAdvanced() { RunAdvancedPage(w_, c_); }
  void OnSecurity() { RunSecurityPage(w_, c_); }
  void OnAbout() { RunAboutBox(w_); }
  void OnOpenLog() {
    if (c_.main != nullptr) c_.main->RunCommand(kCommandOpenLog);
  }
  void OnMoreSkins() { OpenAddress(TableUtf8(STR_MORESKINSURL)); }

  void OnHelp() {
    const std::string help = TableUtf8(STR_KORVOHELP);
    // Only a web address is handed on; a help file of the program folder
    // would go to whatever program the desktop opens it with.
    OpenAddress(help);
  }

  void OnVideoSettings() {
    // Writes the camera setting at once, whether or not the page ends with OK.
    s_.WriteText(kRootKey, setting::VideoInDevice, page::Cut(page::DropText(w_, PREFS_VIDEOINDEVICE), kVideoDeviceMax));
  }

  void OnSelectRingTone() {
    std::string path = page::FieldText(w_, PREFS_RINGTONE);
    // Without a voice-player hook the button does nothing, and the field keeps what was typed.
    if (!c_.runVoicePlayer) return;
    // The field changes only when the player returns true, and the returned path is cut to
    // kPathMax bytes.
    if (c_.runVoicePlayer(w_, &path)) page::SetFieldText(w_, PREFS_RINGTONE, page::Cut(path, kPathMax));
  }

  void OnAudioWizard() {
    if (c_.openAudioWizard) {
      c_.openAudioWizard(w_);
    } else {
      SkinMessageBox(w_, "The audio tuning wizard is not available in this version.", TableUtf8(STR_W_AUDIOTUNING),
                     kMessageUtf8);
    }
  }

  void OnSaveDefaults() {
    SaveDefaults(s_);
    page::Message(w_, STR_SETTINGSSAVED, "Settings");
  }

  void OnRestoreDefaults() {
    // After the restore, the program is told to read the settings again before the controls are
    // refilled from them.
    RestoreDefaults(s_);
    if (c_.reloadSettings) c_.reloadSettings();
    ShowSettings();
    page::Message(w_, STR_SETTINGSRESTORED, "Settings");
  }

  // The two ringer boxes exclude each other.
  void OnInternalRinger() {
    if (page::Checked(w_, PREFS_INTERNALRINGER)) page::Check(w_, PREFS_NORINGER, false);
    ShowRingToneChoice();
  }
  void OnNoRinger() {
    if (page::Checked(w_, PREFS_NORINGER)) page::Check(w_, PREFS_INTERNALRINGER, false);
    ShowRingToneChoice();
  }

  void OnUpdate() {
    if (c_.checkUpdate) {
      c_.checkUpdate(w_);
    } else {
      page::Message(w_, STR_NOUPDATEREQUIRED, "");
    }
  }

  void OnOk() {
    // The ring tone and the camera are written before applyCamera runs, so it finds the new
    // device.
    s_.WriteText(kRootKey, setting::RingingFile, page::Cut(page::FieldText(w_, PREFS_RINGTONE), kPathMax));
    s_.WriteText(kRootKey, setting::VideoInDevice, page::Cut(page::DropText(w_, PREFS_VIDEOINDEVICE), kVideoDeviceMax));
    if (c_.applyCamera) c_.applyCamera();
    bool restart = StoreName(setting::Skin, "Default", page::DropText(w_, PREFS_SKIN));
    // The language call comes first in the expression, so its StoreName runs even when the skin
    // has already asked for a restart.
    restart = StoreName(setting::Language, "English", page::DropText(w_, PREFS_LANGUAGE)) || restart;

    // The auto-start entry is created only when the program path is known, and it is removed
    // whenever the box is unchecked.
    if (page::Checked(w_, PREFS_STARTAUTOMATICALLY)) {
      if (!c_.programPath.empty()) CreateAutostartEntry(c_.programPath);
    } else {
      RemoveAutostartEntry();
    }
    // Check states are stored as 0 or 1, and NoShortcuts is stored inverted.
    s_.WriteNumber(kRootKey, setting::InternalRinger, page::Checked(w_, PREFS_INTERNALRINGER));
    s_.WriteNumber(kRootKey, setting::NoRinger, page::Checked(w_, PREFS_NORINGER));
    s_.WriteNumber(kRootKey, setting::NoShortcuts, !page::Checked(w_, PREFS_USESHORTCUTS));
    const bool onTop = page::Checked(w_, PREFS_MAINWNDAOT);
    s_.WriteNumber(kRootKey, setting::MainWndAlwaysOnTop, onTop);
    s_.WriteNumber(kRootKey, setting::KeepVideoAspectRatio, page::Checked(w_, PREFS_KEEPVIDEOASPECTRATIO));
    s_.WriteNumber(kRootKey, setting::NotifyLogons, page::Checked(w_, PREFS_NOTIFYLOGONS));
    // The main window's stay-on-top flag changes right away, not only at the next start.
    if (c_.main != nullptr) page::SetTopmost(&c_.main->window(), onTop);

    // The restart hook runs only after a Yes, and the page ends either way.
    if (restart && page::AskRestart(w_) && c_.restart) c_.restart();
    EndSkinnedDialog(w_, 0);
  }

  // Stores a skin or language name; true when a restart is needed to use
  // it. Only a plain name is stored (it becomes part of a file name at the
  // next start); anything else keeps the stored one.
  bool StoreName(const char* name, const char* fallback, const std::string& chosen) {
    // The stored value, or the fallback when none is stored, is what the new choice is compared
    // with.
    std::string stored = fallback;
    s_.ReadText(kRootKey, name, &stored);
    const std::string text = page::Cut(chosen, kPathMax);
    // A non-empty value that is not a plain name returns false without writing, so the stored
    // value stays.
    if (!text.empty() && !IsPlainName(text)) return false;
    // Empty text is written and never asks for a restart.
    s_.WriteText(kRootKey, name, text);
    // Letter case is ignored: with 'Default' stored, choosing 'default' gives false and choosing
    // 'Night' gives true.
    return !text.empty() && !EqualIgnoringCase(text, stored);
  }

  PreferencesContext& c_;
  Settings& s_;
  SkinWindow* w_ = nullptr;
};

}  // namespace

int RunPreferencesPage(QWidget* parent, PreferencesContext& context) {
  // Returns -1 without opening anything when there are no settings.
  if (context.settings == nullptr) return -1;
  PreferencesPage page(context);
  return page.Run(parent);
}

void InstallPreferencesWindows(MainWindow& main, PreferencesContext context) {
  // The context moves into shared storage, so both handlers use one copy that lives as long as
  // they do. Setting main on it lets the page reach the log command and the main window.
  auto shared = std::make_shared<PreferencesContext>(std::move(context));
  shared->main = &main;
  // main is captured by reference, so it must outlive its command handlers.
  main.SetCommandHandler(MAIN_PREFS, [shared, &main] { RunPreferencesPage(&main.window(), *shared); });
  // The sounds command opens its page directly over the main window, without going through
  // preferences.
  main.SetCommandHandler(MAIN_SOUNDS, [shared, &main] { RunSoundsPage(&main.window(), *shared); });
}
