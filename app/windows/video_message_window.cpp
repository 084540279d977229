/*
 * Runs one recording window at a time. A guarded pointer to the dialog makes Current return null
 * once Qt destroys the window, and the window's destroyed signal deletes this object. A 100 ms
 * tick updates the time, size and progress texts. During a recording, a 10 ms timer drains the
 * microphone into the recorder while the camera's thread hands frames to the recorder and to the
 * shared picture. Button ids go through a table to their handlers. Sending starts a video-message
 * call, and engine events from the main window's listener queue the file on it and end it. Both
 * close paths run Finish, which stops everything and removes the current file if it is empty.
 */
#include "app/windows/video_message_window.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/chat_window_controls.h"
#include "app/windows/event_texts.h"
#include "app/windows/main_window.h"
#include "app/windows/notice_box.h"
#include "app/windows/video_message_window_picture.h"
#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/file_transfer.h"
#include "engine/phone.h"
#include "platform/paths.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/scroller.h"
#include "skin/widget_names.h"
#include "video/avi_check.h"
#include "video/camera.h"
#include "video/video_message_files.h"

namespace {

// Becomes null by itself when Qt destroys the window; g_open is read only while this is still set.
QPointer<SkinWindow> g_openWindow;
VideoMessageWindow* g_open = nullptr;

}  // namespace

// The error_code overload does not throw, so a missing or unreadable file reads as 0, which the
// callers take as "nothing recorded yet".
uint64_t FileBytes(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Minutes are not wrapped at an hour: 125000 ms gives 125000/60000 = 2 and 125000/1000 % 60 = 5,
// so the text is "2:05".
std::string DurationText(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60));
  return text;
}

// Rounds down, so 2560 bytes show as "2 kB" and 1023 bytes as "0 kB".
std::string SizeText(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%d kB", static_cast<int>(bytes / 1024));
  return text;
}

// 5000 is the middle of the 0 to 10000 slider range, which OnScroll maps to 1000 - 500 = 500, the
// same as the default brightness and contrast. A child that is not a SkinScroller is skipped.
void CenterPictureSliders(SkinWindow* window, int brightness, int contrast) {
  for (int id : {brightness, contrast}) {
    if (auto* slider = dynamic_cast<SkinScroller*>(AsSkinWindow(window->Child(id)))) slider->SetPosition(5000);
  }
}

// A stale g_open is never handed out, because the guarded window pointer is checked first.
VideoMessageWindow* VideoMessageWindow::Current() { return g_openWindow != nullptr ? g_open : nullptr; }

// A second call does not make a second window; it restores, raises and activates the open one.
VideoMessageWindow* VideoMessageWindow::Open(MainWindow& main, tPhone& phone, const VideoMessageOptions& options) {
  if (VideoMessageWindow* open = Current()) {
    open->window().showNormal();
    open->window().raise();
    open->window().activateWindow();
    return open;
  }
  // Any phone slot in use counts as a call in progress.
  if (phone.slotCount() > 0) {
    NoticeBox::Open(TableUtf8(STR_INCALL), NoticeButtons::kOk, nullptr);
    return nullptr;
  }
  // The object exists before the dialog because the dialog is created with it as its procedure; if
  // creation fails, the object is deleted here.
  auto* message = new VideoMessageWindow(main, phone, options);
  SkinWindow* window =
      CreateSkinnedDialog(nullptr, SECTION_VIDEOMSG, TableUtf8(STR_W_VIDEOMSG), message, 0, 0);
  if (window == nullptr) {
    delete message;
    return nullptr;
  }
  message->window_ = window;
  g_open = message;
  g_openWindow = window;
  // From here the window owns the object. The object is deleted when the window goes, and g_open
  // is cleared only if it still points at this one.
  QObject::connect(window, &QObject::destroyed, [message] {
    if (g_open == message) g_open = nullptr;
    delete message;
  });
  return message;
}

VideoMessageWindow::VideoMessageWindow(MainWindow& main, tPhone& phone, const VideoMessageOptions& options)
    : main_(main), phone_(phone), options_(options), player_(phone.videoMessageOutput()) {
  tick_.setInterval(kTickMs);
  QObject::connect(&tick_, &QTimer::timeout, [this] { Tick(); });
  // The microphone is polled one block at a time, as the media pump does.
  audioPull_.setInterval(10);
  QObject::connect(&audioPull_, &QTimer::timeout, [this] { PullAudio(); });
  // The listener id is kept so the destructor can remove it before the members it reaches are
  // destroyed.
  listener_ = main_.AddEventListener([this](const EngineEvent& event, intptr_t*) { return OnEngineEvent(event); });
}

// Removes the listener first and stops the timers, so no event, Tick or PullAudio runs on a
// half-destroyed object. The camera stops before the recorder that its frame callback writes into.
VideoMessageWindow::~VideoMessageWindow() {
  main_.RemoveEventListener(listener_);
  tick_.stop();
  audioPull_.stop();
  camera_.Stop();
  recorder_.Stop();
  capture_.Close();
  player_.Stop();
}

int VideoMessageWindow::OnInitDialog(SkinWindow& window, std::intptr_t) {
  // Set here as well as in Open, so the calls below can use window_ even when this runs before
  // Open stores it.
  window_ = &window;
  // The view gets window_ as its Qt parent, which deletes it, and it shares picture_ with the
  // camera and player callbacks.
  new VideoPictureView(window_, VIDEOMSG_VIDEORECT, picture_);
  if (!options_.number.empty()) SetWidgetText(window_, VIDEOMSG_NUMBER, options_.number.c_str());
  // Named after the time the window opened; reserved at once, so a second
  // window in the same second records into a file of its own.
  path_ = ReserveSentMessagePath(options_.sentFolder, LocalStampNow());
  // Goes through SetShown so shown_ holds the starting texts; Tick reads the status entry back.
  SetShown(VIDEOMSG_TIMELENGTH, DurationText(0));
  SetShown(VIDEOMSG_FILESIZE, SizeText(0));
  SetShown(VIDEOMSG_VIDEOMSG, "");
  CenterPictureSliders(window_, VIDEOMSG_BRIGHTNESS, VIDEOMSG_CONTRAST);
  ShowButtons();
  tick_.start();
  return 1;
}

// Reads the cached text, not the widget; a control never set gives "".
std::string VideoMessageWindow::ShownText(int control) const {
  const auto found = shown_.find(control);
  return found == shown_.end() ? std::string() : found->second;
}

// Keeps shown_ in step with what each control displays.
void VideoMessageWindow::SetShown(int control, const std::string& text) {
  shown_[control] = text;
  SetWidgetText(window_, control, text.c_str());
}

// Each button pair is shown one at a time. Hold and Resume are both hidden unless playing. The
// status text left empty here is what Tick uses to notice that playback has ended.
void VideoMessageWindow::ShowButtons() {
  const bool recording = recorder_.recording();
  const bool playing = player_.playing();
  ShowWidget(window_, VIDEOMSG_RECMSG, !recording);
  ShowWidget(window_, VIDEOMSG_RECSTOP, recording);
  ShowWidget(window_, VIDEOMSG_PLAYMSG, !playing);
  ShowWidget(window_, VIDEOMSG_STOPMSG, playing);
  const bool paused = playing && player_.paused();
  ShowWidget(window_, VIDEOMSG_HOLD, playing && !paused);
  ShowWidget(window_, VIDEOMSG_RESUME, playing && paused);
  SetShown(VIDEOMSG_VIDEOMSG, recording ? "Recording" : playing ? "Playing" : "");
}

// Recording takes precedence over playing; the two never run together.
void VideoMessageWindow::Tick() {
  if (recorder_.recording()) {
    SetShown(VIDEOMSG_TIMELENGTH, DurationText(recorder_.recordedMs()));
    SetShown(VIDEOMSG_FILESIZE, SizeText(recorder_.fileBytes()));
  } else if (player_.playing()) {
    SetShown(VIDEOMSG_TIMELENGTH, DurationText(player_.heardMs()));
    // A negative progress value is shown as 0.
    SetWidgetLevel(window_, VIDEOMSG_PROGRESS, std::max(player_.Progress(), 0));
  } else if (shown_[VIDEOMSG_VIDEOMSG] != "") {
    ShowButtons();  // the playback came to its end
  }
}

// Three ids all close the window. The return is 1 for an id in the table and 0 otherwise.
int VideoMessageWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  struct Command {
    int id;
    void (VideoMessageWindow::*handler)();
  };
  static const Command kCommands[] = {
      {VIDEOMSG_RECMSG, &VideoMessageWindow::OnRecord},    {VIDEOMSG_RECSTOP, &VideoMessageWindow::OnStopRecording},
      {VIDEOMSG_PLAYMSG, &VideoMessageWindow::OnPlay},     {VIDEOMSG_STOPMSG, &VideoMessageWindow::OnStopPlaying},
      {VIDEOMSG_HOLD, &VideoMessageWindow::OnPause},       {VIDEOMSG_RESUME, &VideoMessageWindow::OnResume},
      {VIDEOMSG_SAVE, &VideoMessageWindow::OnSave},        {VIDEOMSG_OPEN, &VideoMessageWindow::OnOpen},
      {VIDEOMSG_SEND, &VideoMessageWindow::OnSend},        {VIDEOMSG_CLOSEBTN, &VideoMessageWindow::OnCloseButton},
      {VIDEOMSG_CLOSE, &VideoMessageWindow::OnCloseButton}, {VIDEOMSG_OK, &VideoMessageWindow::OnCloseButton},
      {VIDEOMSG_MINIMIZE, &VideoMessageWindow::OnMinimize},
  };
  for (const Command& c : kCommands) {
    if (c.id == id) {
      (this->*c.handler)();
      return 1;
    }
  }
  return 0;
}

// The sliders run from 0 at the top to 10000; the picture takes 0 to 1000,
// the most at the top.
int VideoMessageWindow::OnScroll(SkinWindow&, int, int position, QWidget* scroller) {
  // Worked values: position 0 gives 1000, 5000 gives 500, 10000 gives 0.
  if (scroller == window_->Child(VIDEOMSG_BRIGHTNESS)) brightness_ = 1000 - position / 10;
  if (scroller == window_->Child(VIDEOMSG_CONTRAST)) contrast_ = 1000 - position / 10;
  // Both values are applied again on every scroll, even for a scroller that is neither slider.
  picture_->SetAdjust(brightness_, contrast_);
  return 1;
}

bool VideoMessageWindow::NotWhileRecording() {
  if (!recorder_.recording()) return true;
  NoticeBox::Open(TableUtf8(STR_INAVIREC), NoticeButtons::kOk, nullptr);
  return false;
}

void VideoMessageWindow::OnRecord() {
  // Ignored without a notice while playing or already recording.
  if (player_.playing() || recorder_.recording()) return;
  if (phone_.slotCount() > 0) {
    NoticeBox::Open(TableUtf8(STR_INCALL), NoticeButtons::kOk, nullptr);
    return;
  }
  // The reserved name is an empty file; only a real recording is asked about.
  if (FileBytes(path_) == 0) {
    StartRecording();
    return;
  }
  // The answer arrives later; the guarded pointer lets a reply given after the window closed do
  // nothing, since the object goes with the window.
  QPointer<SkinWindow> window = window_;
  NoticeBox::Open(TableUtf8(STR_DELETEGREETING), NoticeButtons::kYesNo, [this, window](int result) {
    if (window != nullptr && result == kNoticeAccepted) StartRecording();
  });
}

void VideoMessageWindow::StartRecording() {
  // Opens the microphone first, then the file, then the camera, and undoes the earlier steps when
  // a later one fails. A failed microphone open returns without a notice.
  if (!options_.captureDevice.empty()) capture_.SelectByName(options_.captureDevice);
  if (capture_.Open(kCaptureRate, kCaptureBlock, 200) != 0) return;
  // The codec is read from the phone's settings each time a recording starts.
  if (recorder_.Start(path_, phone_.settings.codec.load(), kCaptureRate) != 0) {
    capture_.Close();
    return;
  }
  // The camera starts after the file exists, so its first frame (a key
  // frame) is the file's first.
  if (!StartCamera()) {
    recorder_.Stop();
    capture_.Close();
    // The name stays held, empty, for the next try.
    std::error_code ignored;
    std::filesystem::resize_file(path_, 0, ignored);
    NoticeBox::Open(TableUtf8(STR_NOVIDEOIN), NoticeButtons::kOk, nullptr);
    return;
  }
  // Applies the slider settings to the new camera picture.
  picture_->SetAdjust(brightness_, contrast_);
  audioPull_.start();
  ShowButtons();
}

bool VideoMessageWindow::StartCamera() {
  // The callbacks hold their own copy of the shared picture, so a frame arriving after the window
  // is gone still has a picture to draw into. The recorder is reached through a raw pointer.
  picture_->Clear();
  std::shared_ptr<VideoMessagePicture> picture = picture_;
  VideoMessageRecorder* recorder = &recorder_;
  std::string error;
  // Success means Start returned 0; the error text is not used.
  return camera_.Start(
             options_.camera, nullptr,
             [recorder](const uint8_t* frame, size_t size, bool key) { recorder->AddVideoFrame(frame, size, key); },
             [picture](const VideoImage& image) { picture->ShowPicture(image); }, &error) == 0;
}

// Drains every block waiting on each call. Read gives bytes of 16-bit samples, so 640 bytes add
// 320 samples. Any value of 0 or below other than kCaptureSilent ends the loop.
void VideoMessageWindow::PullAudio() {
  int16_t block[kCaptureBlock];
  for (;;) {
    const int bytes = capture_.Read(block, kCaptureBlock);
    if (bytes == kCaptureSilent) {
      // A quiet block is still part of the message's time.
      std::fill(block, block + kCaptureBlock, 0);
      // A silent block adds kCaptureBlock zero samples, 10 ms at 32000 Hz.
      recorder_.AddAudio(block, kCaptureBlock);
      continue;
    }
    if (bytes <= 0) break;
    recorder_.AddAudio(block, bytes / 2);
  }
}

// Also reached from Finish, where it returns at once unless a recording runs.
void VideoMessageWindow::OnStopRecording() {
  if (!recorder_.recording()) return;
  // Stops the frames and the timer first, then drains the microphone once more, so the audio still
  // buffered reaches the file before the recorder closes it.
  camera_.Stop();
  audioPull_.stop();
  PullAudio();
  recorder_.Stop();
  capture_.Close();
  // The finished message's own length, not the last tick's.
  SetShown(VIDEOMSG_TIMELENGTH, DurationText(CheckVideoMessage(path_)));
  SetShown(VIDEOMSG_FILESIZE, SizeText(FileBytes(path_)));
  ShowButtons();
}

void VideoMessageWindow::OnPlay() {
  // Refused with a notice while recording; ignored without one while already playing.
  if (!NotWhileRecording() || player_.playing()) return;
  picture_->Clear();
  std::shared_ptr<VideoMessagePicture> picture = picture_;
  // Every frame is drawn; the key flag and the timestamp are not used.
  const auto show = [picture](const std::vector<uint8_t>& frame, bool, uint32_t) {
    picture->ShowFrame(frame.data(), frame.size());
  };
  if (player_.Play(path_, show) != 0) {
    NoticeBox::Open(TableUtf8(STR_NOTVIDEOMSG), NoticeButtons::kOk, nullptr);
    return;
  }
  ShowButtons();
}

void VideoMessageWindow::OnStopPlaying() {
  player_.Stop();
  // Tick updates the bar only while playing, so it is reset here.
  SetWidgetLevel(window_, VIDEOMSG_PROGRESS, 0);
  ShowButtons();
}

void VideoMessageWindow::OnPause() {
  // ShowButtons then swaps Hold for Resume; OnResume does the reverse.
  player_.Pause(1);
  ShowButtons();
}

void VideoMessageWindow::OnResume() {
  player_.Pause(0);
  ShowButtons();
}

void VideoMessageWindow::OnSave() {
  if (!NotWhileRecording()) return;
  QString target = QFileDialog::getSaveFileName(window_, QtText(TableUtf8(STR_SAVEVIDEOMSG)), QString(),
                                                "AVI files (*.avi)");
  if (target.isEmpty()) return;
  // The check ignores case: "msg" becomes "msg.avi", while "MSG.AVI" is kept as it is.
  if (!target.endsWith(".avi", Qt::CaseInsensitive)) target += ".avi";
  std::error_code error;
  // An existing target is overwritten.
  std::filesystem::copy_file(path_, Utf8Text(target), std::filesystem::copy_options::overwrite_existing, error);
}

void VideoMessageWindow::OnOpen() {
  if (!NotWhileRecording()) return;
  const QString chosen = QFileDialog::getOpenFileName(window_, QtText(TableUtf8(STR_OPENVIDEOMSG)), QString(),
                                                      "AVI files (*.avi)");
  // A cancelled dialog returns an empty name and changes nothing.
  if (!chosen.isEmpty()) UseFile(Utf8Text(chosen));
}

bool VideoMessageWindow::UseFile(const std::string& path) {
  // Checks the file before changing anything, so a refused file leaves the current message in
  // place.
  if (CheckVideoMessage(path) == 0) {
    NoticeBox::Open(TableUtf8(STR_NOTVIDEOMSG), NoticeButtons::kOk, nullptr);
    return false;
  }
  player_.Stop();
  // The reserved empty file of this window is not a message.
  if (FileBytes(path_) == 0) std::remove(path_.c_str());
  path_ = path;
  // The duration, in milliseconds, comes from the same check as above; 0 means the file is not a
  // message.
  const int64_t ms = CheckVideoMessage(path);
  SetShown(VIDEOMSG_TIMELENGTH, DurationText(ms));
  SetShown(VIDEOMSG_FILESIZE, SizeText(FileBytes(path)));
  ShowButtons();
  return true;
}

void VideoMessageWindow::OnSend() {
  // While a send is under way, another press does nothing.
  if (!NotWhileRecording() || sending_) return;
  auto* field = qobject_cast<QLineEdit*>(window_->Child(VIDEOMSG_NUMBER));
  const std::string number = field != nullptr ? Utf8Text(field->text().trimmed()) : std::string();
  // With no number or no valid message, the only effect is focus on the number field.
  if (number.empty() || CheckVideoMessage(path_) == 0) {
    if (field != nullptr) field->setFocus();
    return;
  }
  if (phone_.calls().StartCall(number, "", BEARER_VIDEOMSG, "", 0, 0) != 0) {
    NoticeBox::Open(TableUtf8(STR_CALLSETUPFAILED), NoticeButtons::kOk, nullptr);
    return;
  }
  // Set only after StartCall succeeds; from then on OnEngineEvent handles the call's events.
  sending_ = true;
}

bool VideoMessageWindow::OnEngineEvent(const EngineEvent& event) {
  // While nothing is being sent, every event is left alone.
  if (!sending_) return false;
  const auto id = static_cast<uint32_t>(event.value);
  switch (event.code) {
    case EV_VIDEOMSGSTART: {
      // The peer is read now, while the call's slot exists, because PartyOfCall gives empty texts
      // once the call is gone.
      sendCallId_ = id;
      const CallParty party = PartyOfCall(phone_, id);
      peerNumber_ = party.number;
      peerName_ = party.name;
      phone_.files().QueueFile(id, path_);
      return true;
    }
    case EV_VIDEOMSGFAILED:
      sending_ = false;
      NoticeBox::Open(TableUtf8(STR_CALLSETUPFAILED), NoticeButtons::kOk, nullptr);
      return true;
    case EV_FILEDONE:
      // Id 0 means no call has started yet, so a file event then cannot match.
      if (id != sendCallId_ || id == 0) return false;
      EndSending(true);
      return true;
    case EV_FILEBUSY:
    case EV_FILEREFUSED:
    case EV_FILETIMEOUT:
    case EV_FILEFAILED:
    case EV_FILEENDED:
      if (id != sendCallId_ || id == 0) return false;
      EndSending(false);
      return true;
    default:
      return false;
  }
}

void VideoMessageWindow::EndSending(bool sent) {
  // The send state is cleared before the call is released and the notices open. Finish, reached
  // through OnCloseButton below, then sees no send and releases nothing a second time.
  const uint32_t id = sendCallId_;
  sendCallId_ = 0;
  sending_ = false;
  // The call has done its work either way.
  phone_.ReleaseCall(id, 0, BEARER_VIDEOMSG);
  if (!sent) {
    NoticeBox::Open(TableUtf8(STR_FAILED), NoticeButtons::kOk, nullptr);
    return;
  }
  // The sent callback files and logs the message before the window closes.
  if (options_.sent) options_.sent(path_, peerNumber_, peerName_);
  NoticeBox::Open(TableUtf8(STR_VIDEOMSGSENT), NoticeButtons::kOk, nullptr);
  OnCloseButton();
}

void VideoMessageWindow::OnMinimize() { window_->showMinimized(); }

// Both close paths run Finish. OnStopRecording's early return and the cleared send state keep a
// second run from stopping a recording or releasing the call again.
void VideoMessageWindow::OnCloseButton() {
  Finish();
  EndSkinnedDialog(window_, 0);
}

int VideoMessageWindow::OnClose(SkinWindow&) {
  Finish();
  return 0;
}

void VideoMessageWindow::Finish() {
  tick_.stop();
  OnStopRecording();
  player_.Stop();
  // A call that has not yet reported EV_VIDEOMSGSTART has no id and is not released here.
  if (sending_ && sendCallId_ != 0) phone_.ReleaseCall(sendCallId_, 0, BEARER_VIDEOMSG);
  sending_ = false;
  // A window closed without recording leaves no empty file behind.
  if (FileBytes(path_) == 0) std::remove(path_.c_str());
}

CallParty PartyOfCall(tPhone& phone, uint32_t callId) {
  CallParty party;
  // The slot lookup and the reads happen under the phone's media lock, so the slot cannot change
  // halfway through.
  std::lock_guard<std::recursive_mutex> lock(phone.mediaLock());
  const int index = phone.FindSlotByCallId(callId);
  if (index >= 0) {
    party.number = phone.slot(index).number;
    party.name = phone.slot(index).name;
  }
  return party;
}

// The stored setting wins; otherwise the first camera listed, and the test pattern only when none
// is listed.
std::string ChosenCamera(Settings& settings) {
  std::string camera;
  settings.ReadText(kRootKey, setting::VideoInDevice, &camera);
  if (!camera.empty()) return camera;
  const std::vector<std::string> cameras = ListCameras();
  return cameras.empty() ? kTestPatternCameraName : cameras.front();
}
