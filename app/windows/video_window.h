#pragma once
// The video window of a call: the peer's picture scaled to the window, the
// own camera's picture in a quarter of it (picture-in-picture, the quarter
// chosen with a click on the picture), brightness and contrast sliders,
// hold and take back, and a snapshot of the peer's picture. It opens from
// the main window's video key (with the typed number it calls at once, else
// it waits for a number and Send) and by itself when a video call connects;
// it closes when the call's video ends, and closing it ends the call.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "skin/toolkit/skin_window.h"
#include "video/call_picture.h"

class CallPictureView;
class MainWindow;
class Settings;
class VideoWindows;
class tPhone;
struct EngineEvent;

class VideoWindow final : private SkinProcedure {
 public:
  static constexpr int kTickMs = 500;  // the status lines

  VideoWindow(VideoWindows& owner, tPhone& phone, const std::string& number);
  ~VideoWindow();
  VideoWindow(const VideoWindow&) = delete;
  VideoWindow& operator=(const VideoWindow&) = delete;

  SkinWindow& window() { return *window_; }
  CallPictureView& picture() { return *picture_; }
  uint32_t callId() const { return callId_; }
  bool calling() const { return calling_; }
  // The call this window shows from now on.
  void TakeCall(uint32_t callId);
  // The call's video ended: the window goes (the call is not touched).
  void CallEnded();
  // Ends the call and closes the window.
  void Close();
  // Dials the number of the number field as a video call.
  void OnSend();
  // The outgoing set-up ended without a call.
  void SetupFailed();
  int brightness() const { return brightness_; }
  int contrast() const { return contrast_; }
  const std::string& lastSnapshot() const { return lastSnapshot_; }
  std::string ShownText(int control) const;
  void Tick();

 private:
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnScroll(SkinWindow&, int code, int position, QWidget* scroller) override;
  int OnClose(SkinWindow&) override;

  void OnPip();
  void OnHold();
  void OnResume();
  void OnSnapshot();
  void OnMinimize();
  void OnRestore();
  void OnAlwaysOnTop();
  void OnQuarterClicked(PipQuarter quarter);
  void ShowState();
  void SetShown(int control, const std::string& text);
  std::string PeerName() const;

  VideoWindows& owner_;
  tPhone& phone_;
  std::unique_ptr<SkinWindow> window_;
  CallPictureView* picture_ = nullptr;
  QTimer tick_;
  uint32_t callId_ = 0;
  bool calling_ = false;  // an outgoing set-up of this window runs
  bool closing_ = false;
  int brightness_ = 500;
  int contrast_ = 500;
  std::string lastSnapshot_;
  std::map<int, std::string> shown_;
};

// The video windows of the program: one per video call, and the one the
// video key opened before its call exists. They go with the main window.
class VideoWindows final : public QObject {
 public:
  VideoWindows(MainWindow& main, tPhone& phone, Settings& settings);
  ~VideoWindows() override;
  // The program's video windows (the last installed); null before.
  static VideoWindows* Installed();

  // The video key: a window for `number` (calling at once when it is not
  // empty); the waiting window is reused.
  VideoWindow* Open(const std::string& number);
  VideoWindow* ForCall(uint32_t callId) const;
  const std::vector<std::unique_ptr<VideoWindow>>& windows() const { return windows_; }

  // What every video window shares: the quarter of the own picture, the
  // picture's brightness and contrast (stored when they change), and where
  // snapshots go.
  PipQuarter pipQuarter() const { return quarter_; }
  void SetPipQuarter(PipQuarter quarter);
  bool pipWanted() const { return pipWanted_; }
  void SetPipWanted(bool wanted) { pipWanted_ = wanted; }
  void StorePicture(int brightness, int contrast);
  const std::string& snapshotFolder() const { return snapshotFolder_; }
  void SetSnapshotFolder(const std::string& folder) { snapshotFolder_ = folder; }
  // The camera calls use now (chosen in the preferences).
  void ChooseCamera();
  // A window goes (after its handler returned).
  void Forget(VideoWindow* window);

 private:
  bool OnEngineEvent(const EngineEvent& event, intptr_t* answer);
  VideoWindow* ShowCall(uint32_t callId);
  VideoWindow* Waiting() const;

  MainWindow& main_;
  tPhone& phone_;
  Settings& settings_;
  std::vector<std::unique_ptr<VideoWindow>> windows_;
  std::vector<std::unique_ptr<VideoWindow>> going_;  // closed, deleted from the loop
  PipQuarter quarter_ = PipQuarter::kTopLeft;
  bool pipWanted_ = true;
  std::string snapshotFolder_;
  int listener_ = -1;
};

// Registers the video key and the video events with the main window.
VideoWindows* InstallVideoWindows(MainWindow& main, tPhone& phone, Settings& settings);
