#pragma once
// The preferences page (PREFS) and what it opens: the advanced, security
// and sound pages, the about box, the audio tuning wizard and the voice
// player (the last two through hooks, as they are separate windows). Each
// page copies the settings into its controls when it opens, and OK writes
// them back and puts them into effect; Cancel and Close discard.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "skin/toolkit/skin_window.h"

class Settings;
class tPhone;
class MainWindow;
class EventSoundPlayer;

// What the pages need from the program.
struct PreferencesContext {
  Settings* settings = nullptr;
  tPhone* phone = nullptr;
  MainWindow* main = nullptr;
  EventSoundPlayer* sounds = nullptr;  // the sounds page plays through it
  std::string programDir;              // the shipped Skins/ and Sounds/
  std::string dataDir;                 // the user's own Skins/ and Sounds/
  std::string programPath;             // for the auto-start entry
  // The audio tuning wizard; unset: the page says it is not available.
  std::function<void(QWidget* parent)> openAudioWizard;
  // The voice player on a path; true with the chosen path. Unset: the
  // ring-tone field is typed by hand.
  std::function<bool(QWidget* parent, std::string* path)> runVoicePlayer;
  // The camera names; unset: none.
  std::function<std::vector<std::string>()> videoDevices;
  // Puts the stored device settings into effect.
  std::function<void()> applyDevices;
  // Puts the stored camera (`VideoInDevice`) into effect for calls.
  std::function<void()> applyCamera;
  // Hands the stored call settings (codec, rate, gains) to the engine.
  std::function<void()> applyEngineSettings;
  // The settings were replaced (defaults restored): read them again.
  std::function<void()> reloadSettings;
  // Ends this instance and starts a new one; 0 when it was started.
  std::function<int()> restart;
  // The upgrade check of the update button; unset: "no update required".
  std::function<void(QWidget* parent)> checkUpdate;
  // Asks for a sound scheme package to import; empty when cancelled.
  std::function<std::string(QWidget* parent)> choosePackage;
};

// Each runs its page modally and returns 0 when it ended.
int RunPreferencesPage(QWidget* parent, PreferencesContext& context);
int RunAdvancedPage(QWidget* parent, PreferencesContext& context);
int RunSecurityPage(QWidget* parent, PreferencesContext& context);
int RunSoundsPage(QWidget* parent, PreferencesContext& context);

// Main window commands MAIN_PREFS and MAIN_SOUNDS open the pages.
void InstallPreferencesWindows(MainWindow& main, PreferencesContext context);
