/*
 * Opens a video message file in a skinned dialog, refusing files that CheckVideoMessage rates as
 * 0, and deletes this object when Qt destroys the dialog. A QTimer calls Tick every kTickMs while
 * the dialog lives; Tick shows elapsed time and progress during playback and resets the buttons
 * once playback has ended. OnCommand dispatches button ids through a table to handlers. OnPlay
 * hands each decoded frame to a VideoMessagePicture shared with the view and the player, and the
 * sliders set its brightness and contrast. SetShown keeps a copy of every text it sets, so
 * ShownText can read them back.
 */
#include "app/windows/video_player_window.h"

#include <QFileDialog>
#include <filesystem>
#include <system_error>

#include "app/windows/chat_window_controls.h"
#include "app/windows/event_texts.h"
#include "app/windows/notice_box.h"
#include "app/windows/video_message_window.h"
#include "app/windows/video_message_window_picture.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/scroller.h"
#include "skin/widget_names.h"
#include "video/avi_check.h"

VideoPlayerWindow* VideoPlayerWindow::Open(AudioOutput& output, const std::string& path, const std::string& sender,
                                           std::function<void(const std::string&)> reply) {
  // CheckVideoMessage gives the message's length in ms, and 0 for a file that is not a video
  // message, so even an empty recording is refused here.
  if (CheckVideoMessage(path) == 0) {
    NoticeBox::Open(TableUtf8(STR_NOTVIDEOMSG), NoticeButtons::kOk, nullptr);
    return nullptr;
  }
  auto* player = new VideoPlayerWindow(output, path, sender, std::move(reply));
  SkinWindow* window = CreateSkinnedDialog(nullptr, SECTION_VIDEOPLAYER, TableUtf8(STR_W_VIDEOMSG), player, 0,
                                           0);
  if (window == nullptr) {
    delete player;
    return nullptr;
  }
  player->window_ = window;
  // The dialog owns this object from here on: destroying the window deletes the player, so callers
  // must not keep the returned pointer past the window's close.
  QObject::connect(window, &QObject::destroyed, [player] { delete player; });
  return player;
}

VideoPlayerWindow::VideoPlayerWindow(AudioOutput& output, const std::string& path, const std::string& sender,
                                     std::function<void(const std::string&)> reply)
    : player_(output), path_(path), sender_(sender), reply_(std::move(reply)) {
  // Tick fires every 100 ms, which is how often elapsed time and progress refresh.
  tick_.setInterval(kTickMs);
  QObject::connect(&tick_, &QTimer::timeout, [this] { Tick(); });
}

VideoPlayerWindow::~VideoPlayerWindow() {
  // The timer stops first so that no Tick runs while the player is being stopped and destroyed.
  tick_.stop();
  player_.Stop();
}

int VideoPlayerWindow::OnInitDialog(SkinWindow& window, std::intptr_t) {
  window_ = &window;
  new VideoPictureView(window_, VIDEOPLAYER_VIDEORECT, picture_);
  // The sender's name or number is shown as plain text.
  SetShown(VIDEOPLAYER_NUMBER, sender_);
  // A 1 s message shows as "0:01"; during playback Tick replaces this with the time heard so far.
  SetShown(VIDEOPLAYER_TIMELENGTH, DurationText(CheckVideoMessage(path_)));
  SetShown(VIDEOPLAYER_FILESIZE, SizeText(FileBytes(path_)));
  // Reply appears only when both a sender and a callback exist, the same test OnReply makes before
  // calling.
  ShowWidget(window_, VIDEOPLAYER_REPLY, !sender_.empty() && reply_ != nullptr);
  CenterPictureSliders(window_, VIDEOPLAYER_BRIGHTNESS, VIDEOPLAYER_CONTRAST);
  ShowButtons();
  tick_.start();
  return 1;
}

std::string VideoPlayerWindow::ShownText(int control) const {
  const auto found = shown_.find(control);
  return found == shown_.end() ? std::string() : found->second;
}

void VideoPlayerWindow::SetShown(int control, const std::string& text) {
  // shown_ mirrors every text set here, so ShownText answers without reading the widget.
  shown_[control] = text;
  SetWidgetText(window_, control, text.c_str());
}

void VideoPlayerWindow::ShowButtons() {
  const bool playing = player_.playing();
  const bool paused = player_.paused();
  ShowWidget(window_, VIDEOPLAYER_PLAYMSG, !playing);
  ShowWidget(window_, VIDEOPLAYER_STOPMSG, playing);
  ShowWidget(window_, VIDEOPLAYER_HOLD, playing && !paused);
  ShowWidget(window_, VIDEOPLAYER_RESUME, playing && paused);
  // This status text is non-empty exactly while playing at the last call; Tick relies on that to
  // notice the end.
  SetShown(VIDEOPLAYER_VIDEOMSG, playing ? (paused ? "Paused" : "Playing") : "");
}

void VideoPlayerWindow::Tick() {
  if (player_.playing()) {
    SetShown(VIDEOPLAYER_TIMELENGTH, DurationText(player_.heardMs()));
    // Progress can be negative and is clamped to 0 before it reaches the bar.
    SetWidgetLevel(window_, VIDEOPLAYER_PROGRESS, std::max(player_.Progress(), 0));
  } else if (!ShownText(VIDEOPLAYER_VIDEOMSG).empty()) {
    // After this the status text is empty, so the reset runs once per playback, not on every tick.
    ShowButtons();  // the message came to its end
  }
}

int VideoPlayerWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  struct Command {
    int id;
    void (VideoPlayerWindow::*handler)();
  };
  // CLOSE, CLOSEBTN and OK all close; any id not listed returns 0 and is left to the skin.
  static const Command kCommands[] = {
      {VIDEOPLAYER_PLAYMSG, &VideoPlayerWindow::OnPlay},   {VIDEOPLAYER_STOPMSG, &VideoPlayerWindow::OnStopPlaying},
      {VIDEOPLAYER_HOLD, &VideoPlayerWindow::OnPause},     {VIDEOPLAYER_RESUME, &VideoPlayerWindow::OnResume},
      {VIDEOPLAYER_SAVE, &VideoPlayerWindow::OnSave},      {VIDEOPLAYER_OPEN, &VideoPlayerWindow::OnOpen},
      {VIDEOPLAYER_REPLY, &VideoPlayerWindow::OnReply},    {VIDEOPLAYER_CLOSEBTN, &VideoPlayerWindow::OnCloseButton},
      {VIDEOPLAYER_CLOSE, &VideoPlayerWindow::OnCloseButton}, {VIDEOPLAYER_OK, &VideoPlayerWindow::OnCloseButton},
      {VIDEOPLAYER_MINIMIZE, &VideoPlayerWindow::OnMinimize},
  };
  for (const Command& c : kCommands) {
    if (c.id == id) {
      (this->*c.handler)();
      return 1;
    }
  }
  return 0;
}

void VideoPlayerWindow::OnPlay() {
  if (player_.playing()) return;
  // Clearing first keeps the previous message's last frame from showing before the first new one.
  picture_->Clear();
  // The lambda holds its own shared_ptr, so the picture outlives this window for as long as the
  // player still calls show.
  std::shared_ptr<VideoMessagePicture> picture = picture_;
  const auto show = [picture](const std::vector<uint8_t>& frame, bool, uint32_t) {
    picture->ShowFrame(frame.data(), frame.size());
  };
  if (player_.Play(path_, show) != 0) {
    NoticeBox::Open(TableUtf8(STR_NOTVIDEOMSG), NoticeButtons::kOk, nullptr);
    return;
  }
  ShowButtons();
}

// The sliders run from 0 at the top to 10000; the picture takes 0 to 1000,
// the most at the top.
int VideoPlayerWindow::OnScroll(SkinWindow&, int, int position, QWidget* scroller) {
  // Position 0 gives 1000, 5000 gives 500 and 10000 gives 0; integer division drops the remainder.
  if (scroller == window_->Child(VIDEOPLAYER_BRIGHTNESS)) brightness_ = 1000 - position / 10;
  if (scroller == window_->Child(VIDEOPLAYER_CONTRAST)) contrast_ = 1000 - position / 10;
  picture_->SetAdjust(brightness_, contrast_);
  return 1;
}

void VideoPlayerWindow::OnStopPlaying() {
  player_.Stop();
  SetWidgetLevel(window_, VIDEOPLAYER_PROGRESS, 0);
  ShowButtons();
}

void VideoPlayerWindow::OnPause() {
  player_.Pause(1);
  ShowButtons();
}

void VideoPlayerWindow::OnResume() {
  player_.Pause(0);
  ShowButtons();
}

void VideoPlayerWindow::OnSave() {
  QString target = QFileDialog::getSaveFileName(window_, QtText(TableUtf8(STR_SAVEVIDEOMSG)), QString(),
                                                "AVI files (*.avi)");
  if (target.isEmpty()) return;
  // "msg" becomes "msg.avi"; "MSG.AVI" stays as it is.
  if (!target.endsWith(".avi", Qt::CaseInsensitive)) target += ".avi";
  std::error_code error;
  // An existing target is overwritten; any failure lands in error and nothing is shown.
  std::filesystem::copy_file(path_, Utf8Text(target), std::filesystem::copy_options::overwrite_existing, error);
}

void VideoPlayerWindow::OnOpen() {
  const QString chosen = QFileDialog::getOpenFileName(window_, QtText(TableUtf8(STR_OPENVIDEOMSG)), QString(),
                                                      "AVI files (*.avi)");
  if (chosen.isEmpty()) return;
  const std::string path = Utf8Text(chosen);
  if (CheckVideoMessage(path) == 0) {
    NoticeBox::Open(TableUtf8(STR_NOTVIDEOMSG), NoticeButtons::kOk, nullptr);
    return;
  }
  // Playback of the old file stops before the path changes; clearing the sender hides Reply for
  // the opened file.
  player_.Stop();
  path_ = path;
  sender_.clear();
  SetShown(VIDEOPLAYER_NUMBER, "");
  SetShown(VIDEOPLAYER_TIMELENGTH, DurationText(CheckVideoMessage(path_)));
  SetShown(VIDEOPLAYER_FILESIZE, SizeText(FileBytes(path_)));
  ShowWidget(window_, VIDEOPLAYER_REPLY, false);
  ShowButtons();
}

void VideoPlayerWindow::OnReply() {
  if (reply_ && !sender_.empty()) reply_(sender_);
}

void VideoPlayerWindow::OnMinimize() { window_->showMinimized(); }

void VideoPlayerWindow::OnCloseButton() {
  // Timer and player stop before the dialog ends, so no Tick or frame arrives during teardown.
  tick_.stop();
  player_.Stop();
  EndSkinnedDialog(window_, 0);
}

int VideoPlayerWindow::OnClose(SkinWindow&) {
  tick_.stop();
  player_.Stop();
  return 0;
}
