/*
 * Runs one file transfer window over a single file call in the phone engine, either sending or
 * receiving. ForSending and ForReceiving build the window and set its first stage. User commands
 * arrive through OnCommand and engine notifications through OnEngineEvent; both move stage_
 * forward and call SetRole to refresh which controls show. Sending goes from picking to calling
 * (StartCall) to sending, once EV_FILESTART brings the call id and the files are queued. Receiving
 * goes from asking to receiving once the setup is answered, and each offered file is accepted, or
 * confirmed first when it would overwrite. The two list widgets hold one row per file, indexed by
 * current_; Finish records kDone or kEnded, and StopTransfer cancels the active stage and releases
 * the call.
 */
#include "app/windows/file_transfer_window.h"

#include <QDesktopServices>
#include <QPointer>
#include <QStandardPaths>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/windows/chat_window_controls.h"
#include "app/windows/event_texts.h"
#include "app/windows/file_browser_window.h"
#include "app/windows/notice_box.h"
#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/file_transfer.h"
#include "engine/phone.h"
#include "engine/queued_path.h"
#include "platform/folder_listing.h"
#include "platform/paths.h"
#include "skin/code_page.h"
#include "skin/string_table.h"

namespace {

// Longest number or caller text the number field accepts.
constexpr int kNumberChars = 30;
// Progress bar scale: kBarFull means a full bar, so 2500 of 10000 bytes gives a level of 2500.
constexpr int kBarFull = 10000;

// Function-local static, so one opener is shared by every window and starts out empty.
std::function<void(const std::string&)>& FolderOpener() {
  static std::function<void(const std::string&)> opener;
  return opener;
}

// A test opener, when one is set, replaces the desktop open entirely.
void OpenFolder(const std::string& folder) {
  if (FolderOpener()) {
    FolderOpener()(folder);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(QtText(folder)));
}

// Converts text from the language's code page to UTF-8 for display.
std::string LanguageText(const std::string& text) { return CodePageToUtf8(text, LanguageCodePage()); }

// Inserts a comma every three digits from the right: "1234567" gets a comma at 4, then at 1,
// giving "1,234,567".
std::string ByteCount(uint64_t bytes) {
  std::string digits = std::to_string(bytes);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

// Returns empty text before any time has passed. For example, 51200 bytes over 2000 ms gives 25600
// per second, shown as 25 in the kilobytes-per-second text; below 1024 the plain bytes-per-second
// text is used.
std::string RateText(uint64_t bytes, qint64 ms) {
  if (ms <= 0) return {};
  const uint64_t perSecond = bytes * 1000 / static_cast<uint64_t>(ms);
  if (perSecond >= 1024) return LanguageText(FormatText(STR_KBYTESPERSEC, static_cast<unsigned>(perSecond / 1024)));
  return LanguageText(FormatText(STR_BYTESPERSEC, static_cast<unsigned>(perSecond)));
}

// Bar level from 0 to kBarFull, with done clamped to total. An unknown (zero) total shows a full
// bar once anything has moved.
int Level(uint64_t done, uint64_t total) {
  if (total == 0) return done > 0 ? kBarFull : 0;
  return static_cast<int>(std::min<uint64_t>(done, total) * kBarFull / total);
}

// Size of the local part of a queued path; a file that cannot be read counts as 0 bytes.
uint64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(SplitQueuedPath(path).local, error);
  return error ? 0 : static_cast<uint64_t>(size);
}

}  // namespace

// Passing an empty function restores the desktop folder open.
void FileTransferWindow::SetFolderOpenerForTests(std::function<void(const std::string&)> opener) {
  FolderOpener() = std::move(opener);
}

// Common setup for both roles; the factories set the stage and role afterwards.
FileTransferWindow::FileTransferWindow(const FileWindowContext& context, bool sending)
    : context_(context), sending_(sending) {
  window_ = MakeSectionWindow(SECTION_FILETRANSFER, this, STR_W_FTRANS);
  window_->setObjectName(sending ? QStringLiteral("FtTx") : QStringLiteral("FtRx"));
  // Any control the skin lacks stays null, and every later use checks for that.
  number_ = qobject_cast<QLineEdit*>(window_->Child(FILETRANSFER_NUMBER));
  names_ = qobject_cast<QListWidget*>(window_->Child(FILETRANSFER_FILESLIST));
  states_ = qobject_cast<QListWidget*>(window_->Child(FILETRANSFER_STATUSLIST));
  if (number_ != nullptr) number_->setMaxLength(kNumberChars);
  JoinScroller(*window_, FILETRANSFER_SCROLLER, names_);
  if (names_ != nullptr && states_ != nullptr) {
    // The two lists are the two columns of one table.
    QListWidget* states = states_;
    // Only the names list drives the scroll; the states list follows it so the rows stay side by
    // side.
    QObject::connect(names_->verticalScrollBar(), &QScrollBar::valueChanged, states_,
                     [states](int value) { states->verticalScrollBar()->setValue(value); });
  }
}

std::unique_ptr<FileTransferWindow> FileTransferWindow::ForSending(const FileWindowContext& context,
                                                                   const std::string& number,
                                                                   const std::vector<std::string>& paths) {
  // The constructor is private, so plain new is used instead of make_unique.
  std::unique_ptr<FileTransferWindow> window(new FileTransferWindow(context, true));
  // The stage is set before SetRole, because SetRole decides the visible controls from it.
  window->stage_ = Stage::kPicking;
  window->SetRole();
  if (window->number_ != nullptr) window->number_->setText(QtText(number));
  // Runs while the stage is kPicking, so the initial paths are accepted.
  window->AddFiles(paths);
  window->window_->show();
  window->window_->raise();
  window->window_->activateWindow();
  return window;
}

// Nothing is answered here; the window waits in kAsking until the user picks Receive or Cancel.
std::unique_ptr<FileTransferWindow> FileTransferWindow::ForReceiving(const FileWindowContext& context,
                                                                     const std::string& caller, uint32_t files,
                                                                     uint32_t bytes) {
  std::unique_ptr<FileTransferWindow> window(new FileTransferWindow(context, false));
  window->stage_ = Stage::kAsking;
  window->announcedFiles_ = files;
  window->announcedBytes_ = bytes;
  // The announced byte count serves as the total-progress denominator until the files arrive.
  window->totalBytes_ = bytes;
  window->SetRole();
  if (window->number_ != nullptr) {
    window->number_->setText(QtText(caller));
    window->number_->setReadOnly(true);
  }
  // Kilobytes are rounded up, so 1025 announced bytes show as 2 KB.
  window->ShowText(FILETRANSFER_RXASK,
                   LanguageText(FormatText(STR_ACCEPTFILES, files, static_cast<unsigned>((bytes + 1023) / 1024))));
  window->window_->show();
  window->window_->raise();
  window->window_->activateWindow();
  return window;
}

// The question's callback captures this, so an open question is dismissed before the window goes.
FileTransferWindow::~FileTransferWindow() {
  if (question_) question_->Dismiss();
  // A window destroyed mid-transfer still cancels its stage and releases its call.
  if (stage_ != Stage::kDone && stage_ != Stage::kEnded) StopTransfer();
}

// Which controls each role shows.
void FileTransferWindow::SetRole() {
  const bool sending = sending_;
  const bool asking = stage_ == Stage::kAsking;
  const bool running = stage_ == Stage::kSending || stage_ == Stage::kReceiving || stage_ == Stage::kCalling;
  const bool picking = stage_ == Stage::kPicking;
  const bool over = stage_ == Stage::kDone || stage_ == Stage::kEnded;
  // Browse, Remove and Send exist only while a sender is still choosing files.
  ShowWidget(window_.get(), FILETRANSFER_BROWSE, sending && picking);
  ShowWidget(window_.get(), FILETRANSFER_REMOVE, sending && picking);
  ShowWidget(window_.get(), FILETRANSFER_SEND, sending && picking);
  ShowWidget(window_.get(), FILETRANSFER_HOLD, sending && stage_ == Stage::kSending);
  // Resume always starts hidden; only OnHold shows it, in place of Hold.
  ShowWidget(window_.get(), FILETRANSFER_RESUME, false);
  ShowWidget(window_.get(), FILETRANSFER_RXASK, asking);
  ShowWidget(window_.get(), FILETRANSFER_RECEIVE, asking);
  ShowWidget(window_.get(), FILETRANSFER_OPENDIR, !sending);
  // Open appears only once a file has been received and its stored path recorded.
  ShowWidget(window_.get(), FILETRANSFER_OPEN, !sending && !lastReceived_.empty());
  ShowWidget(window_.get(), FILETRANSFER_CANCEL, asking || running || picking);
  ShowWidget(window_.get(), FILETRANSFER_CLOSE, true);
  for (int id : {FILETRANSFER_ADDRESSBOOK, FILETRANSFER_ADDPERSON, FILETRANSFER_SELECT, FILETRANSFER_INFO}) {
    ShowWidget(window_.get(), id, sending);
  }
  // The number can be edited only by a sender that has not started.
  if (number_ != nullptr) number_->setReadOnly(!(sending && picking));
  (void)over;
  window_->update();
}

bool FileTransferWindow::AddFiles(const std::vector<std::string>& paths) {
  // Refuses a receive window and a sender already past picking.
  if (!sending_ || stage_ != Stage::kPicking) return false;
  for (const std::string& path : paths) {
    // A path already listed is skipped, which keeps paths_ and the list rows one-to-one.
    if (std::find(paths_.begin(), paths_.end(), path) != paths_.end()) continue;
    paths_.push_back(path);
    AddRow(SplitQueuedPath(path).name, ByteCount(FileSize(path)) + " bytes");
  }
  return true;
}

int FileTransferWindow::AddRow(const std::string& name, const std::string& state) {
  if (names_ != nullptr) names_->addItem(QtText(name));
  if (states_ != nullptr) states_->addItem(QtText(state));
  // Returns the new row's index, which callers keep as current_; it is 0 when there is no names
  // list.
  return names_ != nullptr ? names_->count() - 1 : 0;
}

void FileTransferWindow::SetFileState(int index, const std::string& state) {
  // Out-of-range or missing rows are ignored, so late results for an unknown row do nothing.
  if (states_ == nullptr || index < 0 || index >= states_->count()) return;
  states_->item(index)->setText(QtText(state));
}

void FileTransferWindow::ShowText(int control, const std::string& text) {
  SetWidgetText(window_.get(), control, text.c_str());
  window_->update();
}

// ---------------------------------------------------------------------------
// Commands

int FileTransferWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  // Every handled command returns 1; unhandled ids return 0.
  switch (id) {
    case FILETRANSFER_CLOSE:
      Close();
      return 1;
    case FILETRANSFER_CANCEL:
      OnCancel();
      return 1;
    case FILETRANSFER_SEND:
      OnSend();
      return 1;
    case FILETRANSFER_BROWSE:
      OnBrowse();
      return 1;
    case FILETRANSFER_REMOVE:
      OnRemove();
      return 1;
    case FILETRANSFER_RECEIVE:
      OnReceive();
      return 1;
    case FILETRANSFER_HOLD:
      OnHold(true);
      return 1;
    case FILETRANSFER_RESUME:
      OnHold(false);
      return 1;
    case FILETRANSFER_OPENDIR:
      OnOpenFolder(false);
      return 1;
    case FILETRANSFER_OPEN:
      OnOpenFolder(true);
      return 1;
    case FILETRANSFER_MINIMIZE:
      window_->showMinimized();
      return 1;
    case FILETRANSFER_RESTORE:
      window_->showNormal();
      return 1;
    case FILETRANSFER_ALWAYSONTOP:
      // Toggles the stay-on-top flag. Changing window flags hides a Qt window, so it is shown
      // again.
      window_->setWindowFlag(Qt::WindowStaysOnTopHint, !(window_->windowFlags() & Qt::WindowStaysOnTopHint));
      window_->show();
      return 1;
    default:
      return 0;  // the address-book buttons wait for the address book window
  }
}

int FileTransferWindow::OnClose(SkinWindow&) {
  Close();
  return 1;
}

void FileTransferWindow::Close() {
  // Only an active transfer asks first; picking, asking, calling and finished windows close
  // straight away.
  const bool running = stage_ == Stage::kSending || stage_ == Stage::kReceiving;
  if (running && !question_) {
    // On Yes, the callback stops the transfer, hides the window and reports the close to the
    // owner; on No the window stays.
    question_ = NoticeBox::Open(TableUtf8(STR_CONFIRMFTCLOSE), NoticeButtons::kYesNo, [this](int answer) {
      if (answer != kNoticeAccepted) return;
      StopTransfer();
      window_->hide();
      if (context_.closed) context_.closed(this);
    });
    return;
  }
  if (running) return;  // the question is open
  // Outside a running stage StopTransfer still cancels a call being set up, or releases a held
  // call id.
  StopTransfer();
  window_->hide();
  if (context_.closed) context_.closed(this);
}

void FileTransferWindow::OnSend() {
  // Send needs a picking stage, at least one file and a number field; a blank number just moves
  // focus there.
  if (stage_ != Stage::kPicking || paths_.empty() || number_ == nullptr) return;
  const std::string number = Utf8Text(number_->text().trimmed());
  if (number.empty()) {
    number_->setFocus();
    return;
  }
  const FileCallSummary summary = SummarizeFileCall(paths_);
  totalBytes_ = summary.bytes;
  // The engine announcement holds 32 bits, so larger totals are clamped to UINT32_MAX while
  // totalBytes_ keeps the real sum.
  const uint32_t announced = static_cast<uint32_t>(std::min<uint64_t>(summary.bytes, UINT32_MAX));
  // A nonzero result means the call was not started: a notice shows and the window stays in
  // picking.
  if (context_.phone->calls().StartCall(number, "", BEARER_FILE, summary.text, summary.files, announced) != 0) {
    NoticeBox::Open(TableUtf8(STR_CALLSETUPFAILED), NoticeButtons::kOk, nullptr);
    return;
  }
  stage_ = Stage::kCalling;
  // Every row shows waiting until EV_FILESTART queues the files.
  for (int i = 0; i < static_cast<int>(paths_.size()); ++i) SetFileState(i, TableUtf8(STR_WAITING));
  SetRole();
}

void FileTransferWindow::OnBrowse() {
  FileBrowserPlaces places;
  places.documents = DocumentsDir();
  places.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
  places.received = context_.receiveFolder;
  // Starts in the folder of the last pick, or in Documents the first time.
  places.start = browseFolder_.empty() ? places.documents : browseFolder_;
  // The callback can run after the window is gone; the QPointer to the skin window tells it
  // whether this still stands.
  QPointer<SkinWindow> alive(window_.get());
  FileBrowserWindow* browser = FileBrowserWindow::Open(places, [this, alive](const std::vector<std::string>& paths) {
    if (alive == nullptr || paths.empty()) return;
    // The parent of the first picked path becomes the next browse start.
    browseFolder_ = ParentFolder(paths.front());
    AddFiles(paths);
  });
  (void)browser;  // null while one is open: that one was raised
}

void FileTransferWindow::OnRemove() {
  if (stage_ != Stage::kPicking || names_ == nullptr) return;
  const int row = names_->currentRow();
  // The current row indexes paths_ directly, since rows and paths are added together.
  if (row < 0 || row >= static_cast<int>(paths_.size())) return;
  paths_.erase(paths_.begin() + row);
  // takeItem hands over the item, so it is deleted here, once in each list.
  delete names_->takeItem(row);
  if (states_ != nullptr) delete states_->takeItem(row);
}

void FileTransferWindow::OnCancel() {
  // Cancelling before the call is set up simply closes.
  if (stage_ == Stage::kPicking) {
    Close();
    return;
  }
  if (stage_ == Stage::kAsking) {
    if (context_.answered) context_.answered();
    context_.phone->calls().AnswerSetup(false, 0);
    // kEnded is set before Close, so neither Close nor the destructor tries to cancel anything
    // further.
    stage_ = Stage::kEnded;
    Close();
    return;
  }
  // In any other stage the transfer is stopped, and the window stays open showing the aborted
  // text.
  StopTransfer();
  Finish(false, TableUtf8(STR_FTABORTED));
}

// Stops the transfer on this side and ends the file call, so the other
// side sees it end too.
void FileTransferWindow::StopTransfer() {
  if (context_.phone == nullptr) return;
  // Only the cancel that matches the current stage runs.
  if (stage_ == Stage::kCalling) context_.phone->calls().CancelSetup();
  if (stage_ == Stage::kSending) context_.phone->files().CancelSend();
  if (stage_ == Stage::kReceiving) context_.phone->files().CancelReceive();
  if (callId_ != 0) context_.phone->ReleaseCall(callId_, 0, BEARER_FILE);
  // Clearing the id makes a repeat call, such as from Close and then the destructor, release
  // nothing.
  callId_ = 0;
}

void FileTransferWindow::OnReceive() {
  if (stage_ != Stage::kAsking) return;
  if (context_.answered) context_.answered();
  // The engine may report the call from inside the answer.
  stage_ = Stage::kReceiving;
  SetRole();
  // A nonzero answer result ends the window as failed.
  if (context_.phone->calls().AnswerSetup(true, 0) != 0) Finish(false, TableUtf8(STR_CALLSETUPFAILED));
}

void FileTransferWindow::OnHold(bool paused) {
  if (stage_ != Stage::kSending) return;
  context_.phone->files().SetPaused(paused);
  // Hold and Resume swap places, so only the action that makes sense now is offered.
  ShowWidget(window_.get(), FILETRANSFER_HOLD, !paused);
  ShowWidget(window_.get(), FILETRANSFER_RESUME, paused);
}

// Only folders are opened: a received file is the other party's, and
// opening it could run it.
void FileTransferWindow::OnOpenFolder(bool ofLastFile) {
  // With no file received yet, Open falls back to the receive folder itself.
  std::string folder = context_.receiveFolder;
  if (ofLastFile && !lastReceived_.empty()) {
    folder = std::filesystem::path(lastReceived_).parent_path().string();
  }
  // The receive folder is created, owner-only, before opening, so the open does not fail on a
  // missing folder.
  MakeDirs(context_.receiveFolder, 0700);
  OpenFolder(folder);
}

// ---------------------------------------------------------------------------
// Engine events

bool FileTransferWindow::OnEngineEvent(const EngineEvent& event) {
  // The event value carries the call id for every code handled here.
  const auto id = static_cast<uint32_t>(event.value);
  switch (event.code) {
    case EV_FILESTART:
      // These three codes are matched by role and stage, not by call id. EV_FILESTART brings the
      // sender's new call id.
      if (!sending_ || stage_ != Stage::kCalling) return false;
      OnCallUp(id);
      return true;
    case EV_FILEQUERY:
      // The receiver learns its call id from this query while receiving.
      if (sending_ || stage_ != Stage::kReceiving) return false;
      callId_ = id;
      return true;
    case EV_FILEQUEUEDONE:
      // The sender's queue is the engine's one queue: its end carries no call.
      if (!sending_ || stage_ != Stage::kSending) return false;
      OnQueueDone();
      return true;
    default:
      break;
  }
  // All other events must belong to this window's call; with no call id (0) every one is left for
  // other windows.
  if (callId_ == 0 || id != callId_) return false;
  switch (event.code) {
    case EV_FILEOFFERED:
      OnOffered();
      return true;
    case EV_FILEPROGRESS:
      OnProgress();
      return true;
    case EV_FILEBUSY:
    case EV_FILEREFUSED:
    case EV_FILETIMEOUT:
    case EV_FILEFAILED:
    case EV_FILEDONE:
      OnFileResult(event.code);
      return true;
    case EV_FILEENDED:
      OnCallEnded();
      return true;
    default:
      return false;
  }
}

// Runs once the outgoing file call is up: the paths are queued in list order, so results arrive in
// row order from 0.
void FileTransferWindow::OnCallUp(uint32_t callId) {
  callId_ = callId;
  stage_ = Stage::kSending;
  current_ = 0;
  for (const std::string& path : paths_) context_.phone->files().QueueFile(callId_, path);
  SetRole();
}

void FileTransferWindow::OnOffered() {
  FileTransfer& files = context_.phone->files();
  MakeDirs(context_.receiveFolder, 0700);
  // The engine places the name below the folder (it refused names that
  // would leave it); only that place is looked at here.
  if (files.SetReceiveFolder(context_.receiveFolder) != 0) return;
  // When the folder cannot be set, the offer gets no row and no answer here.
  const FileReceiveInfo info = files.receiveInfo();
  std::string shownName = info.offeredName;
  // Backslashes become slashes for the shown name only.
  std::replace(shownName.begin(), shownName.end(), '\\', '/');
  current_ = AddRow(shownName, TableUtf8(STR_WAITING));
  offeredSize_ = info.expectedSize;
  std::error_code error;
  // A new target is accepted at once; an existing one (or one whose existence cannot be checked)
  // is asked about first.
  if (!std::filesystem::exists(info.targetPath, error)) {
    AcceptOffer();
    return;
  }
  // The row is captured by value, so the answer marks this offer's row even if current_ moves
  // meanwhile.
  const int row = current_;
  question_ = NoticeBox::Open(TableUtf8(STR_ACCEPTFILE, shownName), NoticeButtons::kYesNo, [this, row](int answer) {
    if (answer == kNoticeAccepted) {
      AcceptOffer();
      return;
    }
    context_.phone->files().AnswerFileOffer(false);
    SetFileState(row, TableUtf8(STR_NOTACCEPTED));
  });
}

void FileTransferWindow::AcceptOffer() {
  // A failed accept marks the row failed and starts no clock.
  if (context_.phone->files().AnswerFileOffer(true) != 0) {
    SetFileState(current_, TableUtf8(STR_FAILED));
    return;
  }
  SetFileState(current_, TableUtf8(STR_RECEIVING));
  // The per-file clock starts at acceptance, so the rate covers only this file.
  fileClock_.start();
  clockBytes_ = 0;
}

void FileTransferWindow::OnProgress() {
  if (sending_) {
    const FileSendInfo info = context_.phone->files().sendInfo();
    // The sender moved on to a later file: follow it.
    for (int i = current_; i < static_cast<int>(paths_.size()); ++i) {
      if (SplitQueuedPath(paths_[i]).name == info.name) {
        if (i != current_ || !fileClock_.isValid()) {
          current_ = i;
          fileClock_.start();
          clockBytes_ = 0;
        }
        break;
      }
    }
    // A nonzero resume offset means the receiver already held part of the file.
    const bool resumed = info.resumeOffset > 0;
    SetFileState(current_, TableUtf8(STR_SENDING) + (resumed ? " (resumed)" : ""));
    // bytesSent counts from the resume point, so the offset is added to show the file position.
    ShowProgress(info.resumeOffset + info.bytesSent, info.fileLength, info.resumeOffset, info.name, resumed);
    return;
  }
  const FileReceiveInfo info = context_.phone->files().receiveInfo();
  // No progress is shown while the engine has no reception under way.
  if (info.stage == RECEIVE_IDLE) return;
  const bool resumed = info.startOffset > 0;
  // The receiving row gets its resumed mark only; the plain receiving text was set on acceptance.
  if (resumed) SetFileState(current_, TableUtf8(STR_RECEIVING) + " (resumed)");
  std::string name = info.offeredName;
  std::replace(name.begin(), name.end(), '\\', '/');
  ShowProgress(info.bytesReceived, info.expectedSize, info.startOffset, name, resumed);
}

void FileTransferWindow::ShowProgress(uint64_t done, uint64_t total, uint64_t startedAt, const std::string& name,
                                      bool resumed) {
  // Starts the clock if no accept or file change has started it yet.
  if (!fileClock_.isValid()) {
    fileClock_.start();
    clockBytes_ = 0;
  }
  std::string current = name;
  if (resumed) current += "  (resumed at " + ByteCount(startedAt) + " bytes)";
  ShowText(FILETRANSFER_CURRENTFILE, current);
  ShowText(FILETRANSFER_PARTIALPROGRESS, ByteCount(done) + " of " + ByteCount(total) + " bytes");
  // The rate counts only bytes moved in this session. Resumed at 1000 with done at 5096 after 2000
  // ms, it counts 4096 bytes, which is 2048 per second and shows as 2 KB/s.
  const uint64_t newBytes = done > startedAt ? done - startedAt : 0;
  ShowText(FILETRANSFER_SPEED, RateText(newBytes, fileClock_.elapsed()));
  SetWidgetLevel(window_.get(), FILETRANSFER_PARTIALPROGRESSBAR, Level(done, total));
  // Whole progress adds this file's position to the finished files' bytes.
  const uint64_t all = totalDone_ + done;
  ShowText(FILETRANSFER_TOTALPROGRESS, ByteCount(all) + " of " + ByteCount(totalBytes_) + " bytes");
  SetWidgetLevel(window_.get(), FILETRANSFER_TOTALPROGRESSBAR, Level(all, totalBytes_));
}

// A file went through whole: its bar and the count stand at its end.
void FileTransferWindow::ShowDone(uint64_t size) {
  // Both figures show the full size, so a file that ended between progress events still reads
  // complete.
  ShowText(FILETRANSFER_PARTIALPROGRESS, ByteCount(size) + " of " + ByteCount(size) + " bytes");
  SetWidgetLevel(window_.get(), FILETRANSFER_PARTIALPROGRESSBAR, kBarFull);
  ShowText(FILETRANSFER_TOTALPROGRESS, ByteCount(totalDone_) + " of " + ByteCount(totalBytes_) + " bytes");
  SetWidgetLevel(window_.get(), FILETRANSFER_TOTALPROGRESSBAR, Level(totalDone_, totalBytes_));
}

void FileTransferWindow::OnFileResult(int code) {
  std::string state;
  // Unknown codes change nothing.
  switch (code) {
    case EV_FILEDONE:
      state = TableUtf8(STR_SUCCESS);
      break;
    case EV_FILEFAILED:
      state = TableUtf8(STR_FAILED);
      break;
    case EV_FILEREFUSED:
      state = TableUtf8(STR_NOTACCEPTED);
      break;
    case EV_FILEBUSY:
      state = TableUtf8(STR_RECEIVERBUSY);
      break;
    case EV_FILETIMEOUT:
      state = TableUtf8(STR_TIMEOUT);
      // A timeout also gets a notice, not just a row state.
      NoticeBox::Open(TableUtf8(STR_TIMEOUT), NoticeButtons::kOk, nullptr);
      break;
    default:
      return;
  }
  SetFileState(current_, state);
  // The clock is invalidated so the next file restarts it.
  fileClock_.invalidate();
  if (sending_) {
    // A sent file counts by its size on disk; failed or refused files add nothing.
    if (code == EV_FILEDONE && current_ < static_cast<int>(paths_.size())) {
      const uint64_t size = FileSize(paths_[current_]);
      totalDone_ += size;
      ShowDone(size);
    }
    // Every result, whatever its outcome, moves the sender to the next queued file.
    ++current_;
    return;
  }
  if (code == EV_FILEDONE) {
    const FileReceiveInfo info = context_.phone->files().receiveInfo();
    // The reception is over: its size is what the offer said.
    totalDone_ += offeredSize_;
    // On the receiving side only a success changes the counts; other results just mark the row.
    ShowDone(offeredSize_);
    // The stored path enables Open through the SetRole below.
    lastReceived_ = info.lastStoredPath;
    ++received_;
    SetWidgetLevel(window_.get(), FILETRANSFER_PARTIALPROGRESSBAR, kBarFull);
    SetRole();
    // Finishes when the announced count is reached; for example, with 3 announced, the third
    // success completes.
    if (received_ >= static_cast<int>(announcedFiles_)) Finish(true, "Transfer complete");
  }
}

// Every queued file had its turn: the call has done its work.
void FileTransferWindow::OnQueueDone() {
  if (!sending_) return;
  // The id is cleared before release, so a later EV_FILEENDED no longer matches this window.
  const uint32_t id = callId_;
  callId_ = 0;
  // Complete only if results reached past the last path and every row reads the success text.
  bool all = current_ >= static_cast<int>(paths_.size());
  for (int i = 0; i < static_cast<int>(paths_.size()) && states_ != nullptr && i < states_->count(); ++i) {
    if (Utf8Text(states_->item(i)->text()) != TableUtf8(STR_SUCCESS)) all = false;
  }
  // The sender releases the call itself, since the queue's end closes its work.
  context_.phone->ReleaseCall(id, 0, BEARER_FILE);
  Finish(all, all ? "Transfer complete" : TableUtf8(STR_FAILED));
}

// Reached when the call ends before Finish has run. A sender is then always aborted; a receiver is
// complete if it got every announced file.
void FileTransferWindow::OnCallEnded() {
  callId_ = 0;
  if (stage_ == Stage::kDone || stage_ == Stage::kEnded) return;
  const bool complete = !sending_ && announcedFiles_ > 0 && received_ >= static_cast<int>(announcedFiles_);
  Finish(complete, complete ? "Transfer complete" : TableUtf8(STR_FTABORTED));
}

void FileTransferWindow::Finish(bool complete, const std::string& text) {
  // The stage is set first so the SetRole below shows the final controls.
  stage_ = complete ? Stage::kDone : Stage::kEnded;
  ShowText(FILETRANSFER_CURRENTFILE, text);
  ShowText(FILETRANSFER_SPEED, "");
  if (complete) {
    SetWidgetLevel(window_.get(), FILETRANSFER_TOTALPROGRESSBAR, kBarFull);
    if (context_.playSound) context_.playSound(kSoundFileTransferComplete);
  }
  SetRole();
  // Close here finds a non-running stage and closes without asking.
  if (complete && IsWidgetChecked(window_.get(), FILETRANSFER_CLOSEWHENCOMPLETE)) Close();
}

// Reads the shown rows back as UTF-8, in row order.
std::vector<std::string> FileTransferWindow::FileNames() const {
  std::vector<std::string> out;
  for (int i = 0; names_ != nullptr && i < names_->count(); ++i) out.push_back(Utf8Text(names_->item(i)->text()));
  return out;
}

std::vector<std::string> FileTransferWindow::FileStates() const {
  std::vector<std::string> out;
  for (int i = 0; states_ != nullptr && i < states_->count(); ++i) out.push_back(Utf8Text(states_->item(i)->text()));
  return out;
}

std::string FileTransferWindow::WidgetText(int control) const {
  const auto& w = window_->Widgets();
  // Reads the skin window's widget table by control index; an index past its end gives empty text.
  return control < static_cast<int>(w.size()) ? w[control].text : std::string();
}

// An index past the widget table's end gives 0.
int FileTransferWindow::BarLevel(int control) const {
  const auto& w = window_->Widgets();
  return control < static_cast<int>(w.size()) ? w[control].value : 0;
}
