#pragma once
// The short message window: composes one short message to a subscriber or
// a mobile number, or shows a received one (which can be answered or
// passed on). The counter shows the bytes left; text beyond the limit is
// cut as it is typed. Only one message is on its way at a time; a
// delivered one closes its window.

#include <functional>
#include <memory>
#include <string>

#include "app/windows/contact_access.h"
#include "skin/toolkit/skin_window.h"

class tPhone;
class Settings;
class QLineEdit;
class QPlainTextEdit;
class SmsWindow;
struct ReceivedShortMessage;

struct SmsWindowContext {
  tPhone* phone = nullptr;
  Settings* settings = nullptr;
  // Claims the one sending place; false while another message is on its way.
  std::function<bool(SmsWindow*)> beginSend;
  // Gives the place back (the engine did not take the message).
  std::function<void(SmsWindow*)> endSend;
  // The window closes: its owner forgets it.
  std::function<void(SmsWindow*)> closed;
  // The address book's buttons.
  ContactAccess contacts;
};

class SmsWindow final : private SkinProcedure {
 public:
  SmsWindow(const SmsWindowContext& context, const std::string& number);
  ~SmsWindow();
  SmsWindow(const SmsWindow&) = delete;
  SmsWindow& operator=(const SmsWindow&) = delete;

  SkinWindow& window() { return *window_; }
  // Shows a received message, read-only, with Reply and Forward.
  void ShowReceived(const ReceivedShortMessage& message);
  // The engine's answer came and the message was not delivered: it may be
  // sent again.
  void OnSendFinished() { sending_ = false; }
  void Close();

  // --- for tests ---------------------------------------------------------------
  QLineEdit* numberField() const { return number_; }
  QPlainTextEdit* input() const { return input_; }
  std::string CounterText() const;
  std::string InputText() const;
  bool showingReceived() const { return showing_; }
  bool sending() const { return sending_; }
  int codePage() const { return codePage_; }

 private:
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnClose(SkinWindow&) override;

  void OnSend();
  void OnReply();
  void OnAddressBook();
  void UseContactNumber(bool mobile);
  void OnForward();
  void OnTextChanged();
  void OnNumberChanged();
  void SetComposing();

  SmsWindowContext context_;
  std::unique_ptr<SkinWindow> window_;
  QLineEdit* number_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  std::string replyTo_;  // the sender of the message shown
  bool showing_ = false;
  bool sending_ = false;
  bool closing_ = false;
  bool adjusting_ = false;
  int remaining_ = 0;
  int codePage_ = 1252;
};
