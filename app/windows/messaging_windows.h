#pragma once
// The chat, short message and file transfer windows as the main window
// sees them: the buttons that open them, the engine events that belong to
// them (handed to the window of their call), the one chat window waiting
// for its call, the one short message being sent, the one file transfer
// window, and files dropped onto the phone.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/windows/contact_access.h"
#include "platform/event_sink.h"

class tPhone;
class Settings;
class MainWindow;
class EventSoundPlayer;
class NoticeBox;
class ChatWindow;
class SmsWindow;
class FileTransferWindow;
struct ReceivedShortMessage;

class MessagingWindows {
 public:
  MessagingWindows(MainWindow& main, tPhone& phone, Settings& settings, EventSoundPlayer* sounds);
  ~MessagingWindows();
  MessagingWindows(const MessagingWindows&) = delete;
  MessagingWindows& operator=(const MessagingWindows&) = delete;

  // MAIN_CHAT: a chat window to the number in the main window's field, or
  // to the party of the active call.
  ChatWindow* OpenChat();
  ChatWindow* OpenChat(const std::string& number);
  // MAIN_SMS: a new short message.
  SmsWindow* OpenSms(const std::string& number);
  // Shows a received short message (the main window's received list hands
  // them over, newest first).
  SmsWindow* OpenShortMessage(const ReceivedShortMessage& message);
  // MAIN_FILETRANSFER, /sendfile and files dropped onto the phone: the send
  // window with these files, to the number in the main window's field or
  // the party of the active call. Null while another transfer window is open.
  FileTransferWindow* SendFiles(const std::vector<std::string>& paths);
  // The same to a given number (the address book's contact menu).
  FileTransferWindow* SendFilesTo(const std::string& number, const std::vector<std::string>& paths);
  // The address book the chat and short message windows use.
  void SetContactAccess(ContactAccess access) { contacts_ = std::move(access); }

  // Engine events that belong to these windows; true when taken.
  bool OnEngineEvent(const EngineEvent& event, intptr_t* answer);

  // --- for tests ---------------------------------------------------------------
  const std::vector<std::unique_ptr<ChatWindow>>& chatWindows() const { return chats_; }
  ChatWindow* ChatOfCall(uint32_t callId) const;
  const std::vector<std::unique_ptr<SmsWindow>>& smsWindows() const { return sms_; }
  FileTransferWindow* fileWindow() const { return files_.get(); }
  NoticeBox* question() const { return question_; }
  bool offerRinging() const { return offerRinging_; }
  SmsWindow* sendingSms() const { return sendingSms_; }
  // Where received files go.
  std::string ReceiveFolder() const;

 private:
  bool OnIncomingSetup(intptr_t* answer);
  void OnChatCallUp(uint32_t callId, bool startedHere);
  void OnSmsResult(const EngineEvent& event);
  bool OnFileEvent(const EngineEvent& event);
  void PlaySound(int soundId);
  void StartRing(int soundId);
  void StopRing();
  std::string TargetFromMainWindow() const;
  void ForgetChat(ChatWindow* window);
  void ForgetSms(SmsWindow* window);
  void InstallDropTarget();

  MainWindow& main_;
  tPhone& phone_;
  Settings& settings_;
  EventSoundPlayer* sounds_;
  ContactAccess contacts_;
  int listenerToken_ = 0;
  bool offerRinging_ = false;
  bool tearingDown_ = false;
  std::vector<std::unique_ptr<ChatWindow>> chats_;
  ChatWindow* pendingChat_ = nullptr;
  std::vector<std::unique_ptr<SmsWindow>> sms_;
  SmsWindow* sendingSms_ = nullptr;
  std::unique_ptr<FileTransferWindow> files_;
  QPointer<NoticeBox> question_;
};
