/*
 * Drives the upgrade from the service's status events. A listener registered in the constructor
 * turns a newer-version notice into an optional question, asked at most once per run and only when
 * ShouldOfferUpgrade allows it against the stored LastVersion, and turns a wrong-version refusal
 * into a forced one. The Question procedure hands its single answer to OnAnswer, which either
 * stores the refusal or starts an UpgradeDownload with a progress dialog whose cancel aborts the
 * transfer. The download's Done callback closes the progress window, then either shows the
 * package's folder and ends the program or shows a notice; in forced mode any path that yields no
 * verified package ends the program through EndIfForced.
 */
#include "app/windows/upgrade_window.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <QProgressDialog>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/shell/upgrade_offer.h"
#include "app/windows/event_texts.h"
#include "app/windows/main_window.h"
#include "app/windows/notice_box.h"
#include "app/windows/upgrade_download.h"
#include "engine/events.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/paths.h"
#include "skin/code_page.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/widget_names.h"

namespace {

// The service's refusal of a version that may no longer log on.
constexpr intptr_t kServerStatusWrongVersion = 29;

std::string DownloadPage() { return TableUtf8(STR_DOWNLOADURL); }

}  // namespace

// The question: the announced version, the download page as a link, and in
// the optional form the box that silences later reminders.
class Upgrade::Question final : public SkinProcedure {
 public:
  Question(Upgrade& owner, Mode mode, uint32_t newest) : owner_(owner), mode_(mode), newest_(newest) {}

  // Only the optional form shows the reminder box and its label and hides the must-update text;
  // the forced form leaves those widgets as the dialog section defines them, which the forced test
  // checks.
  int OnInitDialog(SkinWindow& window, std::intptr_t) override {
    SetWidgetText(&window, UPDATE_VERSION, VersionText(newest_).c_str());
    SetWidgetText(&window, UPDATE_DLURL, DownloadPage().c_str());
    if (mode_ == Mode::kOptional) {
      ShowWidget(&window, UPDATE_DONTREMINDME, true);
      ShowWidget(&window, UPDATE_DONTREMINDMELABEL, true);
      ShowWidget(&window, UPDATE_MUSTUPDATETEXT, false);
    }
    return 1;
  }

  int OnCommand(SkinWindow& window, int id, int, QWidget*) override {
    switch (id) {
      case UPDATE_ACCEPT:
        Answer(window, true);
        return 1;
      case UPDATE_CLOSE:
      case UPDATE_REFUSE:
        Answer(window, false);
        return 1;
      case UPDATE_DLURL:
        OpenAddress(DownloadPage());
        return 1;
      default:
        return 0;
    }
  }

  int OnClose(SkinWindow& window) override {
    Answer(window, false);
    return 1;
  }

 private:
  // A button command and OnClose can both arrive for one dialog; answered_ lets only the first
  // reach OnAnswer, so an accept cannot be followed by a stored refusal.
  void Answer(SkinWindow& window, bool accepted) {
    if (answered_) return;
    answered_ = true;
    // The box is read before EndSkinnedDialog ends the window, and only in optional mode, so a
    // forced refusal never silences later reminders.
    const bool dontRemind = mode_ == Mode::kOptional && IsWidgetChecked(&window, UPDATE_DONTREMINDME);
    EndSkinnedDialog(&window, accepted ? 1 : 0);
    owner_.OnAnswer(accepted, dontRemind);
  }

  Upgrade& owner_;
  Mode mode_;
  uint32_t newest_;
  bool answered_ = false;
};

Upgrade::Upgrade(MainWindow& main, tPhone& phone, Settings& settings, UpgradeSetup setup)
    : main_(main), phone_(phone), settings_(settings), setup_(std::move(setup)) {
  // EndIfForced and OnDownloadDone call endProgram without checking it, so an empty one is
  // replaced here by the main window's close command.
  if (!setup_.endProgram) setup_.endProgram = [this] { main_.RunCommand(kCommandClose); };
  // The listener's return value tells the main window whether the event was consumed.
  listener_ = main_.AddEventListener([this](const EngineEvent& event, intptr_t*) { return OnEngineEvent(event); });
}

Upgrade::~Upgrade() {
  // The listener goes first so no engine event reaches this object while it is torn down; an open
  // question is scheduled for deletion, and its destroyed signal then deletes the Question
  // procedure (see Ask).
  main_.RemoveEventListener(listener_);
  download_.reset();
  CloseProgress();
  if (question_) question_->deleteLater();
}

bool Upgrade::downloading() const { return download_ != nullptr && download_->running(); }

uint32_t Upgrade::OwnVersion() const { return phone_.version; }

uint32_t Upgrade::NewestVersion() const { return phone_.session().newestVersion(); }

// The wrong-version refusal has no once-per-run flag, so every such event asks again; Ask itself
// ignores it while a question is open or a download runs.
bool Upgrade::OnEngineEvent(const EngineEvent& event) {
  if (event.code != EV_SERVERSTATUS) return false;
  if (event.value == kServerStatusNewerVersion) {
    if (askedThisRun_) return false;
    askedThisRun_ = true;
    uint32_t lastVersion = 0;
    settings_.ReadNumber(kRootKey, setting::LastVersion, &lastVersion);
    if (ShouldOfferUpgrade(NewestVersion(), OwnVersion(), lastVersion)) Ask(Mode::kOptional);
    return false;  // the main window still notes the server's state
  }
  if (event.value == kServerStatusWrongVersion) {
    Ask(Mode::kForced);
    return true;  // the question replaces the refusal's message
  }
  return false;
}

void Upgrade::OfferFromPreferences() {
  if (NewestVersion() > OwnVersion()) {
    Ask(Mode::kOptional);
    return;
  }
  NoticeBox::Open(TableUtf8(STR_NOUPDATEREQUIRED), NoticeButtons::kOk, nullptr);
}

void Upgrade::Ask(Mode mode) {
  // question_ is a QPointer, so it turns null when the dialog is destroyed; that reset is what
  // lets a later Ask open a new question.
  if (question_ || downloading()) return;  // one question, one download
  mode_ = mode;
  auto* procedure = new Question(*this, mode, NewestVersion());
  question_ = CreateSkinnedDialog(nullptr, SECTION_UPDATE, TableUtf8(STR_W_UPGRADE), procedure, 0, 0);
  // The procedure is not owned by the dialog: it is deleted here if the dialog could not be made,
  // otherwise when the dialog is destroyed.
  if (question_ == nullptr) {
    delete procedure;
    return;
  }
  QObject::connect(question_, &QObject::destroyed, [procedure] { delete procedure; });
}

// Accepting starts the download even in forced mode; the program then ends only through
// OnDownloadDone.
void Upgrade::OnAnswer(bool accepted, bool dontRemind) {
  if (accepted) {
    StartDownload();
    return;
  }
  uint32_t stored = 0;
  settings_.ReadNumber(kRootKey, setting::LastVersion, &stored);
  // LastVersionAfterRefusal decides the stored value; in the tests a refusal with the box stores
  // the newest version, and one without the box turns a stored silence into 0.
  settings_.WriteNumber(kRootKey, setting::LastVersion,
                        LastVersionAfterRefusal(stored, OwnVersion(), NewestVersion(), dontRemind));
  EndIfForced();
}

void Upgrade::StartDownload() {
  // 1 is the "none yet" marker; resetting it lets callers wait for this download's own result
  // rather than an earlier one.
  lastResult_ = 1;
  std::string keyText;
  settings_.ReadText(kRootKey, setting::UpgradeKey, &keyText);
  UpgradeDownloadOptions options;
  if (!DecodeUpgradeKey(keyText, &options.publicKey)) {
    // Nothing to check a package against: the user fetches it from the
    // download page, in the browser.
    OpenAddress(DownloadPage());
    EndIfForced();
    return;
  }
  // The default address is in place before the setting is read, so the setting, when present,
  // points the download elsewhere.
  options.folderUrl = kDefaultUpgradeUrl;
  settings_.ReadText(kRootKey, setting::UpgradeUrl, &options.folderUrl);
  options.ownVersion = OwnVersion();
  options.targetDir = setup_.cacheDir + "/Upgrade";
  // adjustDownload runs after every option is set, so it can override any of them, such as the
  // certificates and the time-out.
  if (setup_.adjustDownload) setup_.adjustDownload(options);

  // The range 0 to 100 matches UpgradePercent; WA_DeleteOnClose deletes the dialog on close, which
  // clears the QPointer, and closing it also emits canceled, so the close box aborts the download
  // too.
  progress_ = new QProgressDialog(QString::fromStdString(TableUtf8(STR_UPGRADETEXT)),
                                  QStringLiteral("Cancel"), 0, 100);
  progress_->setWindowTitle(QString::fromStdString(TableUtf8(STR_W_UPGRADE)));
  progress_->setAttribute(Qt::WA_DeleteOnClose);
  progress_->setMinimumDuration(0);
  QObject::connect(progress_, &QProgressDialog::canceled, [this] {
    if (download_) download_->Abort();
  });
  progress_->show();

  // The progress dialog exists before the download starts, so the first progress callback already
  // finds it.
  download_ = std::make_unique<UpgradeDownload>(
      options, [this](uint64_t received, uint64_t total) { OnProgress(received, total); },
      [this](int result, const std::string& path) { OnDownloadDone(result, path); });
  download_->Start();
}

void Upgrade::OnProgress(uint64_t received, uint64_t total) {
  if (!progress_) return;
  progress_->setValue(UpgradePercent(received, total));
  // Byte counts are capped at UINT32_MAX before formatting, so a 5,000,000,000-byte total is shown
  // as 4294967295; FormatText yields text in the language's code page, which is converted to UTF-8
  // for Qt.
  const auto shown = [](uint64_t bytes) { return static_cast<long long>(std::min<uint64_t>(bytes, UINT32_MAX)); };
  progress_->setLabelText(QString::fromStdString(
      TableUtf8(STR_UPGRADETEXT) + "\n" +
      CodePageToUtf8(FormatText(STR_UPGRADEPROGRESS, shown(received), shown(total)), LanguageCodePage())));
}

// Closing progress comes first so no canceled signal can abort a download that has already ended.
void Upgrade::OnDownloadDone(int result, const std::string& path) {
  lastResult_ = result;
  CloseProgress();
  if (result == kUpgradeDone) {
    const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    if (setup_.showFolder) setup_.showFolder(folder);
    // On success the program ends in either mode; in forced mode a failure instead ends it once
    // the user dismisses the notice.
    setup_.endProgram();  // the package manager replaces the program
    return;
  }
  NoticeBox::Open(TableUtf8(UpgradeResultStringId(result)), NoticeButtons::kOk, [this](int) { EndIfForced(); });
}

void Upgrade::CloseProgress() {
  if (!progress_) return;
  // Disconnecting before close keeps the close's canceled signal from reaching the lambda that
  // aborts the download.
  progress_->disconnect();
  progress_->close();
  progress_ = nullptr;
}

void Upgrade::EndIfForced() {
  if (mode_ == Mode::kForced) setup_.endProgram();
}

// XDG_CACHE_HOME is used only when it is absolute, starting with '/'; an empty or relative value
// such as "cache" falls back to the home folder's .cache.
UpgradeSetup DefaultUpgradeSetup() {
  UpgradeSetup setup;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  setup.cacheDir = (cache != nullptr && cache[0] == '/') ? std::string(cache) + "/korvo" : HomeDir() + "/.cache/korvo";
  setup.showFolder = [](const std::string& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
  };
  return setup;
}

std::unique_ptr<Upgrade> InstallUpgrade(MainWindow& main, tPhone& phone, Settings& settings, UpgradeSetup setup) {
  return std::make_unique<Upgrade>(main, phone, settings, std::move(setup));
}
