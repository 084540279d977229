/*
 * Builds and runs the windows of video calls. Each VideoWindow owns a skin window, a
 * CallPictureView laid over its video rectangle and a half-second timer that keeps the hold keys
 * and the receive rate up to date. VideoWindows keeps the open windows and gets engine events
 * through a listener on the main window. It hands each connected call to the window that dialled
 * it or to a new one, and it closes windows when their video ends. It also holds what all windows
 * share: the own picture's quarter and visibility, the snapshot folder, and brightness and
 * contrast, which it stores. A window whose call id is 0 is waiting or dialling. CallEnded hides a
 * window and gives it to Forget, which deletes it later from the event loop.
 */
#include "app/windows/video_window.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/chat_window_controls.h"
#include "app/windows/event_texts.h"
#include "app/windows/main_window.h"
#include "app/windows/notice_box.h"
#include "app/windows/video_message_window.h"
#include "app/windows/video_window_picture.h"
#include "engine/call_control.h"
#include "engine/call_hold.h"
#include "engine/events.h"
#include "engine/phone.h"
#include "engine/video_bridge.h"
#include "platform/paths.h"
#include "skin/string_table.h"
#include "skin/toolkit/scroll_math.h"
#include "skin/toolkit/scroller.h"
#include "skin/widget_names.h"

namespace {

// The last VideoWindows constructed; its destructor clears this only while it still points at that
// object.
VideoWindows* g_installed = nullptr;

// The sliders run from 0 at the top to 10000; the picture takes 0 to 1000,
// the most at the top.
constexpr int kSliderTravel = 10000;
constexpr int kSliderStep = 1000;
// Position 0 gives 1000 and 10000 gives 0; for example, position 1000 gives 1000 - 100 = 900.
// Positions out of range are clamped.
int SliderValue(int position) { return std::clamp(1000 - position / 10, 0, 1000); }
// The inverse of SliderValue: value 900 gives (1000 - 900) * 10 = 1000. A value outside 0 to 1000
// is clamped first.
int SliderPosition(int value) { return (1000 - std::clamp(value, 0, 1000)) * 10; }

void SetNumberField(SkinWindow& window, const std::string& number) {
  // Does nothing when the control is missing or is not a line edit.
  if (auto* field = qobject_cast<QLineEdit*>(window.Child(VIDEO_NUMBER))) field->setText(QtText(number));
}

// The key says what a press does.
void ShowPipKey(SkinWindow& window, bool shown) {
  SetWidgetText(&window, VIDEO_PIP, shown ? "Hide own picture" : "Show own picture");
}

void PlaceSlider(SkinWindow& window, int id, int value) {
  // Silently skipped when the control is not a SkinScroller.
  if (auto* slider = dynamic_cast<SkinScroller*>(AsSkinWindow(window.Child(id)))) slider->SetPosition(SliderPosition(value));
}

// A call's bandwidth share is too small for a second call with video.
constexpr uint32_t kLeastKbpsForTwoCalls = 26;

}  // namespace

// ---------------------------------------------------------------------------
// One window

VideoWindow::VideoWindow(VideoWindows& owner, tPhone& phone, const std::string& number)
    : owner_(owner), phone_(phone) {
  // The skin window gets this object, whose SkinProcedure overrides receive its commands, scrolls
  // and closing.
  window_ = MakeSectionWindow(SECTION_VIDEO, this, STR_W_VIDEO);
  // The view is a child widget of window_, so it goes with it; picture_ does not own it. Clicks on
  // the picture come back through OnQuarterClicked.
  picture_ = new CallPictureView(window_.get(), VIDEO_VIDEORECT, phone_.video(),
                                 [this](PipQuarter quarter) { OnQuarterClicked(quarter); });
  // Stored values are clamped to 0 to 1000 before they place the sliders, so the knobs and the
  // drawn picture agree.
  brightness_ = std::clamp(static_cast<int>(phone_.settings.brightness), 0, 1000);
  contrast_ = std::clamp(static_cast<int>(phone_.settings.contrast), 0, 1000);
  PlaceSlider(*window_, VIDEO_BRIGHTNESS, brightness_);
  PlaceSlider(*window_, VIDEO_CONTRAST, contrast_);
  picture_->SetAdjust(brightness_, contrast_);
  // A new window repeats the last own-picture choice and quarter kept by the owner.
  ShowPipKey(*window_, owner_.pipWanted());
  picture_->ShowPip(owner_.pipWanted(), owner_.pipQuarter());
  SetNumberField(*window_, number);
  tick_.setInterval(kTickMs);
  QObject::connect(&tick_, &QTimer::timeout, [this] { Tick(); });
  tick_.start();
  // Runs before show, so the window first appears with the right keys and texts.
  ShowState();
  window_->show();
  window_->raise();
}

// Members go in reverse order, so window_, and with it the picture widget, outlives tick_.
VideoWindow::~VideoWindow() { tick_.stop(); }

// Returns an empty text for a control that was never set.
std::string VideoWindow::ShownText(int control) const {
  const auto found = shown_.find(control);
  return found == shown_.end() ? std::string() : found->second;
}

void VideoWindow::SetShown(int control, const std::string& text) {
  // Unchanged texts are not written again, so the twice-a-second Tick does not keep resetting
  // widgets. A control never set counts as showing "", so setting "" first writes nothing.
  if (shown_[control] == text) return;
  shown_[control] = text;
  SetWidgetText(window_.get(), control, text.c_str());
}

std::string VideoWindow::PeerName() const {
  const CallParty party = PartyOfCall(phone_, callId_);
  // Prefers the name and falls back to the number when the name is empty.
  return party.name.empty() ? party.number : party.name;
}

void VideoWindow::TakeCall(uint32_t callId) {
  // The set-up is over once a call exists. The picture starts polling this call, and the number
  // field is only overwritten when the party's number is known.
  callId_ = callId;
  calling_ = false;
  picture_->SetCall(callId);
  const CallParty party = PartyOfCall(phone_, callId);
  if (!party.number.empty()) SetNumberField(*window_, party.number);
  ShowState();
}

// callId_ stays 0, so ShowState shows Send again and the window waits for a new number.
void VideoWindow::SetupFailed() {
  calling_ = false;
  ShowState();
}

// The lines under the picture: whom the window talks to, and how much of
// the peer's picture arrives.
void VideoWindow::Tick() {
  // Without a call there is nothing to poll; ShowState has already cleared the second line.
  if (callId_ != 0) {
    // Any positive hold state counts as held; the Hold and Resume keys swap with it.
    const bool held = phone_.hold().GetHoldState(callId_) > 0;
    picture_->SetHeld(held);
    ShowWidget(window_.get(), VIDEO_HOLD, !held);
    ShowWidget(window_.get(), VIDEO_RESUME, held);
    VideoStats stats;
    // The rate line is written only when the stats call returns 0; otherwise the last text stays.
    // For example, rxRate 12345 shows "12.3 kB/s".
    if (phone_.video().GetVideoStats(callId_, &stats) == 0) {
      char rate[64];
      std::snprintf(rate, sizeof rate, "%u frames, %.1f kB/s", stats.framesOk, stats.rxRate / 1000.0);
      SetShown(VIDEO_VIDEOMSG2, rate);
    }
  }
}

void VideoWindow::ShowState() {
  const bool inCall = callId_ != 0;
  std::string state;
  if (inCall) {
    state = TableUtf8(STR_CONNECTEDTO, PeerName());
    // The braces mark the number for the main display; here the name stands alone.
    state.erase(std::remove(state.begin(), state.end(), '{'), state.end());
    state.erase(std::remove(state.begin(), state.end(), '}'), state.end());
  } else if (calling_) {
    // While dialling, the line names the number as typed in the field.
    state = TableUtf8(STR_LOOKINGFOR, Utf8Text(qobject_cast<QLineEdit*>(window_->Child(VIDEO_NUMBER))->text()));
    state.erase(std::remove(state.begin(), state.end(), '{'), state.end());
    state.erase(std::remove(state.begin(), state.end(), '}'), state.end());
  }
  SetShown(VIDEO_VIDEOMSG, state);
  // Without a call the rate line is cleared, so an ended call's numbers do not linger.
  if (!inCall) SetShown(VIDEO_VIDEOMSG2, "");
  ShowWidget(window_.get(), VIDEO_SEND, !inCall);
  ShowWidget(window_.get(), VIDEO_HOLD, inCall);
  // Resume starts hidden; the Tick just below shows it when the call is held.
  ShowWidget(window_.get(), VIDEO_RESUME, false);
  ShowWidget(window_.get(), VIDEO_CAPTURE, inCall);
  Tick();
}

// Maps the control ids to handlers, and three ids all close the window. Returns 1 when a handler
// ran and 0 for any other id.
int VideoWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  struct Command {
    int id;
    void (VideoWindow::*handler)();
  };
  static const Command kCommands[] = {
      {VIDEO_SEND, &VideoWindow::OnSend},          {VIDEO_PIP, &VideoWindow::OnPip},
      {VIDEO_HOLD, &VideoWindow::OnHold},          {VIDEO_RESUME, &VideoWindow::OnResume},
      {VIDEO_CAPTURE, &VideoWindow::OnSnapshot},   {VIDEO_MINIMIZE, &VideoWindow::OnMinimize},
      {VIDEO_RESTORE, &VideoWindow::OnRestore},    {VIDEO_ALWAYSONTOP, &VideoWindow::OnAlwaysOnTop},
      {VIDEO_CLOSE, &VideoWindow::Close},          {VIDEO_CLOSEBTN, &VideoWindow::Close},
      {VIDEO_OK, &VideoWindow::Close},
  };
  for (const Command& c : kCommands) {
    if (c.id == id) {
      (this->*c.handler)();
      return 1;
    }
  }
  return 0;
}

int VideoWindow::OnScroll(SkinWindow&, int code, int position, QWidget* scroller) {
  // The plus and minus keys move the knob a step; dragging it moves it itself.
  if (code == kScrollLineUp || code == kScrollLineDown) {
    // A step from position 5000 upward gives 4000, that is, value 600. The knob is moved here
    // because a line key only reports the old position.
    position = std::clamp(position + (code == kScrollLineUp ? -kSliderStep : kSliderStep), 0, kSliderTravel);
    if (auto* slider = dynamic_cast<SkinScroller*>(AsSkinWindow(static_cast<QWidget*>(scroller)))) {
      slider->SetPosition(position);
    }
  }
  // Only the slider that sent the event changes its value; the other keeps its own.
  if (scroller == window_->Child(VIDEO_BRIGHTNESS)) brightness_ = SliderValue(position);
  if (scroller == window_->Child(VIDEO_CONTRAST)) contrast_ = SliderValue(position);
  picture_->SetAdjust(brightness_, contrast_);
  // Both values are stored on every scroll event, in the phone settings and in Settings.
  owner_.StorePicture(brightness_, contrast_);
  return 1;
}

void VideoWindow::OnSend() {
  // A second press while a call exists or is being set up is ignored.
  if (callId_ != 0 || calling_) return;
  auto* field = qobject_cast<QLineEdit*>(window_->Child(VIDEO_NUMBER));
  const std::string number = field != nullptr ? Utf8Text(field->text().trimmed()) : std::string();
  // An empty or blank number starts nothing; the focus goes to the field instead.
  if (number.empty()) {
    if (field != nullptr) field->setFocus();
    return;
  }
  // No call is started while a video message is being recorded.
  if (VideoMessageWindow* message = VideoMessageWindow::Current(); message != nullptr && message->recording()) {
    NoticeBox::Open(TableUtf8(STR_INAVIREC), NoticeButtons::kOk, nullptr);
    return;
  }
  // The camera chosen in the preferences is selected before the call starts, so the call uses it.
  owner_.ChooseCamera();
  // A non-zero result means no set-up started; calling_ stays false.
  if (phone_.calls().StartCall(number, "", BEARER_VIDEO, "", 0, 0) != 0) {
    NoticeBox::Open(TableUtf8(STR_ALREADYINACALL), NoticeButtons::kOk, nullptr);
    return;
  }
  calling_ = true;
  ShowState();
}

void VideoWindow::OnPip() {
  // Toggles from what the picture shows now. The owner keeps the choice for later windows, and the
  // quarter is kept.
  const bool shown = !picture_->pipShown();
  owner_.SetPipWanted(shown);
  ShowPipKey(*window_, shown);
  picture_->ShowPip(shown, owner_.pipQuarter());
}

void VideoWindow::OnQuarterClicked(PipQuarter quarter) {
  // Clicks only move the own picture while it is shown. The quarter is stored in the owner for
  // windows that show their picture later.
  if (!picture_->pipShown()) return;
  owner_.SetPipQuarter(quarter);
  picture_->ShowPip(true, quarter);
}

void VideoWindow::OnHold() {
  // Tick then reads the hold state back and swaps the Hold and Resume keys.
  if (callId_ != 0) phone_.hold().SetHold(callId_, kHoldFlag);
  Tick();
}

void VideoWindow::OnResume() {
  if (callId_ != 0) phone_.hold().SetHold(callId_, 0);
  Tick();
}

// The peer's picture as it is shown, brightness and contrast included.
void VideoWindow::OnSnapshot() {
  const VideoImage& peer = picture_->peerPicture();
  // Nothing is written before the first peer picture has arrived.
  if (peer.Empty()) return;
  // The adjusted RGB is written with the peer picture's size; both come from the same picture in
  // Readjust.
  const std::string path = WriteSnapshot(owner_.snapshotFolder(), LocalStampNow(), PeerName(), picture_->shownRgb(),
                                         peer.width, peer.height);
  // An empty path means the file could not be written.
  if (path.empty()) {
    NoticeBox::Open(TableUtf8(STR_ERRORCREATINGFILE), NoticeButtons::kOk, nullptr);
    return;
  }
  lastSnapshot_ = path;
  // Shows the file name after the last '/'. With no '/', find_last_of gives npos, npos + 1 wraps
  // to 0, and the whole path is shown.
  SetShown(VIDEO_VIDEOMSG, path.substr(path.find_last_of('/') + 1));
}

void VideoWindow::OnMinimize() { window_->showMinimized(); }

void VideoWindow::OnRestore() { window_->showNormal(); }

void VideoWindow::OnAlwaysOnTop() {
  const bool onTop = !(window_->windowFlags() & Qt::WindowStaysOnTopHint);
  // Changing window flags hides a shown top-level widget in Qt, so the window is shown again
  // below.
  window_->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  SetWidgetChecked(window_.get(), VIDEO_ALWAYSONTOP, onTop);
  window_->show();
}

void VideoWindow::Close() {
  // Only the first close request hangs up.
  if (closing_) return;
  closing_ = true;
  // A set-up still running is cancelled, since no call id exists yet to release.
  if (calling_) phone_.calls().CancelSetup();
  // A video call lives in its window: closing the window hangs up.
  if (callId_ != 0) phone_.ReleaseCall(callId_, 0, BEARER_VIDEO);
  CallEnded();
}

// The call itself is not touched. The timer stops and the picture drops the call before Forget
// takes the window out of the list. Forget keeps the object alive until the event loop runs again.
void VideoWindow::CallEnded() {
  closing_ = true;
  tick_.stop();
  picture_->SetCall(0);
  window_->hide();
  owner_.Forget(this);
}

// Returns 1: the close is handled here.
int VideoWindow::OnClose(SkinWindow&) {
  Close();
  return 1;
}

// ---------------------------------------------------------------------------
// The program's video windows

VideoWindows::VideoWindows(MainWindow& main, tPhone& phone, Settings& settings)
    : QObject(&main.window()), main_(main), phone_(phone), settings_(settings) {
  snapshotFolder_ = DeriveUserFolders(DocumentsDir()).documents + "/Snapshots";
  // Each main-window event reaches OnEngineEvent. Its result is true only for the camera failures,
  // which it answers.
  listener_ = main_.AddEventListener([this](const EngineEvent& event, intptr_t* answer) {
    return OnEngineEvent(event, answer);
  });
  g_installed = this;
}

// Deleted with the main window's skin window, while the main window itself
// is being taken apart: its listeners are gone already.
VideoWindows::~VideoWindows() {
  // A later instance that is already installed stays installed.
  if (g_installed == this) g_installed = nullptr;
}

VideoWindows* VideoWindows::Installed() { return g_installed; }

VideoWindow* VideoWindows::ForCall(uint32_t callId) const {
  // Call id 0 never matches, so a waiting window is never returned for it.
  if (callId == 0) return nullptr;
  for (const auto& window : windows_) {
    if (window->callId() == callId) return window.get();
  }
  return nullptr;
}

VideoWindow* VideoWindows::Waiting() const {
  for (const auto& window : windows_) {
    // Can return a window that is still dialling; OnSend on it then does nothing.
    if (window->callId() == 0) return window.get();
  }
  return nullptr;
}

VideoWindow* VideoWindows::Open(const std::string& number) {
  // The same refusal as in OnSend, made before any window is opened.
  if (VideoMessageWindow* message = VideoMessageWindow::Current(); message != nullptr && message->recording()) {
    NoticeBox::Open(TableUtf8(STR_INAVIREC), NoticeButtons::kOk, nullptr);
    return nullptr;
  }
  const uint32_t maxKbps = phone_.settings.maxkbps;
  // With a number to dial while a call slot is in use, a maxkbps of 26 or less is refused. With
  // one call, 26 gives the notice and 27 passes. An empty number starts no call, so it is not
  // checked.
  if (!number.empty() && phone_.slotCount() > 0 && maxKbps <= kLeastKbpsForTwoCalls) {
    NoticeBox::Open(TableUtf8(STR_NOTENOUGHBANDWIDTH), NoticeButtons::kOk, nullptr);
    return nullptr;
  }
  VideoWindow* window = Waiting();
  if (window == nullptr) {
    windows_.push_back(std::make_unique<VideoWindow>(*this, phone_, number));
    window = windows_.back().get();
  } else {
    // The waiting window is reused: the new number goes into its field, and it is restored and
    // raised.
    if (!number.empty()) SetNumberField(window->window(), number);
    window->window().showNormal();
    window->window().raise();
  }
  if (!number.empty()) window->OnSend();
  return window;
}

VideoWindow* VideoWindows::ShowCall(uint32_t callId) {
  // A call that already has a window keeps it.
  if (VideoWindow* shown = ForCall(callId)) return shown;
  ChooseCamera();
  // The window that dialled takes its call; another call gets a window of its own.
  VideoWindow* window = nullptr;
  for (const auto& w : windows_) {
    // The last dialling window in the list wins.
    if (w->calling()) window = w.get();
  }
  if (window == nullptr) {
    windows_.push_back(std::make_unique<VideoWindow>(*this, phone_, std::string()));
    window = windows_.back().get();
  }
  window->TakeCall(callId);
  return window;
}

bool VideoWindows::OnEngineEvent(const EngineEvent& event, intptr_t* answer) {
  // For these events the event value is the call id.
  const auto callId = static_cast<uint32_t>(event.value);
  switch (event.code) {
    case EV_VIDEOCALL:
    case EV_VIDEOQUERY:
      // The main window also stops ringing and answers that the call has
      // its window.
      ShowCall(callId);
      // Returns false so the event still reaches the main window's own handling.
      return false;
    case EV_VIDEOENDED:
      if (VideoWindow* window = ForCall(callId)) window->CallEnded();
      return false;
    // The event names no window, so every window that is dialling goes back to waiting.
    case EV_REFUSED:
    case EV_NOANSWER:
    case EV_SETUPNOTREACHED:
      for (const auto& window : windows_) {
        if (window->calling()) window->SetupFailed();
      }
      return false;
    case EV_VIDEOOPENFAILED:
    case EV_VIDEOSTARTFAILED:
      NoticeBox::Open(TableUtf8(event.code == EV_VIDEOOPENFAILED ? STR_NOVIDEOIN : STR_VIDEOCAPTUREERROR1),
                      NoticeButtons::kOk, nullptr);
      *answer = 0;
      return true;
    default:
      return false;
  }
}

void VideoWindows::SetPipQuarter(PipQuarter quarter) { quarter_ = quarter; }

void VideoWindows::StorePicture(int brightness, int contrast) {
  // The phone settings feed the sliders of windows opened later; Settings keeps the values.
  phone_.settings.brightness = brightness;
  phone_.settings.contrast = contrast;
  settings_.WriteNumber(kRootKey, setting::Brightness, static_cast<uint32_t>(brightness));
  settings_.WriteNumber(kRootKey, setting::Contrast, static_cast<uint32_t>(contrast));
}

void VideoWindows::ChooseCamera() { phone_.video().SelectCamera(ChosenCamera(settings_)); }

void VideoWindows::Forget(VideoWindow* window) {
  // The window's own handler is still running: it goes from the loop. The
  // queued call holds nothing, so a loop that ends first destroys nothing
  // while it drops its queue.
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() != window) continue;
    // Moving the window to going_ keeps it alive while erase removes it from windows_.
    going_.push_back(std::move(*it));
    windows_.erase(it);
    // Each Forget queues a clear that empties all of going_. With this as the context, the clear
    // is dropped if the VideoWindows is destroyed first.
    QTimer::singleShot(0, this, [this] { going_.clear(); });
    return;
  }
}

VideoWindows* InstallVideoWindows(MainWindow& main, tPhone& phone, Settings& settings) {
  // Parented to the main skin window, which deletes it; the returned pointer does not own it.
  auto* windows = new VideoWindows(main, phone, settings);
  // The video key opens a window for whatever the main number field holds.
  main.SetCommandHandler(MAIN_VIDEO, [windows, &main] { windows->Open(main.numberField()); });
  return windows;
}
