#pragma once
// The upgrade: the question when the service announces a newer version (or
// refuses this one), the refusal that silences later reminders, and the
// download with its progress window. What is downloaded is never run: the
// package arrives only when its signed manifest verifies, and is handed to
// the user's package manager by opening its folder. Without a signing key
// in the settings the download page is opened in the browser instead.

#include <QPointer>
#include <QProgressDialog>
#include <functional>
#include <memory>
#include <string>

#include "skin/toolkit/skin_window.h"

class MainWindow;
class Settings;
class UpgradeDownload;
class tPhone;
struct EngineEvent;
struct UpgradeDownloadOptions;

inline constexpr char kDefaultUpgradeUrl[] = "https://www.korvo.example/download/";

struct UpgradeSetup {
  std::string cacheDir;  // the package is kept under it, in "Upgrade"
  // Shows the folder holding the verified package (the file manager offers
  // to install it); tests watch it.
  std::function<void(const std::string& folder)> showFolder;
  // Ends the program (the main window's close command by default).
  std::function<void()> endProgram;
  // Tests trust their own HTTPS server.
  std::function<void(UpgradeDownloadOptions&)> adjustDownload;
};

class Upgrade final {
 public:
  enum class Mode { kOptional, kForced };

  Upgrade(MainWindow& main, tPhone& phone, Settings& settings, UpgradeSetup setup);
  ~Upgrade();
  Upgrade(const Upgrade&) = delete;
  Upgrade& operator=(const Upgrade&) = delete;

  // The preferences' upgrade button.
  void OfferFromPreferences();
  // Shows the question; the answer starts the download or stores the refusal.
  void Ask(Mode mode);

  // Tests trust their own server and watch the hand-over.
  UpgradeSetup& setup() { return setup_; }

  // What tests look at.
  SkinWindow* question() const { return question_; }
  QProgressDialog* progress() const { return progress_; }
  bool downloading() const;
  int lastResult() const { return lastResult_; }

 private:
  class Question;

  bool OnEngineEvent(const EngineEvent& event);
  void OnAnswer(bool accepted, bool dontRemind);
  void StartDownload();
  void OnProgress(uint64_t received, uint64_t total);
  void OnDownloadDone(int result, const std::string& path);
  void CloseProgress();
  void EndIfForced();
  uint32_t OwnVersion() const;
  uint32_t NewestVersion() const;

  MainWindow& main_;
  tPhone& phone_;
  Settings& settings_;
  UpgradeSetup setup_;
  int listener_ = 0;
  bool askedThisRun_ = false;
  Mode mode_ = Mode::kOptional;
  QPointer<SkinWindow> question_;
  QPointer<QProgressDialog> progress_;
  std::unique_ptr<UpgradeDownload> download_;
  int lastResult_ = 1;  // none yet
};

// The user's cache folder ($XDG_CACHE_HOME/korvo) and the file manager.
UpgradeSetup DefaultUpgradeSetup();

// Wires the upgrade into the program: the newer-version and wrong-version
// notices of the service, and the preferences' button through the returned
// object.
std::unique_ptr<Upgrade> InstallUpgrade(MainWindow& main, tPhone& phone, Settings& settings, UpgradeSetup setup);
