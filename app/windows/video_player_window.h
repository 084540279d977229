#pragma once
// The video message player: a received message (or any message file the
// user opens) played with pause, saved elsewhere, or answered with a
// message of one's own. One player is open at a time.

#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "skin/toolkit/skin_window.h"
#include "video/video_message_picture.h"
#include "video/video_message_player.h"

class AudioOutput;

class VideoPlayerWindow final : private SkinProcedure {
 public:
  static constexpr int kTickMs = 100;

  // Opens a player for a video message file from `sender` (empty when
  // unknown); null when the file is not a video message or a player is
  // open already. reply opens the
  // video message window for the sender.
  static VideoPlayerWindow* Open(AudioOutput& output, const std::string& path, const std::string& sender,
                                 std::function<void(const std::string& sender)> reply);

  SkinWindow& window() { return *window_; }
  bool playing() const { return player_.playing(); }
  const VideoMessagePicture& picture() const { return *picture_; }
  const std::string& path() const { return path_; }
  std::string ShownText(int control) const;
  void Tick();
  // Stops playing and closes the window.
  void Close() { OnCloseButton(); }

  ~VideoPlayerWindow();

 private:
  VideoPlayerWindow(AudioOutput& output, const std::string& path, const std::string& sender,
                    std::function<void(const std::string&)> reply);

  int OnInitDialog(SkinWindow&, std::intptr_t) override;
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnClose(SkinWindow&) override;
  int OnScroll(SkinWindow&, int code, int position, QWidget* scroller) override;

  void OnPlay();
  void OnStopPlaying();
  void OnPause();
  void OnResume();
  void OnSave();
  void OnOpen();
  void OnReply();
  void OnCloseButton();
  void OnMinimize();
  void ShowButtons();
  void SetShown(int control, const std::string& text);

  VideoMessagePlayer player_;
  // Shared with the player's thread.
  std::shared_ptr<VideoMessagePicture> picture_ = std::make_shared<VideoMessagePicture>();
  int brightness_ = kPictureNeutral;
  int contrast_ = kPictureNeutral;
  std::string path_;
  std::string sender_;
  std::function<void(const std::string&)> reply_;
  SkinWindow* window_ = nullptr;
  QTimer tick_;
  std::map<int, std::string> shown_;
};
