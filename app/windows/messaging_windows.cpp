/*
 * Connects the main window's chat, short message and file buttons to their windows, and answers
 * engine events through the main window's listener chain. It owns the chat and short message
 * windows in lists and holds at most one file transfer window; each window reports its own closing
 * through a context callback, and it is deleted on the next event loop pass. `pendingChat_` marks
 * the chat window waiting for its outgoing call, and `sendingSms_` marks the one short message
 * window whose send result is awaited. The destructor removes the listener before it empties the
 * lists.
 */
#include "app/windows/messaging_windows.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <mutex>

#include "app/shell/event_sound_player.h"
#include "app/windows/chat_window.h"
#include "app/windows/chat_window_controls.h"
#include "app/windows/event_texts.h"
#include "app/windows/file_transfer_window.h"
#include "app/windows/main_window.h"
#include "app/windows/notice_box.h"
#include "app/windows/number_text.h"
#include "app/windows/sms_window.h"
#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/file_transfer.h"
#include "engine/phone.h"
#include "engine/short_messages.h"
#include "skin/string_table.h"
#include "skin/widget_names.h"

namespace {

// An incoming chat or file setup is refused with CAUSE_BUSY once seven call slots are in use.
constexpr int kMaxCalls = 7;

// Deletes a window once the handler that closed it has returned.
template <typename Window>
void DeleteLater(std::vector<std::unique_ptr<Window>>* windows, Window* window) {
  // The window asks to be forgotten from inside its own handler, so ownership leaves the list now
  // while deletion waits for the event loop; a window no longer in the list is left alone.
  auto it = std::find_if(windows->begin(), windows->end(), [window](const auto& w) { return w.get() == window; });
  if (it == windows->end()) return;
  Window* released = it->release();
  windows->erase(it);
  QTimer::singleShot(0, [released] { delete released; });
}

}  // namespace

MessagingWindows::MessagingWindows(MainWindow& main, tPhone& phone, Settings& settings, EventSoundPlayer* sounds)
    : main_(main), phone_(phone), settings_(settings), sounds_(sounds) {
  main_.SetCommandHandler(MAIN_CHAT, [this] { OpenChat(); });
  main_.SetCommandHandler(MAIN_SMS, [this] { OpenSms(TargetFromMainWindow()); });
  main_.SetCommandHandler(MAIN_FILETRANSFER, [this] { SendFiles({}); });
  // The token is kept so the destructor can take this listener out of the chain.
  listenerToken_ = main_.AddEventListener(
      [this](const EngineEvent& event, intptr_t* answer) { return OnEngineEvent(event, answer); });
  InstallDropTarget();
}

MessagingWindows::~MessagingWindows() {
  // The listener goes first so no engine event reaches a half destroyed object.
  main_.RemoveEventListener(listenerToken_);
  if (question_) question_->Dismiss();
  pendingChat_ = nullptr;
  sendingSms_ = nullptr;
  // Windows that close now must not reach back into the lists being emptied.
  tearingDown_ = true;
  chats_.clear();
  sms_.clear();
  files_.reset();
}

std::string MessagingWindows::TargetFromMainWindow() const {
  // A typed number wins and is made dialable; otherwise the first call slot gives its number, or
  // its name when the number is empty, and no call gives an empty target.
  if (!main_.numberField().empty()) return DialableNumber(main_.numberField());
  // The slot is read under the media lock so it cannot change while being copied.
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  if (phone_.slotCount() == 0) return {};
  const CallSlot& slot = phone_.slot(0);
  return slot.number[0] != '\0' ? std::string(slot.number) : std::string(slot.name);
}

void MessagingWindows::PlaySound(int soundId) {
  // Event sounds are skipped while a ring plays so they never cut it off.
  if (sounds_ != nullptr && !sounds_->ringing()) sounds_->Play(soundId, false);
}

// An offer rings until it is answered or withdrawn; the voice ring, when
// one started first, keeps the speaker.
void MessagingWindows::StartRing(int soundId) {
  // `offerRinging_` records whether this object started the ring, so StopRing never silences a
  // ring it did not start.
  if (sounds_ == nullptr || sounds_->ringing()) return;
  offerRinging_ = sounds_->Play(soundId, true);
}

void MessagingWindows::StopRing() {
  if (!offerRinging_) return;
  offerRinging_ = false;
  // A voice ring that is playing keeps the speaker.
  if (sounds_ != nullptr && !sounds_->ringing()) sounds_->Stop();
}

// ---------------------------------------------------------------------------
// Chat

ChatWindow* MessagingWindows::OpenChat() { return OpenChat(TargetFromMainWindow()); }

ChatWindow* MessagingWindows::OpenChat(const std::string& number) {
  ChatWindowContext context;
  context.phone = &phone_;
  context.settings = &settings_;
  context.playSound = [this](int id) { PlaySound(id); };
  // Dialling from a chat fills the main number field and delivers the command as if its button
  // were pressed.
  context.dial = [this](const std::string& target, bool video) {
    main_.FillNumber(target);
    main_.window().DeliverCommand(video ? MAIN_VIDEO : MAIN_SEND);
  };
  // The window that starts a chat call becomes `pendingChat_`, which OnChatCallUp hands the call
  // to.
  context.callStarting = [this](ChatWindow* window) { pendingChat_ = window; };
  context.closed = [this](ChatWindow* window) { ForgetChat(window); };
  context.contacts = contacts_;
  chats_.push_back(std::make_unique<ChatWindow>(context, number));
  return chats_.back().get();
}

ChatWindow* MessagingWindows::ChatOfCall(uint32_t callId) const {
  // Id 0 never matches a window, even one that has no call yet.
  if (callId == 0) return nullptr;
  for (const auto& chat : chats_) {
    if (chat->callId() == callId) return chat.get();
  }
  return nullptr;
}

void MessagingWindows::ForgetChat(ChatWindow* window) {
  if (tearingDown_) return;
  // Cleared so a later EV_SETUPDONE does not call into a window that is being deleted.
  if (pendingChat_ == window) pendingChat_ = nullptr;
  DeleteLater(&chats_, window);
}

// The chat call is up: the window that waited for it gets it, else a new
// window shows it.
void MessagingWindows::OnChatCallUp(uint32_t callId, bool startedHere) {
  if (question_) question_->Dismiss();
  ChatWindow* window = ChatOfCall(callId);
  // Choice of window: one already bound to the call id; else, for an outgoing call, the pending
  // window; else a new empty window. An incoming EV_CHATQUERY with `pendingChat_` set still gets a
  // new window, and `pendingChat_` stays pending.
  if (window == nullptr && startedHere && pendingChat_ != nullptr) window = pendingChat_;
  if (window == nullptr) window = OpenChat(std::string());
  if (startedHere && window == pendingChat_) pendingChat_ = nullptr;
  window->OnCallSetUp(startedHere, callId);
  // Only the incoming side shows the caller's setup text as the first line.
  if (!startedHere) window->ShowFirstText(phone_.calls().setup().text);
}

// ---------------------------------------------------------------------------
// Short messages

SmsWindow* MessagingWindows::OpenSms(const std::string& number) {
  SmsWindowContext context;
  context.phone = &phone_;
  context.settings = &settings_;
  context.beginSend = [this](SmsWindow* window) {
    // One send at a time: a second window is refused while another waits, so each result event has
    // a single owner.
    if (sendingSms_ != nullptr) return false;
    sendingSms_ = window;
    return true;
  };
  context.endSend = [this](SmsWindow* window) {
    if (sendingSms_ == window) sendingSms_ = nullptr;
  };
  context.closed = [this](SmsWindow* window) { ForgetSms(window); };
  context.contacts = contacts_;
  sms_.push_back(std::make_unique<SmsWindow>(context, number));
  return sms_.back().get();
}

SmsWindow* MessagingWindows::OpenShortMessage(const ReceivedShortMessage& message) {
  SmsWindow* window = OpenSms(std::string());
  window->ShowReceived(message);
  return window;
}

void MessagingWindows::ForgetSms(SmsWindow* window) {
  if (tearingDown_) return;
  if (sendingSms_ == window) sendingSms_ = nullptr;
  DeleteLater(&sms_, window);
}

void MessagingWindows::OnSmsResult(const EngineEvent& event) {
  // The waiting window is taken and cleared before any box opens, so a second result finds no
  // sender.
  SmsWindow* window = sendingSms_;
  sendingSms_ = nullptr;
  if (event.code == EV_SMSSENT) {
    if (window != nullptr) window->Close();
    // A nonzero value selects the text about delivery to the server.
    NoticeBox::Open(TableUtf8(event.value != 0 ? STR_MSGSENTTOSERVER : STR_MSGSENT), NoticeButtons::kOk, nullptr);
    return;
  }
  if (event.code == EV_SMSREFUSED) {
    const SetupInfo setup = phone_.calls().setup();
    const std::string reason = ReasonText(setup.result);
    // The refusal reason comes from the setup result, with a general text when it has none;
    // EV_SMSNOTSENT opens no box and only ends the send.
    NoticeBox::Open(TableUtf8(STR_MSGNOTSENT) + (reason.empty() ? TableUtf8(STR_CANNOTACCEPTMSG) : reason),
                    NoticeButtons::kOk, nullptr);
  }
  if (window != nullptr) window->OnSendFinished();
}

// ---------------------------------------------------------------------------
// Files

std::string MessagingWindows::ReceiveFolder() const { return phone_.dataDir + "/Received Files"; }

FileTransferWindow* MessagingWindows::SendFiles(const std::vector<std::string>& paths) {
  return SendFilesTo(TargetFromMainWindow(), paths);
}

FileTransferWindow* MessagingWindows::SendFilesTo(const std::string& number, const std::vector<std::string>& paths) {
  if (files_) {
    // One transfer window at a time: an idle send window takes the files.
    if (!files_->AddFiles(paths)) return nullptr;
    files_->window().show();
    files_->window().raise();
    return files_.get();
  }
  FileWindowContext context;
  context.phone = &phone_;
  context.receiveFolder = ReceiveFolder();
  context.playSound = [this](int id) { PlaySound(id); };
  context.closed = [this](FileTransferWindow* window) {
    // A callback from a window that is no longer `files_` changes nothing.
    if (tearingDown_ || files_.get() != window) return;
    FileTransferWindow* released = files_.release();
    QTimer::singleShot(0, [released] { delete released; });
  };
  files_ = FileTransferWindow::ForSending(context, number, paths);
  return files_.get();
}

bool MessagingWindows::OnFileEvent(const EngineEvent& event) {
  if (!files_) return false;
  return files_->OnEngineEvent(event);
}

void MessagingWindows::InstallDropTarget() {
  SkinWindow& window = main_.window();
  window.setAcceptDrops(true);
  // Drags are taken only when they carry URLs; on a drop, non-local URLs are skipped, and a drop
  // with no local file passes on unhandled.
  auto* filter = new FunctionEventFilter(&window, [this](QObject*, QEvent* event) {
    if (event->type() == QEvent::DragEnter) {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      if (drag->mimeData()->hasUrls()) drag->acceptProposedAction();
      return drag->mimeData()->hasUrls();
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      std::vector<std::string> paths;
      for (const QUrl& url : drop->mimeData()->urls()) {
        if (url.isLocalFile()) paths.push_back(Utf8Text(url.toLocalFile()));
      }
      if (paths.empty()) return false;
      drop->acceptProposedAction();
      SendFiles(paths);
      return true;
    }
    return false;
  });
  window.installEventFilter(filter);
}

// ---------------------------------------------------------------------------
// Engine events

bool MessagingWindows::OnIncomingSetup(intptr_t* answer) {
  *answer = 0;
  const SetupInfo setup = phone_.calls().setup();
  // Voice setups return false so the main window rings for them.
  if (setup.bearer != BEARER_CHAT && setup.bearer != BEARER_FILE) return false;
  if (phone_.slotCount() >= kMaxCalls) {
    phone_.calls().AnswerSetup(false, CAUSE_BUSY);
    return true;
  }
  // The caller shown is the name, else the number, else the anonymous text.
  std::string caller = !setup.name.empty() ? setup.name : !setup.number.empty() ? setup.number : TableUtf8(STR_ANONYMOUS);
  if (setup.bearer == BEARER_FILE) {
    // One transfer at a time.
    if (files_ || phone_.files().receiveInfo().stage != RECEIVE_IDLE || phone_.files().sendInfo().running) {
      phone_.calls().AnswerSetup(false, CAUSE_BUSY);
      return true;
    }
    FileWindowContext context;
    context.phone = &phone_;
    context.receiveFolder = ReceiveFolder();
    context.playSound = [this](int id) { PlaySound(id); };
    context.answered = [this] { StopRing(); };
    // Closing always stops the offer ring, even for a window that is no longer `files_`.
    context.closed = [this](FileTransferWindow* window) {
      StopRing();
      if (files_.get() != window) return;
      FileTransferWindow* released = files_.release();
      QTimer::singleShot(0, [released] { delete released; });
    };
    files_ = FileTransferWindow::ForReceiving(context, caller, setup.value30, setup.value31);
    StartRing(kSoundFileRing);
    return true;
  }
  std::string question = TableUtf8(STR_INCOMINGCHATCALL, caller);
  if (!setup.text.empty()) question += "\n\n" + setup.text;
  if (question_) question_->Dismiss();
  // The box's answer both stops the ring and accepts or refuses the setup with cause 0.
  question_ = NoticeBox::Open(question, NoticeButtons::kOkCancel, [this](int result) {
    StopRing();
    phone_.calls().AnswerSetup(result == kNoticeAccepted, 0);
  }, true);
  StartRing(kSoundChatRing);
  return true;
}

bool MessagingWindows::OnEngineEvent(const EngineEvent& event, intptr_t* answer) {
  // Chat events carry the call id in `value`.
  const auto callId = static_cast<uint32_t>(event.value);
  switch (event.code) {
    case EV_INCOMINGSETUP:
      return OnIncomingSetup(answer);
    case EV_SETUPENDED:
      StopRing();
      if (question_) question_->Dismiss();
      // A receive window still waiting for the user closes when the caller gives up.
      if (files_ && files_->WaitingForAnswer()) files_->Close();
      return false;  // the main window counts the missed call
    case EV_CHATQUERY:
      OnChatCallUp(callId, false);
      return true;
    case EV_CHATSTARTED:
      OnChatCallUp(callId, true);
      return true;
    case EV_SETUPDONE:
      // The pending chat learns that its setup is over, whether or not its call came up.
      if (pendingChat_ != nullptr) pendingChat_->OnSetupOver();
      pendingChat_ = nullptr;
      return false;
    case EV_CHATTEXT:
    case EV_CHATDELIVERED:
    case EV_CHATENDED: {
      ChatWindow* window = ChatOfCall(callId);
      // Text and delivery events for an unknown chat are consumed so the main window ignores them;
      // a chat end always passes on.
      if (window == nullptr) return event.code != EV_CHATENDED;
      if (event.code == EV_CHATTEXT) window->OnTextArrived();
      if (event.code == EV_CHATDELIVERED) window->OnTextDelivered();
      if (event.code == EV_CHATENDED) window->OnCallEnded();
      return event.code != EV_CHATENDED;
    }
    case EV_SMSSENT:
      OnSmsResult(event);
      return false;  // the main window plays the sound
    case EV_SMSREFUSED:
    case EV_SMSNOTSENT:
      OnSmsResult(event);
      return true;
    case EV_FILEQUERY:
    case EV_FILESTART:
    case EV_FILEOFFERED:
    case EV_FILEBUSY:
    case EV_FILEREFUSED:
    case EV_FILEPROGRESS:
    case EV_FILETIMEOUT:
    case EV_FILEFAILED:
    case EV_FILEDONE:
    case EV_FILEQUEUEDONE:
    case EV_FILEENDED:
      // Without a transfer window these return false and pass on down the chain.
      return OnFileEvent(event);
    default:
      return false;
  }
}
