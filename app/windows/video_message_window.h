#pragma once
// The video message window: records a message of the own camera and
// microphone into the sent-messages folder, plays it back, saves it
// elsewhere, opens another one and sends it to a number through the file
// transfer of a video-message call. Recording and playing exclude each
// other, and no recording starts while a call is in progress.

#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "audio/audio_capture.h"
#include "skin/toolkit/skin_window.h"
#include "video/video_message_camera.h"
#include "video/video_message_picture.h"
#include "video/video_message_player.h"
#include "video/video_message_recorder.h"

class MainWindow;
class Settings;
class tPhone;
struct EngineEvent;

struct VideoMessageOptions {
  std::string sentFolder;     // where recordings are made
  std::string captureDevice;  // the microphone; empty: the first input
  std::string camera;         // the camera's name; empty: the first one listed
  std::string number;         // whom to send to, when known (a reply)
  // Files a message that was sent, and logs it (the call's peer number and
  // name); empty: nothing is kept.
  std::function<void(const std::string& path, const std::string& number, const std::string& name)> sent;
};

class VideoMessageWindow final : private SkinProcedure {
 public:
  static constexpr int kTickMs = 100;
  static constexpr int kCaptureRate = 32000;
  static constexpr int kCaptureBlock = 320;  // 10 ms

  // Opens the window, or raises the one that is open; refused (null) while
  // a call is in progress.
  static VideoMessageWindow* Open(MainWindow& main, tPhone& phone, const VideoMessageOptions& options);
  static VideoMessageWindow* Current();

  SkinWindow& window() { return *window_; }
  const std::string& path() const { return path_; }
  bool recording() const { return recorder_.recording(); }
  bool playing() const { return player_.playing(); }
  // What a text control shows now (tests read them).
  std::string ShownText(int control) const;
  // The 100 ms tick: time, size and progress.
  void Tick();
  // A video message file chosen by the user: refused unless it is one.
  bool UseFile(const std::string& path);
  VideoMessageRecorder& recorder() { return recorder_; }
  const VideoMessageCamera& camera() const { return camera_; }
  // What the video rectangle shows: the camera while recording, the
  // message while playing.
  const VideoMessagePicture& picture() const { return *picture_; }

  ~VideoMessageWindow();

 private:
  VideoMessageWindow(MainWindow& main, tPhone& phone, const VideoMessageOptions& options);

  int OnInitDialog(SkinWindow&, std::intptr_t) override;
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnScroll(SkinWindow&, int code, int position, QWidget* scroller) override;
  int OnClose(SkinWindow&) override;
  bool OnEngineEvent(const EngineEvent& event);

  void OnRecord();
  void StartRecording();
  void OnStopRecording();
  void OnPlay();
  void OnStopPlaying();
  void OnPause();
  void OnResume();
  void OnSave();
  void OnOpen();
  void OnSend();
  void OnCloseButton();
  void OnMinimize();
  void Finish();
  bool StartCamera();
  void PullAudio();
  void EndSending(bool sent);
  void ShowButtons();
  void SetShown(int control, const std::string& text);
  // False, with the user told why, while a recording runs.
  bool NotWhileRecording();

  MainWindow& main_;
  tPhone& phone_;
  VideoMessageOptions options_;
  SkinWindow* window_ = nullptr;
  std::string path_;
  VideoMessageRecorder recorder_;
  VideoMessagePlayer player_;
  AudioCapture capture_;
  VideoMessageCamera camera_;
  // Shared with the camera's and the player's threads, which may still
  // hold it for a moment after the window is gone.
  std::shared_ptr<VideoMessagePicture> picture_ = std::make_shared<VideoMessagePicture>();
  QTimer tick_;
  QTimer audioPull_;
  int listener_ = -1;
  uint32_t sendCallId_ = 0;
  bool sending_ = false;
  std::string peerNumber_, peerName_;  // of the call the message goes through
  int brightness_ = 500;
  int contrast_ = 500;
  std::map<int, std::string> shown_;
};

// The texts both video message windows show: "%d:%02d" and "%d kB"; the
// size of a file, 0 when it is missing.
std::string DurationText(int64_t ms);
std::string SizeText(uint64_t bytes);
uint64_t FileBytes(const std::string& path);
// Puts the brightness and contrast sliders in their middle.
void CenterPictureSliders(SkinWindow* window, int brightness, int contrast);

// The peer of a call: its number and name, empty when the call is gone.
struct CallParty {
  std::string number, name;
};
CallParty PartyOfCall(tPhone& phone, uint32_t callId);

// The camera recordings and calls use: the stored `VideoInDevice`, else the first
// camera listed (the test pattern when there is no other).
std::string ChosenCamera(Settings& settings);
