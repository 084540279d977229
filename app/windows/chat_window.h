#pragma once
// The chat window: one chat call with another subscriber, in rich text.
// While no call is up it holds the number to call; the first Send starts
// the chat call with the typed text as its first text. Once connected,
// every Send goes to the peer, and a text is shown in the list only when
// the peer confirmed it. The list shows what arrives through the RTF
// reader, as plain runs with formats: a peer's text never becomes markup,
// and its links open only after the user saw where they lead, and only
// for web and mail addresses.

#include <QColor>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/windows/chat_window_rich_text.h"
#include "app/windows/contact_access.h"
#include "skin/toolkit/skin_window.h"

class tPhone;
class Settings;
class QTextEdit;
class QLineEdit;
class QObject;
class ChatWindow;

// What the chat windows need from the program around them.
struct ChatWindowContext {
  tPhone* phone = nullptr;
  Settings* settings = nullptr;
  std::function<void(int soundId)> playSound;
  // Dials a number from the main window (CHAT_CALL) or opens video (CHAT_VIDEO).
  std::function<void(const std::string& number, bool video)> dial;
  // The window starts its chat call: it waits for it as the pending window.
  std::function<void(ChatWindow*)> callStarting;
  // The window closes: its owner forgets it (called once, before deletion).
  std::function<void(ChatWindow*)> closed;
  // The address book's buttons.
  ContactAccess contacts;
};

inline constexpr int kSoundChatInitiated = 16;
inline constexpr int kSoundNewChatMessage = 20;
// A text the engine sends at once carries at most this much.
inline constexpr int kChatPlainChars = 400;
inline constexpr size_t kChatWireBytes = 500;

class ChatWindow final : private SkinProcedure {
 public:
  ChatWindow(const ChatWindowContext& context, const std::string& number);
  ~ChatWindow();
  ChatWindow(const ChatWindow&) = delete;
  ChatWindow& operator=(const ChatWindow&) = delete;

  SkinWindow& window() { return *window_; }
  uint32_t callId() const { return callId_; }
  bool connected() const { return connected_; }
  bool pending() const { return pending_; }

  // --- what the owner passes on from the engine ----------------------------
  // The chat call is up (this side started it, or answered it).
  void OnCallSetUp(bool startedHere, uint32_t callId);
  // The outgoing set-up is over without a call.
  void OnSetupOver() { pending_ = false; }
  void OnTextArrived();
  void OnTextDelivered();
  void OnCallEnded();
  // A first text the peer's set-up carried, shown as the peer's.
  void ShowFirstText(const std::string& text);

  // Closes the window: aborts the set-up or releases the call.
  void Close();

  // --- for tests -------------------------------------------------------------
  QTextEdit* list() const { return list_; }
  QTextEdit* input() const { return input_; }
  QLineEdit* numberField() const { return number_; }
  std::string ListText() const;
  std::string InputText() const;
  // The address a clicked link would open after the user agreed; empty when
  // the link is refused.
  static void SetLinkOpenerForTests(std::function<void(const std::string& shownTarget)> asked);

 private:
  // SkinProcedure
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnClose(SkinWindow&) override;

  // Commands, by control.
  void OnSend();
  void OnCallButton(bool video);
  void OnAddressBook();
  void OnFont();
  void OnFontSize();
  void OnBold();
  void OnItalic();
  void OnUnderline();
  void OnChooseColor();
  void OnAlign(Qt::Alignment alignment);

  void SetUpControls();
  void StartChatCall();
  // Sends the input in pieces the engine takes; what it does not take stays.
  void SendInput();
  int LargestPieceThatFits(int from, int end) const;
  std::string PieceData(int from, int to) const;
  bool PeerTakesRichText() const;
  std::string PartnerName() const;
  std::string OwnName() const;
  void AppendTemplate(int position, const std::string& name);
  void AppendChatText(const std::string& text, uint8_t option);
  void ScrollListToEnd();
  void OpenLink(const QString& href);
  void ShowContextMenu(QTextEdit* edit, const QPoint& at);
  bool FilterInputKey(QObject* watched, int key, Qt::KeyboardModifiers modifiers);

  ChatWindowContext context_;
  std::unique_ptr<SkinWindow> window_;
  QTextEdit* list_ = nullptr;
  QTextEdit* input_ = nullptr;
  QLineEdit* number_ = nullptr;
  ChatTextDefaults defaults_;
  QObject* filter_ = nullptr;
  uint32_t callId_ = 0;
  bool connected_ = false;
  bool pending_ = false;
  bool closing_ = false;
  std::string firstText_;  // what our set-up carried, shown once it is accepted
  std::string partner_;    // the partner's name while connected
  QColor lastColor_ = Qt::black;
};
