// The main window and the telephone hardware: the USB telephone's keypad,
// polled by timer 2, and the handset plug-in's keys arrive as telephone
// keys, each passing the logon check first; ringing reaches both ringers;
// the hook switch answers and ends calls.

#include <QMetaObject>
#include <QPointer>
#include <mutex>
#include <vector>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/main_window.h"
#include "audio/audio_output.h"
#include "engine/call_control.h"
#include "engine/call_slot.h"
#include "engine/events.h"
#include "engine/phone.h"
#include "platform/handset_devices.h"
#include "platform/handset_keypad.h"
#include "skin/toolkit/skin_window.h"
#include "skin/widget_names.h"

namespace {

constexpr int kBackspaceKey = 8;

// The keypad buttons the telephone's keys stand for: drawn pressed while
// the key is down.
struct KeypadButton {
  int key;
  int control;
};
constexpr KeypadButton kKeypadButtons[] = {
    {'0', MAIN_0}, {'1', MAIN_1}, {'2', MAIN_2},        {'3', MAIN_3},    {'4', MAIN_4},
    {'5', MAIN_5}, {'6', MAIN_6}, {'7', MAIN_7},        {'8', MAIN_8},    {'9', MAIN_9},
    {'*', MAIN_ASTERISK},         {'#', MAIN_HASH},     {'F', MAIN_SEND}, {'C', MAIN_END},
};

bool TypesIntoTheField(int key) {
  return (key >= '1' && key <= '9') || key == '*' || key == '#' || key == kBackspaceKey;
}

}  // namespace

void MainWindow::SetUpTelephone() {
  keypadPollTimer_.setInterval(kKeypadPollMs);
  QObject::connect(&keypadPollTimer_, &QTimer::timeout, [this] { PollTelephone(); });
  ringersOffTimer_.setSingleShot(true);
  ringersOffTimer_.setInterval(kRingersOffMs);
  QObject::connect(&ringersOffTimer_, &QTimer::timeout, [this] {
    if (options_.handsets) options_.handsets->StopRinging();
  });
  hookDownTimer_.setSingleShot(true);
  hookDownTimer_.setInterval(kHookDownHideMs);
  QObject::connect(&hookDownTimer_, &QTimer::timeout, [this] { window_->hide(); });
  TelephoneDevicesChanged();
  ringersOffTimer_.start();
}

void MainWindow::TelephoneDevicesChanged() {
  // Without a telephone there is nothing to poll, and an idle program
  // wakes for nothing.
  if (options_.handsets && options_.handsets->hasPhoneDevice()) {
    if (!keypadPollTimer_.isActive()) keypadPollTimer_.start();
  } else {
    keypadPollTimer_.stop();
  }
}

void MainWindow::PollTelephone() {
  if (!options_.handsets) return;
  const uint32_t word = options_.handsets->PollKey();
  if (word == 0) return;
  OnTelephoneKey((word & kKeyReleased) != 0 ? 1 : 0, static_cast<int>(word & 0xFF));
}

void MainWindow::PostTelephoneKey(void* mainWindow, int released, int key) {
  auto* main = static_cast<MainWindow*>(mainWindow);
  if (main == nullptr) return;
  // Only this callback brings the plug-in's keys in; the window's thread
  // takes them in the order they came.
  QMetaObject::invokeMethod(
      main->window_.get(), [main, released, key] { main->OnTelephoneKey(released, key); }, Qt::QueuedConnection);
}

void MainWindow::OnTelephoneKey(int released, int key) {
  if (key == kHookSwitchKey) {
    if (released != 0) {
      HookUp();
    } else {
      HookDown();
    }
    return;
  }
  if (released != 0) {
    ShowKeypadButton(-1);
    return;
  }
  // The key beep tells the user the telephone heard the key.
  if (!engineGone_) {
    int32_t codec = 0;
    settings_.ReadNumber(kRootKey, setting::Codec, &codec);
    phone_.probeOutput().Beep((codec & 0x60) != 0 ? 2 : 1);
  }
  ShowKeypadButton(key);
  // A key that finds the phone offline logs it on again, after the logon
  // password where one is required; without it the key does nothing.
  if (!PassLogonCheck()) {
    ShowKeypadButton(-1);
    return;
  }
  if (key == '0') {
    RunCommand(MAIN_0);
  } else if (TypesIntoTheField(key)) {
    RunCommand(kCommandShowWindow);
    if (key == kBackspaceKey) {
      Backspace();
    } else {
      Type(static_cast<char32_t>(key));
    }
  } else if (key == 'F') {
    RunCommand(kCommandShowWindow);
    RunCommand(MAIN_SEND);
  } else if (key == 'C') {
    RunCommand(MAIN_END);
  } else if (key == '<') {
    RunCommand(kCommandVolumeDown);
  } else if (key == '>') {
    if (window_->isVisible()) RunCommand(kCommandVolumeUp);
  } else if (key == 'a') {
    RunCommand(kCommandFlip);
  }
}

void MainWindow::ShowKeypadButton(int key) {
  int control = -1;
  for (const KeypadButton& button : kKeypadButtons) {
    if (button.key == key) control = button.control;
  }
  WidgetInputState& input = window_->InputState();
  if (pressedKeypadButton_ >= 0 && input.hover == pressedKeypadButton_) {
    input.hover = -1;
    input.pressed = false;
  }
  pressedKeypadButton_ = control;
  if (control >= 0) {
    input.hover = control;
    input.pressed = true;
  }
  window_->update();
}

// Lifting the handset answers a ringing voice call; with nothing ringing
// it only brings the phone up (it never dials by itself).
void MainWindow::HookUp() {
  hookDownTimer_.stop();
  RunCommand(kCommandShowWindow);
  if (!incoming_.empty()) RunCommand(MAIN_SEND);
}

// Putting the handset down ends the conversation: an outgoing set-up is
// abandoned and every call released. In hands-free mode the handset is not
// in use, and the calls go on.
void MainWindow::HookDown() {
  if (HandsfreeMode() || engineGone_) return;
  CallControl& calls = phone_.calls();
  const int state = calls.state();
  if (state == SETUP_CALLING || state == SETUP_ALERTING) calls.CancelSetup();
  std::vector<uint32_t> ids;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) ids.push_back(phone_.slot(i).callId);
  }
  for (uint32_t id : ids) phone_.ReleaseCall(id, 0, BEARER_ALL);
  lines_.ClearSelection();
  number_.clear();
  Redraw();
  hookDownTimer_.start();
}

void MainWindow::RingTelephone(bool ringFilePlays) {
  if (!options_.handsets) return;
  int32_t internalRinger = 0;
  settings_.ReadNumber(kRootKey, setting::InternalRinger, &internalRinger);
  options_.handsets->StartRinging(internalRinger != 0, ringFilePlays);
}

void MainWindow::SilenceTelephone() {
  if (options_.handsets) options_.handsets->StopRinging();
}

void MainWindow::TellTelephoneAboutCalls(int eventCode) {
  if (!options_.handsets || engineGone_) return;
  // Child windows may take these events for themselves: the plug-in hears
  // of the calls before any of them does.
  if (eventCode != EV_CALLSCHANGED && eventCode != EV_CALLSTARTED && eventCode != EV_SETUPDONE &&
      eventCode != EV_INCOMINGCONNECTED && eventCode != EV_CALLENDED) {
    return;
  }
  bool active = false;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) active = active || phone_.slot(i).CarriesVoiceOrVideo();
  }
  options_.handsets->SetActive(active);
}
