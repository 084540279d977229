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

#include "app/shell/received_sms_list.h"
#include "app/windows/closed_phone_window.h"
#include "app/windows/main_window_lines.h"
#include "app/windows/notice_box.h"
#include "platform/event_sink.h"
#include "skin/toolkit/skin_window.h"

class tPhone;
class Settings;
class EventSoundPlayer;
class AudioOutput;
class HandsetDevices;
class QMenu;
class QSystemTrayIcon;

struct MainWindowOptions {
  int ringTimeoutMs = 60000;     // an unanswered voice call is refused after this
  int autoanswer = 0;            // the engine's `Autoanswer`, for what the window shows
  uint32_t maxkbps = 100;
  std::string ownName;           // shown until the server tells us better
  std::string title = "Kor-vo";
  EventSoundPlayer* sounds = nullptr;  // rings and plays event sounds; none: silent
  AudioOutput* ringerOutput = nullptr; // takes the hands-free volume; none: left alone
  int notificationMs = 5000;           // how long a notification popup stays
  // Puts the device settings of the current mode into effect (hands-free
  // switched); none: only the setting changes.
  std::function<void()> applyDevices;
  // Before dialling: 0 when the devices of the mode are there; otherwise
  // the user was told and the call is not made. None: no check.
  std::function<int()> deviceCheck;
  // The USB telephone and the handset plug-in; none: no telephone hardware.
  HandsetDevices* handsets = nullptr;
};

// Commands that are no skin control; SetCommandHandler takes them too.
inline constexpr int kCommandShowWindow = 100;
inline constexpr int kCommandOpenLog = 1000;  // after a missed call or voice message
inline constexpr int kCommandMinimize = 1001;
inline constexpr int kCommandClose = 1006;  // ends the program
inline constexpr int kCommandHide = 1009;
inline constexpr int kCommandReconnect = 1015;
inline constexpr int kCommandVideoMessage = 1016;
inline constexpr int kCommandFlip = 1202;
inline constexpr int kCommandWorldTime = 1020;
inline constexpr int kCommandVolumeDown = 1201;
inline constexpr int kCommandVolumeUp = 2000;
inline constexpr int kCommandCaptureUp = 2002;
inline constexpr int kCommandCaptureDown = 2003;
inline constexpr int kCommandDebugWindow = 3000;  // Control+Shift+D

// Play identifiers of the event sounds the main window plays.
inline constexpr int kSoundSmsSent = 12;
inline constexpr int kSoundNewSms = 14;
inline constexpr int kSoundChatRing = 18;
inline constexpr int kSoundVideoRing = 24;
inline constexpr int kSoundFileRing = 30;
inline constexpr int kSoundStartUp = 34;
inline constexpr int kSoundShutDown = 36;
inline constexpr int kSoundCallResumed = 40;
inline constexpr int kSoundClick = 42;
inline constexpr int kSoundNotification = 51;

// The period of the indicator blink (timer 8) and its steps.
inline constexpr int kBlinkTickMs = 200;
inline constexpr int kBlinkSteps = 5;

// The USB telephone's keys are polled this often (timer 2); both ringers
// are switched off once, this long after the window is made (timer 9); the
// window hides this long after the handset was put down (timer 11).
inline constexpr int kKeypadPollMs = 10;
inline constexpr int kRingersOffMs = 1000;
inline constexpr int kHookDownHideMs = 500;
// The hook switch reports as a key: released 1 when the handset is lifted
// (the switch springs up), 0 when it is put down.
inline constexpr int kHookSwitchKey = 'H';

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
  // The volume and recording level bars show these levels (0 to 1000).
  void ShowLevels(int volume, int recLevel);
  // Child windows see every engine event before the main window. A listener
  // returns true when the event was its own; the main window then leaves
  // it alone and *answer is what the engine gets for an event it waits on.
  using EventListener = std::function<bool(const EngineEvent& event, intptr_t* answer)>;
  int AddEventListener(EventListener listener);  // a token for removal
  void RemoveEventListener(int token);
  // Runs a command as a click on its control (or a command number above)
  // would, handlers first.
  void RunCommand(int id);
  // Who a number belongs to in the address book: true with the name when
  // it is a contact. Without one nobody is a contact, and presence pings
  // are answered "not a contact".
  using ContactLookup = std::function<bool(const std::string& number, std::string* name)>;
  void SetContactLookup(ContactLookup lookup) { contactLookup_ = std::move(lookup); }
  // Opens a received short message (MAIN_NEWSMS); without one the message
  // is shown in a box.
  void SetReceivedSmsOpener(std::function<void(const ReceivedSms&)> opener) { smsOpener_ = std::move(opener); }
  // Plays an event sound of the scheme (the chat, video and file windows
  // use it too); the mute mask applies.
  void PlayEventSound(int soundId, bool repeat);
  // The small notification popup at the corner of the screen, for
  // notificationMs. While one is shown a new one is not.
  void ShowNotice(const std::string& text);
  // The notification-area icon's menu, filled afresh each time it opens.
  void FillTrayMenu(QMenu* menu);
  bool handsfree() const { return HandsfreeMode(); }
  // F10: hides a shown phone, or shows a hidden one.
  void OnHotKey();
  // The system's devices changed and the configured ones are gone: asks
  // whether to run the audio tuning wizard. done runs once it is answered.
  void AskAboutDeviceChange(std::function<void()> done);

  // --- the telephone hardware (main_window_telephone.cpp) -------------------
  // A key of the USB telephone or of the handset plug-in: released 1 when it
  // went up; the hook switch kHookSwitchKey says whether the handset is
  // lifted.
  void OnTelephoneKey(int released, int key);
  // The plug-in's key callback (a HandsetKeyCallback with this window as
  // its context): the key reaches OnTelephoneKey on the window's thread,
  // whatever thread the plug-in called from.
  static void PostTelephoneKey(void* mainWindow, int released, int key);
  // The USB telephone was detected anew: polling follows it.
  void TelephoneDevicesChanged();
  QTimer& keypadPollTimer() { return keypadPollTimer_; }
  QTimer& ringersOffTimer() { return ringersOffTimer_; }
  QTimer& hookDownTimer() { return hookDownTimer_; }
  // The keypad button a held telephone key shows pressed; -1 when none.
  int pressedKeypadButton() const { return pressedKeypadButton_; }

  // --- the logon check (main_window_logon.cpp) ------------------------------
  // Before what needs the server: true to go on. Logged on or logging on:
  // go on. Otherwise the logon starts, after the logon password when the
  // settings require one; false when that dialog was closed or cancelled.
  bool PassLogonCheck();

  // --- what the window shows (tests look at it) ----------------------------
  const std::string& numberField() const { return number_; }
  const std::string& incomingText() const { return incoming_; }
  const std::string& statusText() const { return status_; }
  bool statusTimerActive() const { return statusTimer_.isActive(); }
  int statusTimerInterval() const { return statusTimer_.interval(); }
  bool missedCall() const { return missedCall_; }
  bool messageFlag() const { return receivedSms_.unread() > 0; }
  bool voiceMessageFlag() const { return voiceMessage_; }
  const ReceivedSmsList& receivedSms() const { return receivedSms_; }
  int blinkPhase() const { return blinkPhase_; }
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
  QTimer& blinkTimer() { return blinkTimer_; }
  QTimer& notificationTimer() { return notificationTimer_; }
  int volumeBarLevel() const { return volumeBarLevel_; }
  int recordBarLevel() const { return recordBarLevel_; }
  // The parties list: the lines of the calls and the selected party.
  const CallLines& lines() const { return lines_; }
  // A click on the parties list at a point of the window; true when it
  // fell on a line (tests click through it too).
  bool ClickParties(const QPoint& windowPoint);

 private:
  // SkinProcedure
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnKey(SkinWindow&, int qtKey, int text) override;
  void OnPaint(SkinWindow&, QPainter& painter) override;
  int OnClose(SkinWindow&) override;

  // Commands, by control.
  void OnDigit(int id);
  void OnHoldAll();
  void OnConferenceAll();
  // Send with an empty field during calls: the selected line becomes the
  // only one talking, or a line held here is taken back.
  void ActivateLine();
  void ResumeWhenDelivered();
  void PaintLines(QPainter& p, const QRect& parties, const QRect& below, const QColor& text, const QColor& dim,
                  bool rtl);
  void RefreshLines();
  // The display's line under the parties list: a typed number, a status or
  // the set-up in progress; empty when there is none.
  std::string ListModeText() const;
  void SendKeyToCalls(char32_t ch);
  void OnZero();
  void OnSend();
  void OnEnd();
  void OnPower();
  void OnHelp();
  void OnEmail();
  void OnMissedCalls();
  void OnNewSms();
  void OnHandsfree();
  void OnReconnect();
  void OnCloseProgram();
  void OnMinimize();
  void OnOpenLog();
  void OnVolumeDown() { ChangeVolume(-kLevelStep); }
  void OnVolumeUp() { ChangeVolume(kLevelStep); }
  void OnCaptureUp() { ChangeCaptureLevel(kLevelStep); }
  void OnCaptureDown() { ChangeCaptureLevel(-kLevelStep); }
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
  void OnSmsReceived();
  void OnVoiceMessage();
  intptr_t OnPingQuery(const std::string& number);
  void AskAboutIncomingCall(int bearer, const std::string& caller, const std::string& firstText);

  // Levels (0 to 1000): the bars, the keys and the shortcuts.
  static constexpr int kLevelStep = 50;
  void ChangeVolume(int delta);
  void ChangeCaptureLevel(int delta);
  void SetVolume(int level);
  void SetCaptureLevel(int level);
  bool HandsfreeMode() const;
  void OnBlinkTick();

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
  // The telephone hardware's part of ringing, and the rest of its work.
  void SetUpTelephone();
  void PollTelephone();
  void RingTelephone(bool ringFilePlays);
  void SilenceTelephone();
  // After an event that changes the calls: whether one carries voice or video.
  void TellTelephoneAboutCalls(int eventCode);
  void HookUp();
  void HookDown();
  void ShowKeypadButton(int key);
  void PlaySound(int soundId);
  // A box raised by an event: never blocks, and only one server box at once.
  void ShowBox(const std::string& text, bool serverBox = false);
  std::string PartyName(const std::string& number, const std::string& name) const;

  tPhone& phone_;
  Settings& settings_;
  MainWindowOptions options_;
  std::unique_ptr<SkinWindow> window_;
  bool engineGone_ = false;
  bool holdAll_ = false;  // MAIN_HOLDALL put every call on hold

  std::string number_;       // UTF-8, at most 30 bytes
  std::string incoming_;     // caller of a ringing voice call
  std::string status_;       // temporary status line
  std::string lastCalled_;
  std::string dialWhenOnline_;
  bool missedCall_ = false;
  CallLines lines_;            // the parties list, with the selected party
  uint32_t resumeCallId_ = 0;  // taken back once the others know they are held
  QTimer resumeTimer_;
  int resumeTicks_ = 0;
  int cursorPhase_ = 0;
  int blinkPhase_ = 0;
  bool voiceMessage_ = false;
  ReceivedSmsList receivedSms_;
  ContactLookup contactLookup_;
  std::function<void(const ReceivedSms&)> smsOpener_;
  QPointer<NoticeBox> deviceBox_;  // the device-change question
  int volumeBarLevel_ = 0;
  int recordBarLevel_ = 0;

  QTimer ringTimer_;     // timer 4: unanswered voice call
  QTimer displayTimer_;  // timer 5: clock, cursor, call state, level bars
  QTimer statusTimer_;   // timers 6 and 7: temporary status text
  QTimer blinkTimer_;    // timer 8: blinking lights
  QTimer notificationTimer_;  // timer 10: the notification popup goes
  QTimer keypadPollTimer_;    // timer 2: the USB telephone's keys
  QTimer ringersOffTimer_;    // timer 9: the ringers off after start-up
  QTimer hookDownTimer_;      // timer 11: the window hides after hook down
  int pressedKeypadButton_ = -1;
  QPointer<NoticeBox> box_;        // the open question box of an incoming call
  QPointer<NoticeBox> serverBox_;  // one server message at a time
  QSystemTrayIcon* tray_ = nullptr;
  std::unique_ptr<ClosedPhoneWindow> closed_;
  int trayPicture_ = -1;
  bool shownWithoutFocus_ = false;
  bool ringRepeat_ = false;
  bool questionRing_ = false;  // a chat, video or file call's ring plays
  std::map<int, std::function<void()>> commandHandlers_;
  std::map<int, EventListener> eventListeners_;  // by token, in order of adding
  int nextListenerToken_ = 1;
};
