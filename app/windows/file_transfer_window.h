#pragma once
// The file transfer window, in its two roles. Sending: the user lists
// files, names the receiver and starts; the window sets up the file call,
// queues the files once it is up, and shows each file's fate with bytes,
// rate and a resumed start. Receiving: the window asks whether to take the
// announced files, places each offered file in the receive folder (asking
// before it overwrites one), and shows the progress. Either side can stop
// the transfer; the other side sees it end. A received file is never
// opened by the window: it only opens the folder that holds it.

#include <QElapsedTimer>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_sink.h"
#include "skin/toolkit/skin_window.h"

class tPhone;
class QLineEdit;
class QListWidget;
class NoticeBox;
class FileTransferWindow;

struct FileWindowContext {
  tPhone* phone = nullptr;
  std::string receiveFolder;
  std::function<void(int soundId)> playSound;
  // The offer was answered (either way): its ring stops.
  std::function<void()> answered;
  std::function<void(FileTransferWindow*)> closed;
};

inline constexpr int kSoundFileTransferComplete = 32;

class FileTransferWindow final : private SkinProcedure {
 public:
  enum class Stage {
    kPicking,    // sending: files and number being chosen
    kCalling,    // sending: the file call is being set up
    kSending,
    kAsking,     // receiving: the user decides on the announced files
    kReceiving,
    kDone,       // every file went through
    kEnded,      // stopped, refused or failed before the end
  };

  static std::unique_ptr<FileTransferWindow> ForSending(const FileWindowContext& context, const std::string& number,
                                                        const std::vector<std::string>& paths);
  static std::unique_ptr<FileTransferWindow> ForReceiving(const FileWindowContext& context, const std::string& caller,
                                                          uint32_t files, uint32_t bytes);
  ~FileTransferWindow();
  FileTransferWindow(const FileTransferWindow&) = delete;
  FileTransferWindow& operator=(const FileTransferWindow&) = delete;

  SkinWindow& window() { return *window_; }
  // Adds files to a send window that has not started; false otherwise.
  bool AddFiles(const std::vector<std::string>& paths);
  // File events of the window's call; true when taken.
  bool OnEngineEvent(const EngineEvent& event);
  bool WaitingForAnswer() const { return stage_ == Stage::kAsking; }
  // Stops what runs (after asking, when asked to) and closes.
  void Close();

  // Opening a folder goes through here (tests watch it).
  static void SetFolderOpenerForTests(std::function<void(const std::string& folder)> opener);

  // --- what the window shows (tests look at it) ------------------------------
  Stage stage() const { return stage_; }
  uint32_t callId() const { return callId_; }
  std::vector<std::string> FileNames() const;
  std::vector<std::string> FileStates() const;
  std::string WidgetText(int control) const;
  int BarLevel(int control) const;
  std::string lastReceivedPath() const { return lastReceived_; }
  QLineEdit* numberField() const { return number_; }

 private:
  FileTransferWindow(const FileWindowContext& context, bool sending);
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnClose(SkinWindow&) override;

  // Commands, by control.
  void OnSend();
  void OnBrowse();
  void OnRemove();
  void OnCancel();
  void OnReceive();
  void OnHold(bool paused);
  void OnOpenFolder(bool ofLastFile);

  // Engine events.
  void OnCallUp(uint32_t callId);
  void OnOffered();
  void OnProgress();
  void OnFileResult(int code);
  void OnQueueDone();
  void OnCallEnded();

  void AcceptOffer();
  void SetRole();
  void SetFileState(int index, const std::string& state);
  int AddRow(const std::string& name, const std::string& state);
  void ShowProgress(uint64_t done, uint64_t total, uint64_t startedAt, const std::string& name, bool resumed);
  void ShowText(int control, const std::string& text);
  void ShowDone(uint64_t size);
  void Finish(bool complete, const std::string& text);
  void StopTransfer();

  FileWindowContext context_;
  bool sending_;
  std::unique_ptr<SkinWindow> window_;
  QLineEdit* number_ = nullptr;
  QListWidget* names_ = nullptr;
  QListWidget* states_ = nullptr;
  Stage stage_ = Stage::kPicking;
  uint32_t callId_ = 0;
  std::vector<std::string> paths_;    // sending: the files, as queued
  std::string browseFolder_;          // where the file browser opens next
  int current_ = 0;                    // the file the next result belongs to
  uint32_t announcedFiles_ = 0;        // receiving: what the caller announced
  uint32_t announcedBytes_ = 0;
  int received_ = 0;
  uint64_t offeredSize_ = 0;           // receiving: the size of the file offered last
  uint64_t totalDone_ = 0;             // bytes of finished files
  uint64_t totalBytes_ = 0;
  QElapsedTimer fileClock_;
  uint64_t clockBytes_ = 0;
  std::string lastReceived_;
  QPointer<NoticeBox> question_;
};
