/*
 * Drives the phone's borderless skinned main window. Skin commands, keys and clicks on the parties
 * list become calls on the engine's call control, hold, keypad and session, and engine events
 * become display state: incoming_, status_, number_, the lights, the tray icon and message boxes.
 * Commands go first to handlers other windows registered, then to a built-in table. Event
 * listeners see each engine event before the window's own switch and may consume it. QTimers pace
 * the rest: a display tick for levels, lines and the cursor, a blink tick for the lights,
 * single-shot timers for the ring timeout, status text and notifications, and a poll that resumes
 * a chosen line. Once engineGone_ is set, most engine calls are skipped.
 */
#include "app/windows/main_window.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>
#include <mutex>
#include <ctime>
#include <utility>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/shell/event_sound_player.h"
#include "app/windows/event_texts.h"
#include "app/windows/notice_box.h"
#include "app/windows/number_text.h"
#include "audio/audio_capture.h"
#include "audio/audio_output.h"
#include "engine/forwarding.h"
#include "engine/call_control.h"
#include "engine/call_hold.h"
#include "engine/conference.h"
#include "engine/keypad_keys.h"
#include "engine/reliable_send.h"
#include "engine/events.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "engine/short_messages.h"
#include "skin/string_table.h"
#include "skin/code_page.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/popups.h"
#include "skin/toolkit/scroller.h"
#include "skin/toolkit/skin_paint.h"

namespace {

// Caps both sides: OnSend dials nothing past it, and OnIncomingSetup answers a further call as
// busy.
constexpr int kMaxCalls = 7;
// How long a level change or the "Not available yet" text stays on the display.
constexpr int kLevelTextMs = 2000;
constexpr int kDisplayTickMs = 100;
// -6000 hundredths is -60 dB; anything at or below it shows an empty bar.
constexpr int kLevelFloorCdb = -6000;  // hundredths of a dB shown as an empty bar

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A peak level in hundredths of a dB as a bar level 0..10000.
int BarLevel(int cdb) {
  // Worked example: -3000 gives (-3000 + 6000) * kBarLevelMax / 6000, which is half the maximum.
  // Levels above 0 dB clamp to the maximum.
  if (cdb <= kLevelFloorCdb) return 0;
  return std::clamp((cdb - kLevelFloorCdb) * kBarLevelMax / -kLevelFloorCdb, 0, kBarLevelMax);
}

// Short message texts last 5 s, longer ones 10 s.
int MessageStatusMs(const std::string& text) {
  // Counts QString code units, not UTF-8 bytes, so non-ASCII text is measured by characters. 1 to
  // 60 gives 5000 ms; 61 or more, and also an empty text, give 10000 ms.
  const size_t characters = static_cast<size_t>(FromUtf8(text).size());
  return characters >= 1 && characters <= 60 ? 5000 : 10000;
}

// A line held by Send waits for the others' hold to reach their peers: the
// engine takes one hold message at a time. Checked this often, this long.
constexpr int kResumeCheckMs = 50;
// With 50 ms checks this is 8 s of waiting before the resume is given up.
constexpr int kResumeChecksMax = 160;

// Presses on the parties list go to the lines; the rest of the window keeps
// its buttons and its dragging.
class PressFilter final : public QObject {
 public:
  PressFilter(QObject* parent, std::function<bool(const QPoint&)> press) : QObject(parent), press_(std::move(press)) {}

 protected:
  // Returns true, which consumes the press so no skin button or drag sees it, only for a left
  // press or double click that press_ claims; every other event passes on.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    return mouse->button() == Qt::LeftButton && press_(mouse->position().toPoint());
  }

 private:
  std::function<bool(const QPoint&)> press_;
};

}  // namespace

MainWindow::MainWindow(tPhone& phone, Settings& settings, const MainWindowOptions& options)
    : phone_(phone), settings_(settings), options_(options) {
  // The window takes this object as its SkinProcedure, so OnCommand, OnKey, OnPaint and OnClose
  // below are its callbacks.
  window_ = std::make_unique<SkinWindow>(SECTION_MAIN, SkinWindowKind::kBorderless, static_cast<SkinProcedure*>(this));
  window_->setWindowTitle(FromUtf8(options_.title));
  window_->setObjectName(QStringLiteral("Korvo"));
  const SkinWidgets& w = window_->Widgets();
  // The window is given its shape only when the skin's first widget is a background that has a
  // face.
  if (!w.empty() && w[0].type == WT_BKGND && w[0].faces[0]) ShapeWindow(window_.get(), *w[0].faces[0]);
  window_->CreateChildControls();
  window_->setFocusPolicy(Qt::StrongFocus);
  SetMainSkinWindow(window_.get());

  // The last dialled number is loaded for the redial that Send performs when the field is empty.
  settings_.ReadText(kRootKey, setting::LastCalledNumber, &lastCalled_, kNumberTextMax);
  int32_t volume = 250, recLevel = 400;
  settings_.ReadNumber(kRootKey, setting::Volume, &volume);
  settings_.ReadNumber(kRootKey, setting::RecLevel, &recLevel);
  // Sliders: top is loud.
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(MAIN_VOLUMEBAR))) bar->SetPosition((100 - volume / 10) * 100);
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(MAIN_RECLEVELBAR))) {
    bar->SetPosition((100 - recLevel / 10) * 100);
    // Moving a slider goes through SetCaptureLevel or SetVolume, which store the level and show it
    // on the status line.
    bar->SetScrollHandler([this, bar](int, int) { SetCaptureLevel(1000 - bar->Position() / 10); });
  }
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(MAIN_VOLUMEBAR))) {
    bar->SetScrollHandler([this, bar](int, int) { SetVolume(1000 - bar->Position() / 10); });
  }

  ringTimer_.setSingleShot(true);
  // A ringing voice call that nobody answers within ringTimeoutMs is refused by OnRingTimeout.
  ringTimer_.setInterval(options_.ringTimeoutMs);
  QObject::connect(&ringTimer_, &QTimer::timeout, [this] { OnRingTimeout(); });
  displayTimer_.setInterval(kDisplayTickMs);
  QObject::connect(&displayTimer_, &QTimer::timeout, [this] {
    // cursorPhase_ runs 0..9 on each 100 ms tick; OnPaint draws the cursor on phases 0..4, so it
    // is on for half a second and off for half.
    cursorPhase_ = (cursorPhase_ + 1) % 10;
    UpdateLevels();
    RefreshLines();
    window_->update();
    if (closed_) closed_->Refresh();
  });
  displayTimer_.start();
  blinkTimer_.setInterval(kBlinkTickMs);
  QObject::connect(&blinkTimer_, &QTimer::timeout, [this] { OnBlinkTick(); });
  blinkTimer_.start();
  notificationTimer_.setSingleShot(true);
  notificationTimer_.setInterval(options_.notificationMs);
  // A notification shown by ShowNotice is removed once notificationMs has passed.
  QObject::connect(&notificationTimer_, &QTimer::timeout, [] { RemoveNotification(); });
  statusTimer_.setSingleShot(true);
  QObject::connect(&statusTimer_, &QTimer::timeout, [this] { ClearStatus(); });
  resumeTimer_.setInterval(kResumeCheckMs);
  QObject::connect(&resumeTimer_, &QTimer::timeout, [this] { ResumeWhenDelivered(); });
  // The filter is parented to the window, so it lives exactly as long as the window does.
  window_->installEventFilter(new PressFilter(window_.get(), [this](const QPoint& at) { return ClickParties(at); }));

  // Without a tray, OnClose minimises instead of hiding, so the window can still be reached.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(window_.get());
    tray_->setToolTip(QStringLiteral("Kor-vo"));
    auto* trayMenu = new QMenu(window_.get());
    // The menu is rebuilt each time it opens, so the reconnect entry follows the current online
    // state.
    QObject::connect(trayMenu, &QMenu::aboutToShow, trayMenu, [this, trayMenu] { FillTrayMenu(trayMenu); });
    tray_->setContextMenu(trayMenu);
    QObject::connect(tray_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) ShowAndRaise();
    });
    tray_->show();
  }
  // UpdateTrayIcon compares against the cached trayPicture_, so this first call sets the icon the
  // state calls for.
  UpdateLights();
  UpdateTrayIcon();
  SetUpTelephone();
}

MainWindow::~MainWindow() {
  // The main-window registration is cleared first, so nothing reaches this window through it while
  // it is torn down.
  SetMainSkinWindow(nullptr);
  // A notification still on screen is removed along with the window that showed it.
  if (notificationTimer_.isActive()) RemoveNotification();
  if (deviceBox_) deviceBox_->Withdraw();
  if (box_) box_->Dismiss();
  if (serverBox_) serverBox_->Dismiss();
}

// ---------------------------------------------------------------------------
// Showing the window

void MainWindow::ShowAndRaise() {
  shownWithoutFocus_ = false;
  // In closed mode the small closed-phone window is brought forward in place of the main window.
  if (closed_) {
    closed_->window().show();
    closed_->window().raise();
    closed_->window().activateWindow();
    return;
  }
  if (window_->isMinimized()) {
    window_->showNormal();
  } else {
    window_->show();
  }
  window_->raise();
  window_->activateWindow();
}

// Sets shownWithoutFocus_, which ShowAndRaise clears again when the window is properly raised.
void MainWindow::ShowWithoutFocus() {
  // A ringing call must not take the keyboard: typing in another program
  // could otherwise answer it by accident.
  window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
  shownWithoutFocus_ = true;
  if (window_->isMinimized()) {
    window_->showNormal();
  } else {
    window_->show();
  }
  window_->raise();
  // The attribute is dropped again at once, so later shows take the focus as usual.
  window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

// The number is retyped one code point at a time through TypeIntoNumberField, so the field's rules
// apply just as for typing. Unlike Type, no tones go to the calls.
void MainWindow::FillNumber(const std::string& number) {
  number_.clear();
  for (const char32_t ch : FromUtf8(number).toStdU32String()) TypeIntoNumberField(&number_, ch);
  ShowAndRaise();
  Redraw();
}

// ---------------------------------------------------------------------------
// Commands

void MainWindow::SetCommandHandler(int controlId, std::function<void()> handler) {
  // An empty handler may be stored; RunCommand skips it and falls back to the built-in handling.
  commandHandlers_[controlId] = std::move(handler);
}

int MainWindow::AddEventListener(EventListener listener) {
  // Tokens only grow, so a token that was removed is never handed out again.
  const int token = nextListenerToken_++;
  eventListeners_.emplace(token, std::move(listener));
  return token;
}

void MainWindow::RemoveEventListener(int token) { eventListeners_.erase(token); }

int MainWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  RunCommand(id);
  return 1;
}

// The order is: a registered handler, digits 1..9, the table, and last * and #. An id that matches
// none of these does nothing.
void MainWindow::RunCommand(int id) {
  if (auto handler = commandHandlers_.find(id); handler != commandHandlers_.end() && handler->second) {
    handler->second();
    return;
  }
  // For example, MAIN_7 reaches OnDigit and types '1' + 6 = '7'. This relies on MAIN_1..MAIN_9
  // being consecutive.
  if (id >= MAIN_1 && id <= MAIN_9) {
    OnDigit(id);
    return;
  }
  struct Command {
    int id;
    void (MainWindow::*handler)();
  };
  // MAIN_0 has its own handler because zero goes through PressZeroKey rather than plain typing.
  static const Command kCommands[] = {
      {MAIN_0, &MainWindow::OnZero},
      {MAIN_SEND, &MainWindow::OnSend},
      {MAIN_END, &MainWindow::OnEnd},
      {MAIN_POWER, &MainWindow::OnPower},
      {MAIN_POWERMENU, &MainWindow::OnPowerMenu},
      {MAIN_HELP, &MainWindow::OnHelp},
      {MAIN_EMAIL, &MainWindow::OnEmail},
      {MAIN_MISSEDCALLS, &MainWindow::OnMissedCalls},
      {MAIN_NEWVOICEMSG, &MainWindow::OnMissedCalls},
      {MAIN_NEWSMS, &MainWindow::OnNewSms},
      {kCommandOpenLog, &MainWindow::OnOpenLog},
      {kCommandShowWindow, &MainWindow::ShowAndRaise},
      {kCommandVolumeDown, &MainWindow::OnVolumeDown},
      {kCommandVolumeUp, &MainWindow::OnVolumeUp},
      {kCommandCaptureUp, &MainWindow::OnCaptureUp},
      {kCommandCaptureDown, &MainWindow::OnCaptureDown},
      {MAIN_HANDSFREE, &MainWindow::OnHandsfree},
      {MAIN_HANDSFREEACTIVE, &MainWindow::OnHandsfree},
      {kCommandMinimize, &MainWindow::OnMinimize},
      {kCommandClose, &MainWindow::OnCloseProgram},
      {kCommandHide, &MainWindow::LeaveClosedModeAndHide},
      {kCommandFlip, &MainWindow::SwitchClosedMode},
      {kCommandReconnect, &MainWindow::OnReconnect},
      {kCommandVideoMessage, &MainWindow::NotYetAvailable},
      {MAIN_CHAT, &MainWindow::NotYetAvailable},
      {MAIN_ADDRESSBOOK, &MainWindow::NotYetAvailable},
      {MAIN_TRANSFER, &MainWindow::NotYetAvailable},
      {MAIN_PREFS, &MainWindow::NotYetAvailable},
      {MAIN_SMS, &MainWindow::NotYetAvailable},
      {MAIN_VIDEO, &MainWindow::NotYetAvailable},
      {MAIN_CALLMANAGEMENT, &MainWindow::NotYetAvailable},
      {MAIN_FILETRANSFER, &MainWindow::NotYetAvailable},
      {MAIN_LOG, &MainWindow::NotYetAvailable},
      {MAIN_KSEARCH, &MainWindow::NotYetAvailable},
      {MAIN_SOUNDS, &MainWindow::NotYetAvailable},
      {MAIN_AUDIOTUNING, &MainWindow::NotYetAvailable},
      {MAIN_HOLDALL, &MainWindow::OnHoldAll},
      {MAIN_CONFALL, &MainWindow::OnConferenceAll},
  };
  for (const Command& c : kCommands) {
    if (c.id == id) {
      (this->*c.handler)();
      return;
    }
  }
  if (id == MAIN_ASTERISK) Type(U'*');
  if (id == MAIN_HASH) Type(U'#');
}

void MainWindow::OnDigit(int id) { Type(static_cast<char32_t>(U'1' + (id - MAIN_1))); }

void MainWindow::OnZero() {
  SendKeyToCalls(U'0');
  ClearStatus();
  // Zero gets its own field rule in PressZeroKey, unlike the other digits, which use
  // TypeIntoNumberField.
  PressZeroKey(&number_);
  Redraw();
}

// Send does the first of these that applies: answer a ringing voice call, take over a call from
// the answering machine, resume a line when calls are on and nothing is typed, or dial the typed
// or last-called number.
void MainWindow::OnSend() {
  if (engineGone_) return;
  CallControl& calls = phone_.calls();
  // A ringing voice call is answered.
  if (!incoming_.empty()) {
    calls.AnswerSetup(true, 0);
    StopRinging();
    return;
  }
  // A call the answering machine took is taken over.
  if (calls.PickUpFromMachine() == 1) return;
  ClearStatus();
  if (number_.empty()) {
    if (phone_.slotCount() > 0) {  // a call is on; nothing to redial
      ActivateLine();
      return;
    }
    RecallLastNumber(lastCalled_, &number_, nullptr);
    // Nothing typed and nothing to recall: Send does nothing.
    if (number_.empty()) return;
  }
  const std::string number = DialableNumber(number_);
  // At 26 kbps or less only one call fits, so a second call is refused with a box.
  if (options_.maxkbps <= 26 && phone_.slotCount() > 0) {
    ShowBox(TableUtf8(STR_NOTENOUGHBANDWIDTH));
    return;
  }
  if (phone_.slotCount() >= kMaxCalls) return;
  // A nonzero result from the device check stops the dialling before anything is stored or held.
  if (options_.deviceCheck && options_.deviceCheck() != 0) return;
  // The number is stored as the redial number before dialling, so a failed start still leaves it
  // for the next Send.
  RememberLastNumber(settings_, &lastCalled_, number);
  // The calls already on wait on hold while the new one is dialled.
  if (phone_.slotCount() > 0) phone_.hold().SetHold(kAllCalls, kHoldFlag);
  const int result = calls.StartCall(number, "", BEARER_VOICE, "", 0, 0);
  // Any failure takes the waiting calls back off hold, but only when all of them are held.
  if (result != 0) phone_.hold().ResumeIfAllHeld();
  if (result == kStartCallBusy) SetMessageStatus(TableUtf8(STR_CALLSETUPFAILED));
  // The field is cleared whether or not the call started.
  number_.clear();
  Redraw();
}

// End refuses a ringing voice call. Otherwise it cancels a set-up in progress, then releases the
// only call, or the selected one, or asks which one when several are on and none is selected.
void MainWindow::OnEnd() {
  if (engineGone_) return;
  CallControl& calls = phone_.calls();
  if (!incoming_.empty()) {
    StopRinging();
    calls.AnswerSetup(false, 0);
    incoming_.clear();
    ringTimer_.stop();
    UpdateTrayIcon();
    Redraw();
    return;
  }
  ClearStatus();
  number_.clear();
  const int state = calls.state();
  if (state == SETUP_CALLING || state == SETUP_ALERTING) calls.CancelSetup();
  std::vector<uint32_t> ids;
  {
    // The call ids are copied under the media lock, and the calls are released only after the lock
    // is dropped.
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) ids.push_back(phone_.slot(i).callId);
  }
  RefreshLines();
  const uint32_t selected = lines_.selectedCallId();
  // With exactly one call no selection is needed; with several, only the selected call ends.
  if (ids.size() == 1) {
    phone_.ReleaseCall(ids[0], 0, BEARER_ALL);
    lines_.ClearSelection();
    StopRingRepeat();
  } else if (selected != 0) {
    phone_.ReleaseCall(selected, 0, BEARER_ALL);
    lines_.ClearSelection();
  } else if (ids.size() > 1) {
    ShowBox(TableUtf8(STR_SELECTPARTY));
  }
  Redraw();
}

void MainWindow::OnPower() { LeaveClosedModeAndHide(); }

void MainWindow::LeaveClosedModeAndHide() {
  // Destroying closed_ removes the closed-phone window; the main window is hidden as well.
  closed_.reset();
  window_->hide();
}

void MainWindow::SwitchClosedMode() {
  if (closed_) {
    closed_.reset();
    ShowAndRaise();
    return;
  }
  // The view reads state through callbacks, so the closed phone always shows the current display,
  // server state and lights.
  ClosedPhoneView view;
  view.displayText = [this] {
    const std::string text = DisplayText();
    // When there is nothing to show, the closed phone falls back to the user's name and number.
    return text.empty() ? IdentityText() : text;
  };
  view.stateText = [this] { return ServerStateText(); };
  view.online = [this] { return !engineGone_ && phone_.session().loggedOn(); };
  view.inCall = [this] { return !engineGone_ && phone_.slotCount() > 0; };
  view.missedCall = [this] { return missedCall_; };
  // The closed phone's keys may end the closed phone itself: their work
  // runs once its own handler has returned.
  view.hide = [this] { QTimer::singleShot(0, window_.get(), [this] { LeaveClosedModeAndHide(); }); };
  view.powerMenu = [this] { QTimer::singleShot(0, window_.get(), [this] { OnPowerMenu(); }); };
  closed_ = std::make_unique<ClosedPhoneWindow>(std::move(view));
  window_->hide();
  closed_->window().show();
}

// The power menu runs modally at the cursor. Closing it without a choice gives null, which matches
// no entry.
void MainWindow::OnPowerMenu() {
  QMenu menu(window_.get());
  QAction* flip = menu.addAction(FromUtf8(TableUtf8(STR_MENUFLIP)));
  QAction* minimise = menu.addAction(FromUtf8(TableUtf8(STR_MENUMINIMIZE)));
  QAction* hide = menu.addAction(FromUtf8(TableUtf8(STR_MENUHIDE)));
  QAction* close = menu.addAction(FromUtf8(TableUtf8(STR_MENUCLOSE)));
  QAction* worldTime = nullptr;
  // The world-time entry appears only when another window registered a handler for it.
  if (commandHandlers_.count(kCommandWorldTime) != 0) worldTime = menu.addAction(FromUtf8(TableUtf8(STR_W_WTT)));
  QAction* chosen = menu.exec(QCursor::pos());
  if (chosen != nullptr && chosen == worldTime) commandHandlers_[kCommandWorldTime]();
  if (chosen == flip) SwitchClosedMode();
  if (chosen == minimise) OnMinimize();
  if (chosen == hide) LeaveClosedModeAndHide();
  if (chosen == close) OnCloseProgram();
}

void MainWindow::OnMinimize() { window_->showMinimized(); }

void MainWindow::OnCloseProgram() {
  // Ends the loop directly: a quit request would first ask the windows to
  // close, and closing only hides this one.
  QApplication::exit(0);
}

void MainWindow::OnReconnect() {
  if (!engineGone_) phone_.session().RegisterNow();
}

// The tray menu lists the commands through RunCommand, so a registered handler or NotYetAvailable
// decides what each entry does.
void MainWindow::FillTrayMenu(QMenu* menu) {
  struct Entry {
    int text;
    int command;
  };
  const bool online = !engineGone_ && phone_.session().loggedOn();
  const Entry entries[] = {
      {STR_MENUOPEN, kCommandShowWindow},         {STR_MENUOPENCHAT, MAIN_CHAT},
      {STR_MENUOPENVIDEO, MAIN_VIDEO},            {STR_MENUOPENVIDEOMSG, kCommandVideoMessage},
      {STR_MENUOPENSMS, MAIN_SMS},                {STR_MENUOPENFILETRANSFER, MAIN_FILETRANSFER},
      {STR_MENUOPENLOG, kCommandOpenLog},         {STR_MENUOPENKSEARCH, MAIN_KSEARCH},
      {STR_MENURECONNECT, kCommandReconnect},
  };
  menu->clear();
  for (const Entry& entry : entries) {
    if (entry.command == kCommandReconnect && online) continue;  // only offline
    QAction* action = menu->addAction(FromUtf8(TableUtf8(entry.text)));
    const int command = entry.command;
    // The command runs once the menu has closed.
    QObject::connect(action, &QAction::triggered, window_.get(),
                     [this, command] { QTimer::singleShot(0, window_.get(), [this, command] { RunCommand(command); }); });
    // The open entry is made the default action.
    if (entry.command == kCommandShowWindow) menu->setDefaultAction(action);
  }
  menu->addSeparator();
  QAction* close = menu->addAction(FromUtf8(TableUtf8(STR_MENUCLOSE)));
  QObject::connect(close, &QAction::triggered, window_.get(),
                   [this] { QTimer::singleShot(0, window_.get(), [this] { RunCommand(kCommandClose); }); });
}

// Handsfree flips the stored flag, lets the device setup apply it, then shows the levels stored
// for the new mode. The defaults are 500 for handsfree volume and 250 otherwise; the microphone
// default is 400.
void MainWindow::OnHandsfree() {
  const bool on = !HandsfreeMode();
  settings_.WriteNumber(kRootKey, setting::Handsfree, on ? 1 : 0);
  if (options_.applyDevices) options_.applyDevices();
  // The bars show the levels of the mode now in use.
  int32_t volume = on ? 500 : 250, recLevel = 400;
  settings_.ReadNumber(kRootKey, on ? setting::VolumeHandsfree : setting::Volume, &volume);
  settings_.ReadNumber(kRootKey, on ? setting::RecLevelHandsfree : setting::RecLevel, &recLevel);
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(MAIN_VOLUMEBAR))) bar->SetPosition((100 - volume / 10) * 100);
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(MAIN_RECLEVELBAR))) {
    bar->SetPosition((100 - recLevel / 10) * 100);
  }
  UpdateLights();
  Redraw();
}

// Moves the sliders only; nothing is stored and nothing is sent to the audio devices.
void MainWindow::ShowLevels(int volume, int recLevel) {
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(MAIN_VOLUMEBAR))) bar->SetPosition((100 - volume / 10) * 100);
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(MAIN_RECLEVELBAR))) {
    bar->SetPosition((100 - recLevel / 10) * 100);
  }
}

void MainWindow::OnHelp() { OpenAddress(TableUtf8(STR_HELPURL)); }

void MainWindow::OnEmail() { OpenAddress("mailto:"); }

void MainWindow::OnMissedCalls() {
  // The voice messages first, then the missed calls; either leads to the
  // call log.
  if (voiceMessage_) {
    // One flag is cleared per press, voice messages first, so a second press also clears the
    // missed-call light.
    voiceMessage_ = false;
  } else if (missedCall_) {
    missedCall_ = false;
  } else {
    return;
  }
  UpdateLights();
  UpdateTrayIcon();
  Redraw();
  // The log opens after a zero delay, once this command has returned.
  QTimer::singleShot(0, window_.get(), [this] { RunCommand(kCommandOpenLog); });
}

// Clears both lights, then runs MAIN_LOG, which goes to a registered handler or to
// NotYetAvailable.
void MainWindow::OnOpenLog() {
  missedCall_ = false;
  voiceMessage_ = false;
  UpdateLights();
  UpdateTrayIcon();
  Redraw();
  RunCommand(MAIN_LOG);
}

void MainWindow::OnNewSms() {
  const ReceivedSms* newest = receivedSms_.newest();
  if (!messageFlag() || newest == nullptr) return;
  // The newest message is copied before all are marked read, so the opener gets it as it was
  // received.
  const ReceivedSms sms = *newest;
  receivedSms_.MarkAllRead();
  UpdateLights();
  UpdateTrayIcon();
  Redraw();
  if (smsOpener_) {
    smsOpener_(sms);
    return;
  }
  // No message window yet: the message in a box, as plain text.
  NoticeBox::Open(PartyName(sms.number, sms.name) + ":\n" + sms.text, NoticeButtons::kOk, nullptr);
}

void MainWindow::NotYetAvailable() {
  // The windows behind these buttons come with their own work.
  SetStatus("Not available yet", kLevelTextMs);
}

// ---------------------------------------------------------------------------
// Typing

int MainWindow::OnKey(SkinWindow&, int key, int text) {
  // Return or Enter answers or dials; Escape ends; Backspace erases. With Ctrl held the key is
  // taken as a shortcut, and any other printable character is typed.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Only a keyboard that is really on this window answers or dials.
    if (QApplication::activeWindow() != window_.get()) return 1;
    OnSend();
    return 1;
  }
  if (key == Qt::Key_Escape) {
    OnEnd();
    return 1;
  }
  if (key == Qt::Key_Backspace) {
    Backspace();
    return 1;
  }
  const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
  if ((modifiers & Qt::ControlModifier) != 0) {
    int32_t noShortcuts = 0;
    settings_.ReadNumber(kRootKey, setting::NoShortcuts, &noShortcuts);
    // With shortcuts turned off, every Ctrl key is swallowed and nothing runs.
    if (noShortcuts != 0) return 1;
    if ((modifiers & Qt::ShiftModifier) != 0) {
      // Ctrl+Shift combinations are swallowed too; only D does anything.
      if (key == Qt::Key_D) RunCommand(kCommandDebugWindow);
      return 1;
    }
    struct Shortcut {
      int key;
      bool keypad;
      int command;
    };
    static const Shortcut kShortcuts[] = {
        {Qt::Key_S, false, MAIN_SEND},          {Qt::Key_E, false, MAIN_END},
        {Qt::Key_C, false, MAIN_CHAT},          {Qt::Key_P, false, MAIN_PREFS},
        {Qt::Key_M, false, MAIN_SMS},           {Qt::Key_V, false, MAIN_VIDEO},
        {Qt::Key_Plus, true, kCommandVolumeUp}, {Qt::Key_Minus, true, kCommandVolumeDown},
        {Qt::Key_Asterisk, true, kCommandCaptureUp}, {Qt::Key_Slash, true, kCommandCaptureDown},
    };
    // The keypad flag tells the keypad's + and - apart from those on the main keys.
    const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
    for (const Shortcut& shortcut : kShortcuts) {
      if (shortcut.key == key && shortcut.keypad == keypad) RunCommand(shortcut.command);
    }
    return 1;
  }
  if (text >= 0x20) {
    Type(static_cast<char32_t>(text));
    return 1;
  }
  // 0 leaves control keys to the default handling.
  return 0;
}

void MainWindow::Type(char32_t ch) {
  // Each typed key also becomes a tone to the talking calls, before it goes into the number field.
  SendKeyToCalls(ch);
  ClearStatus();
  TypeIntoNumberField(&number_, ch);
  Redraw();
}

// A keypad key typed during calls is also a tone to the talking calls (a
// menu choice, a PIN); the engine sends it to active calls only, never to
// held parties, and the key still lands in the field for the next number.
void MainWindow::SendKeyToCalls(char32_t ch) {
  // The check for 0x7f comes before the cast to char: U+0131, cut to a char, would become 0x31,
  // the digit '1', and send a tone nobody typed.
  if (engineGone_ || ch > 0x7f || !IsKeypadKey(static_cast<char>(ch))) return;
  if (phone_.slotCount() > 0) phone_.keypad().SendDtmf(static_cast<char>(ch));
}

// Puts every call on hold, or gives each back the hold it had before.
void MainWindow::OnHoldAll() {
  if (engineGone_) return;
  if (!holdAll_) {
    // holdAll_ becomes true only when the engine accepted the hold (SetHold returned 0).
    holdAll_ = phone_.hold().SetHold(kAllCalls, kHoldFlag) == 0;
  } else if (!phone_.reliableSend().busy()) {  // the window never waits on the network
    phone_.hold().RestoreHold();
    holdAll_ = false;
  }
  Redraw();
}

void MainWindow::Backspace() {
  ClearStatus();
  EraseLastCharacter(&number_);
  PlaySound(kSoundClick);
  Redraw();
}

// ---------------------------------------------------------------------------
// Engine events

intptr_t MainWindow::OnEngineEvent(const EngineEvent& event) {
  if (engineGone_) return 0;
  // The telephone is told about every event, including those a listener consumes below.
  TellTelephoneAboutCalls(event.code);
  // A listener may remove itself or another (its window closed) while it
  // runs, so the tokens are taken first.
  std::vector<int> tokens;
  for (const auto& entry : eventListeners_) tokens.push_back(entry.first);
  for (int token : tokens) {
    auto it = eventListeners_.find(token);
    if (it == eventListeners_.end()) continue;
    // The listener is copied before it is called, so one that removes itself does not destroy the
    // function that is running.
    const EventListener listener = it->second;
    intptr_t answer = 0;
    // The first listener that returns true ends the handling, and its answer goes back to the
    // engine.
    if (listener(event, &answer)) return answer;
  }
  switch (event.code) {
    case EV_INCOMINGSETUP:
      OnIncomingSetup();
      break;
    case EV_INCOMINGCONNECTED:
      OnIncomingConnected();
      break;
    case EV_ACCEPTFAILED:
      OnAcceptFailed(event.value);
      break;
    case EV_SETUPENDED:
      OnSetupEnded();
      break;
    case EV_REFUSED:
      OnRefused();
      break;
    case EV_NOANSWER:
      OnNoAnswer(event.value);
      break;
    case EV_CALLENDED:
      OnCallEnded(event.value);
      break;
    case EV_PEERUNREACHABLE:
      OnPeerUnreachable();
      break;
    case EV_CALLSCHANGED:
      // With no calls left, a ringer kept going by auto-answer is stopped.
      if (phone_.slotCount() == 0) StopRingRepeat();
      RefreshLines();
      UpdateLights();
      Redraw();
      break;
    case EV_CALLSTARTED:
    case EV_SETUPDONE:
      UpdateLights();
      Redraw();
      break;
    case EV_SERVERSTATUS:
      OnServerStatus(event.value);
      break;
    case EV_SETUPNOTREACHED:
      OnSetupNotReached(event.value);
      break;
    case EV_ALREADYCONNECTED:
      SetMessageStatus(TableUtf8(STR_ALREADYCONNECTED));
      ShowBox(TableUtf8(STR_ALREADYCONNECTED));
      break;
    case EV_LOOPCALL:
      ShowBox(TableUtf8(STR_LOOPCALL));
      break;
    case EV_CONNECTIONLOST: {
      const WindowPeer peer = phone_.windowPeer();
      // The text names the peer of the window's call, falling back as in PartyName.
      ShowBox(TableUtf8(STR_CONNECTIONLOST, PartyName(peer.number, peer.name)));
      break;
    }
    case EV_STOREFAILED:
      // The call log keeps what it could not write; the user learns once
      // per failure that the disk needs attention. The string table has no
      // text for this, so it is shown in English with the file and cause.
      ShowBox("Korvo could not save to " + event.text + ".\nWhat was not saved is kept and written again later.");
      break;
    case EV_SMSSENT:
      PlaySound(kSoundSmsSent);
      break;
    case EV_SMSRECEIVED:
      OnSmsReceived();
      break;
    case EV_VOICEMESSAGE:
      OnVoiceMessage();
      break;
    case EV_CHATQUERY:
    case EV_CHATSTARTED:
    case EV_VIDEOCALL:
    case EV_VIDEOQUERY:
      // The call was taken elsewhere (its window, auto-answer): the question
      // goes without answering again.
      if (box_) box_->Withdraw();
      StopRinging();
      incoming_.clear();
      UpdateTrayIcon();
      Redraw();
      // A video call has its window (the video windows saw the event
      // first); answering no would release it.
      return event.code == EV_VIDEOQUERY ? 1 : 0;
    case EV_CONFWITHDRAWN:
      if (box_) box_->PressFirstButton();
      break;
    case EV_RESUMED:
      PlaySound(kSoundCallResumed);
      break;
    case EV_HOLDCHANGED:
      // The holds changed elsewhere, so the next hold-all press holds again rather than restoring.
      holdAll_ = false;
      break;
    case EV_PINGQUERY:
      // The answer from OnPingQuery goes back to the engine: -1 for a number that is not a known
      // contact, 0 otherwise.
      return OnPingQuery(event.text);
    default:
      break;
  }
  return 0;
}

// The party's name, else the number, else the anonymous text from the string table.
std::string MainWindow::PartyName(const std::string& number, const std::string& name) const {
  if (!name.empty()) return name;
  if (!number.empty()) return number;
  return TableUtf8(STR_ANONYMOUS);
}

void MainWindow::OnIncomingSetup() {
  const SetupInfo setup = phone_.calls().setup();
  // At kMaxCalls the call is refused as busy, with no ringing and no box.
  if (phone_.slotCount() >= kMaxCalls) {
    phone_.calls().AnswerSetup(false, CAUSE_BUSY);
    return;
  }
  const std::string caller = PartyName(setup.number, setup.name);
  // A voice call rings in this window until it is answered, ended or times out. Other kinds are
  // asked about in a box.
  if (setup.bearer == BEARER_VOICE) {
    incoming_ = caller;
    ringTimer_.start();
    StartRinging();
    UpdateTrayIcon();
    // In closed mode the closed phone shows itself; otherwise the main window appears without
    // taking the keyboard.
    if (closed_) {
      closed_->window().show();
    } else {
      ShowWithoutFocus();
    }
    Redraw();
    return;
  }
  AskAboutIncomingCall(setup.bearer, caller, setup.text);
}

void MainWindow::AskAboutIncomingCall(int bearer, const std::string& caller, const std::string& firstText) {
  // Calls other than voice are asked about in a box that rings with the
  // bearer's own sound; their windows (when open) took the event before.
  std::string question;
  int ring = 0;
  switch (bearer) {
    case BEARER_CHAT:
      question = TableUtf8(STR_INCOMINGCHATCALL, caller);
      if (!firstText.empty()) question += "\n\n" + firstText;
      ring = kSoundChatRing;
      break;
    case BEARER_VIDEO:
      question = TableUtf8(STR_INCOMINGVIDEOCALL, caller);
      ring = kSoundVideoRing;
      break;
    case BEARER_FILE:
      question = TableUtf8(STR_INCOMINGCALL, caller);
      ring = kSoundFileRing;
      break;
    case BEARER_VIDEOMSG:
      question = TableUtf8(STR_INCOMINGVIDEOMSG, caller);
      break;
    default:
      question = TableUtf8(STR_INCOMINGCALL, caller);
  }
  // A newer question replaces an older one still open.
  if (box_) box_->Withdraw();
  // questionRing_ is set only when the sound started, and StopRinging clears it again.
  if (ring != 0 && options_.sounds != nullptr && options_.sounds->Play(ring, true)) questionRing_ = true;
  // The answer callback checks engineGone_, since the box may be answered after the engine has
  // gone.
  box_ = NoticeBox::Open(question, NoticeButtons::kOkCancel, [this](int result) {
    StopRinging();
    if (engineGone_) return;
    phone_.calls().AnswerSetup(result == kNoticeAccepted, 0);
  }, true);
}

// With autoanswer 2 the connected call keeps ringing: ringRepeat_ is set after StartRinging, which
// clears it, and StopRingRepeat silences the ring once the call ends or the calls are gone.
void MainWindow::OnIncomingConnected() {
  StopRinging();
  incoming_.clear();
  if (options_.autoanswer == 2) {
    if (box_) box_->PressFirstButton();
    StartRinging();
    ringRepeat_ = true;
  }
  ringTimer_.stop();
  UpdateTrayIcon();
  Redraw();
}

void MainWindow::OnAcceptFailed(intptr_t value) {
  StopRinging();
  incoming_.clear();
  ringTimer_.stop();
  UpdateTrayIcon();
  // A nonzero value shows the failure in a box; zero shows it only on the status line.
  if (value != 0) {
    ShowBox(TableUtf8(STR_CALLSETUPFAILED));
  } else {
    SetMessageStatus(TableUtf8(STR_CALLSETUPFAILED));
  }
  Redraw();
}

void MainWindow::OnSetupEnded() {
  // The call counts as missed only if it was ringing here as a voice call when the set-up ended.
  const bool wasRinging = !incoming_.empty();
  incoming_.clear();
  ringTimer_.stop();
  if (box_) box_->Dismiss();
  StopRinging();
  if (wasRinging) missedCall_ = true;
  UpdateLights();
  UpdateTrayIcon();
  Redraw();
}

void MainWindow::OnRingTimeout() {
  // Does nothing if the call was already answered or ended, or if the engine has gone.
  if (incoming_.empty() || engineGone_) return;
  phone_.calls().AnswerSetup(false, 0);
  incoming_.clear();
  missedCall_ = true;
  StopRinging();
  UpdateLights();
  UpdateTrayIcon();
  Redraw();
}

void MainWindow::OnRefused() {
  const SetupInfo setup = phone_.calls().setup();
  const std::string party = PartyName(setup.number, setup.name);
  ShowBox(RefusalText(setup.result, setup.bearer, party, setup.text));
}

void MainWindow::OnNoAnswer(intptr_t value) {
  // As with OnAcceptFailed, a nonzero value chooses the box and zero the status line.
  if (value != 0) {
    ShowBox(TableUtf8(STR_NOANSWER));
  } else {
    SetMessageStatus(TableUtf8(STR_NOANSWER));
  }
}

void MainWindow::OnCallEnded(intptr_t cause) {
  StopRingRepeat();
  // In auto-answer mode 2 an ended call leaves no status text, selection change or light update.
  if (options_.autoanswer == 2) return;
  lines_.ClearSelection();
  const WindowPeer peer = phone_.windowPeer();
  SetMessageStatus(CallEndedText(static_cast<int>(cause), PartyName(peer.number, peer.name)));
  UpdateLights();
}

void MainWindow::OnPeerUnreachable() {
  StopRingRepeat();
  if (options_.autoanswer == 2) return;
  const WindowPeer peer = phone_.windowPeer();
  ShowBox(TableUtf8(STR_SHUTDOWN, PartyName(peer.number, peer.name)));
}

void MainWindow::OnServerStatus(intptr_t value) {
  UpdateLights();
  UpdateTrayIcon();
  Redraw();
  switch (value) {
    case kServerStatusLoggedOn:
      // Going online asks the server for the forwarding state.
      SetForwarding(phone_, FORWARD_ASK, "");  // the call-management page shows the answer
      // A number saved for when the phone comes online is dialled now, cut to kNumberFieldBytes,
      // through the normal Send path.
      if (!dialWhenOnline_.empty()) {
        number_ = dialWhenOnline_.substr(0, kNumberFieldBytes);
        dialWhenOnline_.clear();
        OnSend();
      }
      return;
    case kServerStatusMissedReplies:
    case kServerStatusUnreachable:
    case kServerStatusNewerVersion:
      return;
    case 9: {
      const Endpoint other = phone_.session().disconnection().first;
      std::string address = EndpointText(other);
      // Cuts the text at its last ':', so "host:port" keeps only "host" and the port is passed on
      // separately. Text with no ':' is kept whole.
      address = address.substr(0, address.rfind(':'));
      ShowBox(TableUtf8(STR_PSDISC, address, EndpointPort(other)), true);
      return;
    }
    case CAUSE_AUTH:
      ShowBox(TableUtf8(STR_AUTHERROR), true);
      return;
    default: {
      const std::string reason = ReasonText(static_cast<int>(value));
      // Reasons with no text show nothing.
      if (!reason.empty()) ShowBox(reason, true);
    }
  }
}

void MainWindow::OnSetupNotReached(intptr_t value) {
  // The low 16 bits hold the reason, and bit 0x10000 chooses a box over the status line: 0x10005
  // shows reason 5 in a box, 0x5 on the status line.
  const std::string text = NotReachedText(static_cast<int>(value & 0xFFFF));
  if (text.empty()) return;
  if ((value & 0x10000) != 0) {
    ShowBox(text);
  } else {
    SetMessageStatus(text);
  }
}

void MainWindow::ShowBox(const std::string& text, bool serverBox) {
  if (serverBox) {
    // serverBox_ is set only here.
    if (serverBox_) return;  // one server message at a time; later ones are dropped
    serverBox_ = NoticeBox::Open(text, NoticeButtons::kOk, nullptr, true);
    return;
  }
  NoticeBox::Open(text, NoticeButtons::kOk, nullptr, true);
}

// ---------------------------------------------------------------------------
// Ringing

void MainWindow::StartRinging() {
  ringRepeat_ = false;
  // RingTelephone is told whether the ring file is playing.
  const bool ringFilePlays = options_.sounds && options_.sounds->StartRinging();
  RingTelephone(ringFilePlays);
}

void MainWindow::StopRinging() {
  ringRepeat_ = false;
  SilenceTelephone();
  // questionRing_ is read before it is cleared, so a question's ring is stopped even when no ring
  // file plays.
  const bool questionRing = questionRing_;
  questionRing_ = false;
  // The player is stopped only for a ring or a question's ring, so an event sound is not cut
  // short.
  if (options_.sounds && (options_.sounds->ringing() || questionRing)) options_.sounds->Stop();
}

void MainWindow::StopRingRepeat() {
  // Only the repeated ringing of auto-answer stops here; a call still ringing keeps ringing.
  if (ringRepeat_ && incoming_.empty()) StopRinging();
}

void MainWindow::PlaySound(int soundId) { PlayEventSound(soundId, false); }

void MainWindow::PlayEventSound(int soundId, bool repeat) {
  // A click or a message must not silence a ringing call for good.
  if (options_.sounds == nullptr || options_.sounds->ringing() || questionRing_) return;
  options_.sounds->Play(soundId, repeat);
}

// ---------------------------------------------------------------------------
// Display

void MainWindow::SetStatus(const std::string& text, int ms) {
  status_ = text;
  // Each new text restarts the timer, so it always gets its full time.
  statusTimer_.start(ms);
  Redraw();
}

void MainWindow::SetMessageStatus(const std::string& text) { SetStatus(text, MessageStatusMs(text)); }

void MainWindow::ClearStatus() {
  // Returns early when there is no text, so no redraw is asked for.
  if (status_.empty()) return;
  status_.clear();
  statusTimer_.stop();
  Redraw();
}

// The display shows the first of these that applies: a ringing call, a status text, the typed
// number, the set-up state, or "connected to" the first call. With the engine gone and none of the
// first three, it is empty.
std::string MainWindow::DisplayText() const {
  if (!incoming_.empty()) return TableUtf8(STR_INCOMINGVOICECALL, incoming_);
  if (!status_.empty()) return status_;
  if (!number_.empty()) return DisplayNumber(number_);
  if (engineGone_) return {};
  std::string state;
  phone_.calls().GetSetupStatusText(&state);
  if (state.empty() && phone_.slotCount() > 0) {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    const CallSlot& slot = phone_.slot(0);
    state = TableUtf8(STR_CONNECTEDTO, PartyName(slot.number, slot.name));
  }
  // A name or number between braces is shown without them.
  state.erase(std::remove_if(state.begin(), state.end(), [](char c) { return c == '{' || c == '}'; }), state.end());
  return state;
}

std::string MainWindow::IdentityText() const {
  if (engineGone_) return {};
  ServerSession& session = phone_.session();
  std::string name = session.userName();
  if (name.empty()) name = options_.ownName;
  std::string number = session.usernum();
  FormatNumberText(&number);
  if (name.empty()) return number;
  // Name and number are separated by two spaces; if either is missing, the other is shown alone.
  return number.empty() ? name : name + "  " + number;
}

std::string MainWindow::ServerStateText() const {
  if (engineGone_) return {};
  ServerSession& session = phone_.session();
  if (session.loggedOn()) return "Online";
  if (session.registering()) return "Connecting...";
  return "Offline";
}

// The first that applies picks the icon: ringing, voice message, new message, missed call, online,
// else offline.
int MainWindow::TrayPicture() const {
  if (!incoming_.empty()) return MAIN_ICONINCOMINGCALL;
  if (voiceMessage_) return MAIN_ICONVOICEMESSAGE;
  if (messageFlag()) return MAIN_ICONMSGRECEIVED;
  if (missedCall_) return MAIN_ICONMISSEDCALLS;
  if (!engineGone_ && phone_.session().loggedOn()) return MAIN_ICONONLINE;
  return MAIN_ICONOFFLINE;
}

void MainWindow::UpdateTrayIcon() {
  const int picture = TrayPicture();
  // The picture is cached even without a tray, so a missing tray does not repeat the lookup.
  if (picture == trayPicture_) return;
  trayPicture_ = picture;
  if (tray_ == nullptr) return;
  const WidgetDef* icon = FindControlWidget(SECTION_MAIN, picture);
  if (icon == nullptr || !icon->icon) return;
  QPixmap pixmap;
  // The skin's icon bytes are decoded as ICO data.
  pixmap.loadFromData(icon->icon->data(), static_cast<uint>(icon->icon->size()), "ICO");
  tray_->setIcon(QIcon(pixmap));
}

void MainWindow::UpdateLights() {
  if (engineGone_) return;
  const bool online = phone_.session().loggedOn();
  const bool inCall = phone_.slotCount() > 0;
  auto show = [this](int id, bool on) {
    // ShowWidget is called only for an id the skin has and only when its visibility really
    // changes.
    if (id < static_cast<int>(window_->Widgets().size()) && window_->Widgets()[id].visible != on) {
      ShowWidget(window_.get(), id, on);
    }
  };
  // Lights that ask for attention blink: on for three steps of the blink
  // cycle, off for two; the offline light shows on steps 0 and 3 only.
  const bool lit = blinkPhase_ < 3;
  show(MAIN_ONLINELED, online);
  show(MAIN_OFFLINELED, !online && (blinkPhase_ == 0 || blinkPhase_ == 3));
  show(MAIN_ACTIVELED, inCall);
  show(MAIN_MISSEDCALLS, missedCall_ && lit);
  show(MAIN_NEWSMS, messageFlag() && lit);
  show(MAIN_NEWVOICEMSG, voiceMessage_ && lit);
  const bool handsfree = HandsfreeMode();
  show(MAIN_HANDSFREEON, handsfree);
  show(MAIN_HANDSFREEACTIVE, handsfree);
  show(MAIN_HANDSFREE, !handsfree);
  show(MAIN_AUTOACCEPT, options_.autoanswer == 2);
  show(MAIN_VOICECALL, inCall || !incoming_.empty());
  // The hold key is there while there is a call to hold; the conference
  // key while two video lines could meet.
  show(MAIN_HOLDALL, inCall);
  const auto& lines = lines_.lines();
  show(MAIN_CONFALL, std::count_if(lines.begin(), lines.end(), [](const PartyLine& l) { return l.video; }) >= 2);
  show(MAIN_CONFERENCE, phone_.conference().confSession() != 0 && lit);
  // With no calls, hold-all forgets its state, so the next press holds again.
  if (!inCall) holdAll_ = false;
}

void MainWindow::UpdateLevels() {
  if (engineGone_) return;
  const bool inCall = phone_.slotCount() > 0;
  // Both bars drop to empty when there is no call.
  volumeBarLevel_ = inCall ? BarLevel(phone_.callOutput().Level()) : 0;
  recordBarLevel_ = inCall ? BarLevel(phone_.capture().Level()) : 0;
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(MAIN_VOLUMEBAR))) bar->SetBarLevel(volumeBarLevel_, 0);
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(MAIN_RECLEVELBAR))) bar->SetBarLevel(recordBarLevel_, 0);
}

void MainWindow::Redraw() { window_->update(); }

void MainWindow::OnPaint(SkinWindow& window, QPainter& p) {
  const SkinWidgets& w = window.Widgets();
  // A skin that lacks MAIN_PARTY draws nothing here.
  if (static_cast<int>(w.size()) <= MAIN_PARTY) return;
  const bool rtl = RightToLeftMode();
  const QColor text = SectionColor(SECTION_MAIN, MAIN_TEXTCOLOR, QColor(159, 232, 255));
  const QColor dim = QColor(110, 170, 200);
  const QPoint origin = window.ClientOrigin();
  // Widget rectangles are in window coordinates; moving them by the client origin gives the
  // painter's coordinates.
  auto rect = [&](int id) { return ToQRect(w[id].actual).translated(-origin); };

  p.setPen(dim);
  p.setFont(SectionFont(SECTION_MAIN, MAIN_SMALLFONT));
  DrawSkinText(p, rect(MAIN_DATETIME), QDateTime::currentDateTime().toString(QStringLiteral("ddd d MMM  hh:mm")),
               Qt::AlignVCenter | Qt::AlignLeft, rtl);

  // The parties list replaces the display whenever lines are shown and no voice call is ringing.
  if (incoming_.empty() && lines_.Shown()) {
    PaintLines(p, rect(MAIN_PARTIES), rect(MAIN_STATUS), text, dim, rtl);
    return;
  }

  const QRect display = rect(MAIN_DISPLAY);
  const QRect number = rect(MAIN_NUMBER);
  // The identity band runs from the top of the display down to the top of the number area.
  const QRect identity(display.left(), display.top(), display.width(), number.top() - display.top());
  p.setPen(text);
  p.setFont(SectionFont(SECTION_MAIN, MAIN_MEDIUMFONT));
  if (incoming_.empty()) {
    DrawSkinText(p, identity, FromUtf8(IdentityText()), Qt::AlignVCenter | Qt::AlignLeft, rtl);
  }

  // The main line: a ringing call takes the whole display.
  const std::string main = DisplayText();
  if (!incoming_.empty()) {
    p.setFont(SectionFont(SECTION_MAIN, MAIN_MEDIUMFONT));
    DrawSkinText(p, display, FromUtf8(main), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, rtl);
  } else if (status_.empty() && !number_.empty()) {
    p.setFont(SectionFont(SECTION_MAIN, MAIN_BIGFONT));
    // A number reads left to right in any language, with the cursor at its
    // end; the cursor's place is kept while it blinks off, so nothing moves.
    const QString digits = FromUtf8(main);
    const QFontMetrics metrics(p.font());
    const QString cursor = QStringLiteral("|");
    const int cursorWidth = metrics.horizontalAdvance(cursor);
    QRect digitsRect = number;
    if (rtl) digitsRect.setRight(number.right() - cursorWidth);
    // 0x202A and 0x202C wrap the digits in a left-to-right embedding. In right-to-left mode the
    // digits' rectangle is narrowed by one cursor width so the cursor fits at its right edge.
    DrawSkinText(p, digitsRect, rtl ? QChar(0x202A) + digits + QChar(0x202C) : digits, Qt::AlignVCenter | Qt::AlignLeft,
                 rtl);
    if (cursorPhase_ < 5) {
      // Left to right, the cursor follows the digits' width; right to left, it sits just past the
      // narrowed rectangle.
      const int x = rtl ? digitsRect.right() + 1 : number.left() + metrics.horizontalAdvance(digits);
      p.drawText(QRect(x, number.top(), cursorWidth, number.height()), Qt::AlignVCenter | Qt::AlignLeft, cursor);
    }
  } else {
    p.setFont(SectionFont(SECTION_MAIN, MAIN_SMALLFONT));
    DrawSkinText(p, number, FromUtf8(main), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, rtl);
  }

  p.setPen(dim);
  p.setFont(SectionFont(SECTION_MAIN, MAIN_SMALLFONT));
  DrawSkinText(p, rect(MAIN_STATUS), FromUtf8(ServerStateText()), Qt::AlignVCenter | Qt::AlignLeft, rtl);
  if (options_.autoanswer == 2) {
    p.setPen(text);
    DrawSkinText(p, rect(MAIN_PARTY), QStringLiteral("Auto-answer"), Qt::AlignVCenter | Qt::AlignRight, rtl);
  }
}

// Several lines: the parties list fills the display; below it the typed
// number, a status or the set-up in progress, else the server state.
void MainWindow::PaintLines(QPainter& p, const QRect& parties, const QRect& below, const QColor& text,
                            const QColor& dim, bool rtl) {
  CallLines::Look look;
  look.text = text;
  look.dim = dim;
  look.selected = SectionColor(SECTION_MAIN, MAIN_SELCOLOR, QColor(76, 194, 255));
  look.font = SectionFont(SECTION_MAIN, MAIN_SMALLFONT);
  look.rightToLeft = rtl;
  lines_.Paint(p, parties, look, CallLines::Clock::now());
  // With no text for the line below the list, the server state is shown there in the dim colour.
  const std::string line = ListModeText();
  p.setFont(SectionFont(SECTION_MAIN, MAIN_SMALLFONT));
  p.setPen(line.empty() ? dim : text);
  DrawSkinText(p, below, FromUtf8(line.empty() ? ServerStateText() : line), Qt::AlignVCenter | Qt::AlignLeft, rtl);
}

// The same as DisplayText without the ringing and "connected to" cases, since the list already
// names the parties.
std::string MainWindow::ListModeText() const {
  if (!status_.empty()) return status_;
  if (!number_.empty()) return DisplayNumber(number_);
  if (engineGone_) return {};
  std::string state;
  phone_.calls().GetSetupStatusText(&state);
  state.erase(std::remove_if(state.begin(), state.end(), [](char c) { return c == '{' || c == '}'; }), state.end());
  return state;
}

void MainWindow::RefreshLines() {
  if (engineGone_) return;
  lines_.Refresh(phone_.Calls(), CallLines::Clock::now());
}

bool MainWindow::ClickParties(const QPoint& windowPoint) {
  // Returns false, so the press goes on to the window, when the list is hidden, a voice call is
  // ringing or the engine has gone.
  if (engineGone_ || !incoming_.empty() || !lines_.Shown()) return false;
  const CallLines::Hit hit = lines_.HitTest(window_->WidgetRect(MAIN_PARTIES), windowPoint);
  if (hit.row < 0) return false;
  // The hold light toggles that row's hold, the conference light its conference selection, and
  // elsewhere in the row its selection.
  if (hit.holdLight) {
    phone_.hold().ToggleHold(hit.row);
  } else if (hit.confLight) {
    phone_.hold().ToggleConfSelect(hit.row);
  } else {
    lines_.ToggleSelection(hit.row);
  }
  RefreshLines();
  Redraw();
  return true;
}

void MainWindow::ActivateLine() {
  // Does nothing while the engine is still sending a hold or resume.
  if (engineGone_ || phone_.reliableSend().busy()) return;  // the window never waits on the network
  RefreshLines();
  const uint32_t chosen = lines_.selectedCallId();
  if (chosen == 0) {
    // No party chosen: a line held here is taken back when none talks.
    for (const PartyLine& line : lines_.lines()) {
      // With no party chosen, if any line is not held someone is talking, so nothing changes; if
      // all are held, the first line is resumed.
      if (!line.held) return;
    }
    if (!lines_.lines().empty()) phone_.hold().SetHold(lines_.lines()[0].callId, 0);
    return;
  }
  // The chosen party becomes the only one talking: every line is held, and
  // the chosen one taken back once the peers were told.
  if (phone_.hold().SetHold(kAllCalls, kHoldFlag) != 0) return;
  resumeCallId_ = chosen;
  resumeTicks_ = 0;
  resumeTimer_.start();
}

void MainWindow::ResumeWhenDelivered() {
  // ResumeWhenDelivered gives up after kResumeChecksMax checks (8 s) without resuming the line.
  if (engineGone_ || ++resumeTicks_ > kResumeChecksMax) {
    resumeTimer_.stop();
    return;
  }
  if (phone_.reliableSend().busy()) return;
  resumeTimer_.stop();
  // The id is cleared afterwards, so a later tick has nothing to resume.
  phone_.hold().SetHold(resumeCallId_, 0);  // -1 when the line has ended meanwhile
  resumeCallId_ = 0;
}

// MAIN_CONFALL: every video line is selected; two or more meet.
void MainWindow::OnConferenceAll() {
  if (!engineGone_) phone_.hold().SetHold(kAllCalls, kSelectFlag);
}

int MainWindow::OnClose(SkinWindow&) {
  // Closing only hides the phone; the power menu ends the program.
  if (tray_ != nullptr) {
    window_->hide();
  } else {
    window_->showMinimized();
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Messages, presence and the notification popup

void MainWindow::OnSmsReceived() {
  const ReceivedShortMessage message = phone_.shortMessages().lastReceived();
  ReceivedSms sms;
  sms.number = message.number;
  sms.name = message.name;
  // Code page 0 means the text is used as it came; any other code page is converted to UTF-8.
  sms.text = message.codePage != 0 ? CodePageToUtf8(message.text, message.codePage) : message.text;
  // The time stamp is when the message arrived here.
  sms.time = std::time(nullptr);
  receivedSms_.Add(std::move(sms));
  UpdateLights();
  UpdateTrayIcon();
  Redraw();
  PlaySound(kSoundNewSms);
}

void MainWindow::OnVoiceMessage() {
  voiceMessage_ = true;
  UpdateLights();
  UpdateTrayIcon();
  Redraw();
}

intptr_t MainWindow::OnPingQuery(const std::string& number) {
  std::string name;
  // Without a contact lookup, or for a number not in the contacts, the answer is -1 and nothing is
  // shown.
  if (!contactLookup_ || !contactLookup_(number, &name)) return -1;
  // The default of 1 means logons are announced unless the setting is 0.
  uint32_t notifyLogons = 1;
  settings_.ReadNumber(kRootKey, setting::NotifyLogons, &notifyLogons);
  if (notifyLogons != 0) {
    PlaySound(kSoundNotification);
    ShowNotice(TableUtf8(STR_USERONLINE, name.empty() ? number : name));
  }
  return 0;
}

void MainWindow::ShowNotice(const std::string& text) {
  // While one notification is up, a new one is dropped, not queued.
  if (CurrentNotification() != nullptr) return;  // one at a time; a new one waits for nobody
  // The popup draws its text as plain text: names come from other people.
  ShowNotification(text);
  notificationTimer_.start();
}

// ---------------------------------------------------------------------------
// Levels

bool MainWindow::HandsfreeMode() const {
  // The flag is read from the settings on every call, so a change made by the handsfree key takes
  // effect at once.
  uint32_t handsfree = 0;
  settings_.ReadNumber(kRootKey, setting::Handsfree, &handsfree);
  return handsfree != 0;
}

// Worked example: a stored 250 with delta +50 gives 300, shown as 30/100, with the slider at (100
// - 30) * 100 = 7000.
void MainWindow::ChangeVolume(int delta) {
  const bool handsfree = HandsfreeMode();
  int32_t volume = handsfree ? 500 : 250;
  settings_.ReadNumber(kRootKey, handsfree ? setting::VolumeHandsfree : setting::Volume, &volume);
  // The result is clamped to 0..1000 before it is stored, so a delta cannot move the level out of
  // range.
  SetVolume(std::clamp(volume + delta, 0, 1000));
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(MAIN_VOLUMEBAR))) {
    bar->SetPosition((100 - std::clamp(volume + delta, 0, 1000) / 10) * 100);
  }
}

void MainWindow::ChangeCaptureLevel(int delta) {
  const bool handsfree = HandsfreeMode();
  int32_t level = 400;
  settings_.ReadNumber(kRootKey, handsfree ? setting::RecLevelHandsfree : setting::RecLevel, &level);
  SetCaptureLevel(std::clamp(level + delta, 0, 1000));
  if (auto* bar = static_cast<SkinScroller*>(window_->Child(MAIN_RECLEVELBAR))) {
    bar->SetPosition((100 - std::clamp(level + delta, 0, 1000) / 10) * 100);
  }
}

void MainWindow::SetVolume(int level) {
  level = std::clamp(level, 0, 1000);
  const bool handsfree = HandsfreeMode();
  // Each mode keeps its own stored volume.
  settings_.WriteNumber(kRootKey, handsfree ? setting::VolumeHandsfree : setting::Volume, static_cast<uint32_t>(level));
  if (!engineGone_) {
    // The probe, call and prompt outputs all take the same level.
    for (AudioOutput* output : {&phone_.probeOutput(), &phone_.callOutput(), &phone_.promptOutput()}) {
      output->SetVolume(level);
    }
  }
  // The ringer's volume follows the call volume only in handsfree mode.
  if (handsfree && options_.ringerOutput != nullptr) options_.ringerOutput->SetVolume(level);
  SetStatus(TableUtf8(STR_VOLUME) + " " + std::to_string(level / 10) + "/100", kLevelTextMs);
}

void MainWindow::SetCaptureLevel(int level) {
  level = std::clamp(level, 0, 1000);
  settings_.WriteNumber(kRootKey, HandsfreeMode() ? setting::RecLevelHandsfree : setting::RecLevel,
                        static_cast<uint32_t>(level));
  if (!engineGone_) phone_.capture().SetRecordLevel(level);
  SetStatus(TableUtf8(STR_MICROPHONE) + " " + std::to_string(level / 10) + "/100", kLevelTextMs);
}

void MainWindow::OnBlinkTick() {
  // The phase wraps at kBlinkSteps; UpdateLights reads it for both the blinking and the offline
  // light.
  blinkPhase_ = (blinkPhase_ + 1) % kBlinkSteps;
  UpdateLights();
}

// ---------------------------------------------------------------------------
// The hot key and device changes

void MainWindow::OnHotKey() {
  // The hot key hides a visible, not minimised window or a visible closed phone, and shows the
  // phone otherwise.
  if (window_->isVisible() && !window_->isMinimized()) {
    LeaveClosedModeAndHide();
  } else if (closed_ && closed_->window().isVisible()) {
    LeaveClosedModeAndHide();
  } else {
    ShowAndRaise();
  }
}

void MainWindow::AskAboutDeviceChange(std::function<void()> done) {
  // While a box is open, further device changes are ignored and their done is not called.
  if (deviceBox_) return;  // still asking about the last change
  deviceBox_ = NoticeBox::Open(TableUtf8(STR_DEVICECHANGED), NoticeButtons::kYesNo,
                               [this, done = std::move(done)](int result) {
                                 // Yes opens audio tuning; done runs whichever button closed the
                                 // box.
                                 if (result == kNoticeAccepted) RunCommand(MAIN_AUDIOTUNING);
                                 if (done) done();
                               });
}
