#pragma once
// The log viewer (skin section LOGVIEW): the days of the call log on the
// left, the selected day's entries on the right through the type,
// direction and answer filters, with their icons; entries are flagged,
// marked seen, deleted, called back, added to the address book and opened
// (the message, recording or cause behind them). Opened from the main
// window's log button; it exists at most once.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/log_view.h"
#include "skin/toolkit/skin_window.h"

class tPhone;
class MainWindow;
class Settings;
class CallLog;
class ContactWindows;
class LogViewWindows;

class LogViewWindow final : private SkinProcedure {
 public:
  explicit LogViewWindow(LogViewWindows& owner);
  ~LogViewWindow();

  SkinWindow& window() { return *window_; }
  // Rereads the days and the selected day's entries.
  void Reload();

  const std::vector<LogDay>& days() const { return days_; }
  int selectedDay() const { return day_; }
  void SelectDay(int index);
  const std::vector<LogRow>& rows() const { return rows_; }
  int selectedRow() const;
  void SelectRow(int row);
  // What a row shows in its name and number columns.
  std::string NameText(const LogRow& row) const;
  std::string NumberText(const LogRow& row) const;

  // The gestures on a row.
  void ToggleFlag(int row);
  void MarkSeen(int row);
  void Open(int row);

 private:
  int OnCommand(SkinWindow&, int id, int code, QWidget*) override;
  int OnDrawItem(SkinWindow&, int controlId, int item, QPainter& painter, const QRect& rect) override;
  int OnChildRightButton(SkinWindow&, int childId, QPoint clientPos, bool released) override;
  int OnClose(SkinWindow&) override;

  void FillDays();
  void FillEvents();
  void OnFilter(int id);
  void ShowFilterButtons();
  void MarkDaySeen();
  void Close();
  void OnCall();
  void OnAdd();
  void OnClearEntry();
  void OnClearLog();
  void OnNewOnTop();
  void OnEventClicked(int row, int x);
  void OnEventDoubleClicked(int row, int x);
  int ColumnAt(int x) const;
  void DrawIcon(QPainter& p, int control, const QRect& cell) const;

  LogViewWindows& owner_;
  std::unique_ptr<SkinWindow> window_;
  std::vector<LogDay> days_;
  int day_ = -1;
  std::vector<LogRow> rows_;
};

class LogViewWindows final : public QObject {
 public:
  LogViewWindows(MainWindow& main, tPhone& phone, Settings& settings, CallLog& log, ContactWindows* contacts);
  ~LogViewWindows() override;

  LogViewWindow* Open();
  LogViewWindow* window() const { return window_.get(); }
  void Close();

  MainWindow& main() { return main_; }
  CallLog& log() { return log_; }
  Settings& settings() { return settings_; }
  ContactWindows* contacts() { return contacts_; }
  bool newOnTop() const;
  void SetNewOnTop(bool on);
  // Opens the voice player on an answering machine's recording; unset:
  // recordings are not opened.
  void SetRecordingOpener(std::function<void(QWidget* parent, const std::string& path)> open) {
    openRecording_ = std::move(open);
  }
  void OpenRecording(QWidget* parent, const std::string& path) {
    if (openRecording_) openRecording_(parent, path);
  }
  // Opens the video message behind an entry; false when its file is gone.
  std::function<bool(const LogLine& line)> openVideoMessage;
  // Shows a message in a skinned box; tests see the last one.
  void Tell(const std::string& text);
  const std::string& lastMessage() const { return lastMessage_; }

 private:
  MainWindow& main_;
  tPhone& phone_;
  Settings& settings_;
  CallLog& log_;
  ContactWindows* contacts_;
  std::unique_ptr<LogViewWindow> window_;
  std::string lastMessage_;
  std::function<void(QWidget*, const std::string&)> openRecording_;
};

// Installs the log viewer on the main window's log button; the object lives
// as long as the main window's widget. `contacts` may be null.
LogViewWindows* InstallLogViewWindow(MainWindow& main, tPhone& phone, Settings& settings, ContactWindows* contacts);
