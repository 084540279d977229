#pragma once
// The main window: the telephone. A skinned, borderless window from the
// skin's MAIN section with the keypad, the display, the call keys, the level
// bars and the indicator lights; it turns clicks and keys into engine calls
// and shows what the engine reports (its reactions to engine events are in
// OnEngineEvent).

#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_sink.h"
#include "skin/toolkit/skin_window.h"

class tPhone;
class Settings;
class EventSoundPlayer;
#include "app/windows/closed_phone_window.h"
#include "app/windows/notice_box.h"
class QSystemTrayIcon;

struct MainWindowOptions {
  int ringTimeoutMs = 60000;     // an unanswered voice call is refused after this
  int autoanswer = 0;            // the engine's `Autoanswer`, for what the window shows
  uint32_t maxkbps = 100;
  std::string ownName;           // shown until the server tells us better
  std::string title = "Kor-vo";
  EventSoundPlayer* sounds = nullptr;  // rings and plays event sounds; none: silent
};

// Play identifiers of the event sounds the main window plays.
inline constexpr int kSoundSmsSent = 12;
inline constexpr int kSoundNewSms = 14;
inline constexpr int kSoundStartUp = 34;
inline constexpr int kSoundShutDown = 36;
inline constexpr int kSoundCallResumed = 40;
inline constexpr int kSoundClick = 42;

// Commands of the main window that other windows' openers take
// (SetCommandHandler): the power menu's world time table entry, and
// Control+Shift+D for the debug window.
inline constexpr int kCommandWorldTime = 1020;
inline constexpr int kCommandDebugWindow = 1030;

class MainWindow final : private SkinProcedure {
 public:
  MainWindow(tPhone& phone, Settings& settings, const MainWindowOptions& options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  SkinWindow& window() { return *window_; }

  // Everything the engine reports, on the window thread.
  intptr_t OnEngineEvent(const EngineEvent& event);
  // Stops touching the engine (it is being taken apart).
  void DetachEngine() { engineGone_ = true; }

  // Command 100: show and raise the window.
  void ShowAndRaise();
  // Shows the window without taking the keyboard focus (a ringing call).
  void ShowWithoutFocus();
  // Command 1202: the closed phone replaces the main window, or the other
  // way round.
  void SwitchClosedMode();
  bool closedMode() const { return closed_ != nullptr; }
  ClosedPhoneWindow* closedPhone() { return closed_.get(); }
  // A number from outside (a link, a second start): fills the field and
  // waits for Send.
  void FillNumber(const std::string& number);
  // A number to dial once logged on (the program's own start option).
  void DialWhenOnline(const std::string& number) { dialWhenOnline_ = number; }

  // --- hooks for the other windows -------------------------------------------
  // A feature button (MAIN_CHAT, MAIN_ADDRESSBOOK, ...) runs this instead of
  // its built-in reaction.
  void SetCommandHandler(int controlId, std::function<void()> handler);
  // Child windows see every engine event before the main window. A listener
  // returns true when the event was its own; the main window then leaves
  // it alone and *answer is what the engine gets for an event it waits on.
  using EventListener = std::function<bool(const EngineEvent& event, intptr_t* answer)>;
  int AddEventListener(EventListener listener);  // a token for removal
  void RemoveEventListener(int token);

  // --- what the window shows (tests look at it) ----------------------------
  const std::string& numberField() const { return number_; }
  const std::string& incomingText() const { return incoming_; }
  const std::string& statusText() const { return status_; }
  bool statusTimerActive() const { return statusTimer_.isActive(); }
  int statusTimerInterval() const { return statusTimer_.interval(); }
  bool missedCall() const { return missedCall_; }
  // The MAIN_ICON... picture the notification-area icon shows.
  int TrayPicture() const;
  // The main line of the display, in the order of priority.
  std::string DisplayText() const;
  // The user's identity and the server state, as the display shows them.
  std::string IdentityText() const;
  std::string ServerStateText() const;
  // True when the window was last shown without taking the keyboard.
  bool shownWithoutFocus() const { return shownWithoutFocus_; }
  // True while the auto-answered call's ring repeats.
  bool ringRepeating() const { return ringRepeat_; }
  NoticeBox* openBox() const { return box_; }
  QTimer& ringTimer() { return ringTimer_; }
  QTimer& displayTimer() { return displayTimer_; }
  int volumeBarLevel() const { return volumeBarLevel_; }
  int recordBarLevel() const { return recordBarLevel_; }

 private:
  // SkinProcedure
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnKey(SkinWindow&, int qtKey, int text) override;
  void OnPaint(SkinWindow&, QPainter& painter) override;
  int OnClose(SkinWindow&) override;

  // Commands, by control.
  void OnDigit(int id);
  void OnZero();
  void OnSend();
  void OnEnd();
  void OnPower();
  void OnHelp();
  void OnEmail();
  void OnMissedCalls();
  void OnPowerMenu();
  void LeaveClosedModeAndHide();
  void NotYetAvailable();

  // Typing.
  void Type(char32_t ch);
  void Backspace();

  // Engine events.
  void OnIncomingSetup();
  void OnIncomingConnected();
  void OnAcceptFailed(intptr_t value);
  void OnSetupEnded();
  void OnRefused();
  void OnNoAnswer(intptr_t value);
  void OnCallEnded(intptr_t cause);
  void OnPeerUnreachable();
  void OnServerStatus(intptr_t value);
  void OnSetupNotReached(intptr_t value);
  void OnRingTimeout();

  // Display and indicators.
  void SetStatus(const std::string& text, int ms);
  void SetMessageStatus(const std::string& text);
  void ClearStatus();
  void UpdateLights();
  void UpdateTrayIcon();
  void UpdateLevels();
  void Redraw();
  void StartRinging();
  void StopRinging();
  // Auto-answer 2 rings on after connecting, to say the microphone is open;
  // that ring ends with the call.
  void StopRingRepeat();
  void PlaySound(int soundId);
  // A box raised by an event: never blocks, and only one server box at once.
  void ShowBox(const std::string& text, bool serverBox = false);
  std::string PartyName(const std::string& number, const std::string& name) const;

  tPhone& phone_;
  Settings& settings_;
  MainWindowOptions options_;
  std::unique_ptr<SkinWindow> window_;
  bool engineGone_ = false;

  std::string number_;       // UTF-8, at most 30 bytes
  std::string incoming_;     // caller of a ringing voice call
  std::string status_;       // temporary status line
  std::string lastCalled_;
  std::string dialWhenOnline_;
  bool missedCall_ = false;
  int selectedParty_ = -1;
  int cursorPhase_ = 0;
  int volumeBarLevel_ = 0;
  int recordBarLevel_ = 0;

  QTimer ringTimer_;     // timer 4: unanswered voice call
  QTimer displayTimer_;  // timer 5: clock, cursor, call state, level bars
  QTimer statusTimer_;   // timers 6 and 7: temporary status text
  QPointer<NoticeBox> box_;        // the open question box of an incoming call
  QPointer<NoticeBox> serverBox_;  // one server message at a time
  QSystemTrayIcon* tray_ = nullptr;
  std::unique_ptr<ClosedPhoneWindow> closed_;
  int trayPicture_ = -1;
  bool shownWithoutFocus_ = false;
  bool ringRepeat_ = false;
  std::map<int, std::function<void()>> commandHandlers_;
  std::map<int, EventListener> eventListeners_;  // by token, in order of adding
  int nextListenerToken_ = 1;
};
