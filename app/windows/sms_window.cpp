/*
 * Drives one short message window built on a skinned section window, in two modes that share the
 * same number field and text input. In composing mode, OnNumberChanged picks the byte limit from
 * the number and OnTextChanged recounts the text and cuts it to that limit. In showing mode, a
 * received message is read-only, and Reply or Forward return to composing through SetComposing.
 * The showing_ flag blocks sending, picking and counting, and adjusting_ stops recounts while the
 * code rewrites the fields itself. OnSend claims the single sending place from the context and
 * gives it back if the engine refuses; Close saves the size, hides the window and tells the owner.
 */
#include "app/windows/sms_window.h"

#include <QKeyEvent>
#include <QPointer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "app/settings.h"
#include "app/setting_names.h"
#include "app/windows/chat_window_controls.h"
#include "app/windows/event_texts.h"
#include "app/windows/notice_box.h"
#include "app/windows/sms_window_text.h"
#include "engine/call_control.h"
#include "engine/phone.h"
#include "engine/short_messages.h"
#include "skin/code_page.h"
#include "skin/string_table.h"

namespace {
// The most characters read back from the stored last called number in OnSend.
constexpr int kLastNumberChars = 30;
}

SmsWindow::SmsWindow(const SmsWindowContext& context, const std::string& number) : context_(context) {
  window_ = MakeSectionWindow(SECTION_SMS, this, STR_W_SMS);
  // Uses the same "SMS" name that Close passes to KeepSectionWindowSize, so the size saved on
  // closing is restored here.
  RestoreSectionWindowSize(*window_, context_.settings, "SMS");
  window_->setObjectName(QStringLiteral("SmsWnd"));
  // Either child can be absent from the skin, so the code below and the handlers check each
  // pointer before use.
  number_ = qobject_cast<QLineEdit*>(window_->Child(SMS_NUMBER));
  input_ = qobject_cast<QPlainTextEdit*>(window_->Child(SMS_INPUT));
  if (number_ != nullptr) {
    // Caps typing at kSmsNumberChars; OnSend cuts to the same length again before sending.
    number_->setMaxLength(kSmsNumberChars);
    number_->setText(QtText(number));
    // The window is the connection's context object, so the connection ends when the window is
    // destroyed.
    QObject::connect(number_, &QLineEdit::textChanged, window_.get(), [this] { OnNumberChanged(); });
  }
  if (input_ != nullptr) {
    QObject::connect(input_, &QPlainTextEdit::textChanged, window_.get(), [this] { OnTextChanged(); });
    JoinScroller(*window_, SMS_INPUTSCROLLER, input_);
    // A single filter serves both fields: Return or Enter without Ctrl sends, and returning true
    // swallows the key so the input gets no line break. Keys with Ctrl, or any key while a
    // received message is shown, go on to the widget.
    auto* filter = new FunctionEventFilter(window_.get(), [this](QObject*, QEvent* event) {
      if (event->type() != QEvent::KeyPress || showing_) return false;
      const auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
          (key->modifiers() & Qt::ControlModifier) == 0) {
        OnSend();
        return true;
      }
      return false;
    });
    input_->installEventFilter(filter);
    if (number_ != nullptr) number_->installEventFilter(filter);
  }
  // Run before showing, so the buttons match compose mode and OnNumberChanged has already set the
  // number checks and the counter.
  SetComposing();
  window_->show();
  window_->raise();
  window_->activateWindow();
  if (number_ != nullptr) number_->setFocus();
}

SmsWindow::~SmsWindow() {
  // Close guards itself as well; this check only avoids saving the size a second time after an
  // explicit close.
  if (!closing_) Close();
}

// Clears showing_ first, because OnTextChanged returns early while it is set; OnNumberChanged at
// the end then refreshes the number checks and recounts.
void SmsWindow::SetComposing() {
  showing_ = false;
  ShowWidget(window_.get(), SMS_REPLY, false);
  ShowWidget(window_.get(), SMS_FORWARD, false);
  ShowWidget(window_.get(), SMS_SEND, true);
  if (input_ != nullptr) input_->setReadOnly(false);
  OnNumberChanged();
}

void SmsWindow::ShowReceived(const ReceivedShortMessage& message) {
  showing_ = true;
  const std::string sender = !message.name.empty() ? message.name : message.number;
  // A code page of 0 is treated as 1252.
  const std::string text = CodePageToUtf8(message.text, message.codePage != 0 ? message.codePage : 1252);
  // Keeps the field writes below from recounting; OnNumberChanged still updates the number checks
  // from the sender text.
  adjusting_ = true;
  if (number_ != nullptr) number_->setText(QtText(sender));
  if (input_ != nullptr) {
    QString shown = QtText(ShownSmsText(message.name, text, TableUtf8(STR_INVALIDCELLNUMBER)));
    // Carriage returns are dropped so each line break shows once.
    shown.remove(QLatin1Char('\r'));
    input_->setPlainText(shown);
    input_->setReadOnly(true);
  }
  adjusting_ = false;
  // Prefers the number over the name, the reverse of the shown sender, so a reply goes to an
  // address the engine can dial.
  replyTo_ = !message.number.empty() ? message.number : message.name;
  ShowWidget(window_.get(), SMS_REPLY, true);
  ShowWidget(window_.get(), SMS_FORWARD, true);
  ShowWidget(window_.get(), SMS_SEND, false);
  // The counter is blanked because nothing is being composed.
  SetWidgetText(window_.get(), SMS_COUNTER, "");
  window_->update();
}

// Returns 1 for each id handled here and 0 for any other, leaving those to the skin.
int SmsWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  switch (id) {
    case SMS_CLOSE:
    case SMS_CLOSEBTN:
      Close();
      return 1;
    case SMS_SEND:
    case SMS_OK:
      if (!showing_) OnSend();
      return 1;
    case SMS_REPLY:
      OnReply();
      return 1;
    case SMS_FORWARD:
      OnForward();
      return 1;
    case SMS_MINIMIZE:
      window_->showMinimized();
      return 1;
    case SMS_RESTORE:
      window_->showNormal();
      return 1;
    case SMS_ALWAYSONTOP:
      // Toggles stay-on-top; changing window flags hides a Qt window, which is why show() follows.
      window_->setWindowFlag(Qt::WindowStaysOnTopHint, !(window_->windowFlags() & Qt::WindowStaysOnTopHint));
      window_->show();
      return 1;
    case SMS_ADDRESSBOOK:
      OnAddressBook();
      return 1;
    case SMS_ADDPERSON:
    case SMS_SELECT:
    case SMS_INFO:
      if (context_.contacts.show && number_ != nullptr) context_.contacts.show(Utf8Text(number_->text().trimmed()));
      return 1;
    case SMS_SELKONUMBER:
      UseContactNumber(false);
      return 1;
    case SMS_SELCELLPHONENUMBER:
      UseContactNumber(true);
      return 1;
    default:
      return 0;
  }
}

// A contact from the address book (its mobile where it has a main one);
// "Call" there sends at once.
void SmsWindow::OnAddressBook() {
  if (!context_.contacts.pick || number_ == nullptr || showing_) return;
  // The pick callback can run after the window is gone; QPointer becomes null in that case.
  QPointer<SkinWindow> alive(window_.get());
  context_.contacts.pick(true, [this, alive](int result, const std::string& text) {
    // Also ignores the pick if a received message was shown in the meantime.
    if (alive == nullptr || result == kPickNothing || showing_) return;
    number_->setText(QtText(text));
    if (result == kPickAndSend) OnSend();
  });
}

// Replaces the number by the same contact's subscriber or mobile number.
void SmsWindow::UseContactNumber(bool mobile) {
  if (!context_.contacts.number || number_ == nullptr || showing_) return;
  const std::string other = context_.contacts.number(Utf8Text(number_->text().trimmed()), mobile);
  // An empty answer leaves the field unchanged.
  if (!other.empty()) number_->setText(QtText(other));
}

int SmsWindow::OnClose(SkinWindow&) {
  Close();
  return 1;
}

void SmsWindow::Close() {
  // Makes the size save and the closed callback happen once, whichever of the destructor, OnClose
  // or a button comes first.
  if (closing_) return;
  closing_ = true;
  KeepSectionWindowSize(*window_, context_.settings, "SMS");
  window_->hide();
  // The owner is told last, after the size is saved and the window hidden.
  if (context_.closed) context_.closed(this);
}

void SmsWindow::OnReply() {
  // The number write would otherwise recount before SetComposing clears showing_ and counts the
  // emptied input against the reply number's limit.
  adjusting_ = true;
  if (number_ != nullptr) number_->setText(QtText(replyTo_));
  if (input_ != nullptr) input_->clear();
  adjusting_ = false;
  SetComposing();
  if (input_ != nullptr) input_->setFocus();
}

void SmsWindow::OnForward() {
  // Keeps the received text. With the number cleared, the limit is 400, so a 300-byte text fits;
  // typing a "+" number later cuts it to 160 through OnNumberChanged.
  if (number_ != nullptr) number_->clear();
  SetComposing();
  OnTextChanged();
  if (number_ != nullptr) number_->setFocus();
}

// The counter, and the cut when the text grew past the limit.
void SmsWindow::OnTextChanged() {
  if (adjusting_ || input_ == nullptr || showing_) return;
  const std::string number = number_ != nullptr ? Utf8Text(number_->text().trimmed()) : std::string();
  // Example: 170 letters with the number "+49..." give the limit 160, so the text is cut to 160
  // letters and 0 remain.
  const SmsCount count = CountSms(Utf8Text(input_->toPlainText()), SmsByteLimit(number));
  if (count.cut) {
    // setPlainText fires textChanged again; adjusting_ keeps that call from re-entering.
    adjusting_ = true;
    input_->setPlainText(QtText(count.text));
    QTextCursor cursor = input_->textCursor();
    // A cut only drops text at the end, so the cursor goes to the end of what is kept.
    cursor.movePosition(QTextCursor::End);
    input_->setTextCursor(cursor);
    adjusting_ = false;
  }
  remaining_ = count.remaining;
  // Stored for the codePage() accessor; OnSend encodes the text again by itself.
  codePage_ = count.codePage;
  SetWidgetText(window_.get(), SMS_COUNTER, std::to_string(remaining_).c_str());
  window_->update();
}

void SmsWindow::OnNumberChanged() {
  const std::string number = number_ != nullptr ? Utf8Text(number_->text().trimmed()) : std::string();
  const bool mobile = IsMobileNumber(number);
  SetWidgetChecked(window_.get(), SMS_SELCELLPHONENUMBER, mobile);
  // An empty number checks neither box; any non-empty number without "+" or "#" counts as a
  // subscriber number.
  SetWidgetChecked(window_.get(), SMS_SELKONUMBER, !mobile && !number.empty());
  // Recounts because the limit depends on the number.
  OnTextChanged();
}

void SmsWindow::OnSend() {
  if (number_ == nullptr || input_ == nullptr || context_.phone == nullptr) return;
  std::string number = Utf8Text(number_->text().trimmed().left(kSmsNumberChars));
  std::string lastCalled;
  context_.settings->ReadText(kRootKey, setting::LastCalledNumber, &lastCalled, kLastNumberChars);
  // With no number, Send fills in the last called number and stops; a second Send then goes to it.
  if (number.empty()) {
    number_->setText(QtText(lastCalled));
    return;
  }
  const std::string text = Utf8Text(input_->toPlainText());
  // Enter in the number field with no text moves to the text instead of sending.
  if (number_->hasFocus() && text.empty()) {
    input_->setFocus();
    return;
  }
  const SmsEncoding encoded = EncodeSms(text);
  // Nothing is sent for empty text, or while an earlier send from this window awaits
  // OnSendFinished.
  if (encoded.bytes.empty() || sending_) return;
  if (!IsPlausibleSmsNumber(number)) {
    NoticeBox::Open(TableUtf8(STR_INVALIDNUMBERFORMAT), NoticeButtons::kOk, nullptr);
    return;
  }
  if (context_.beginSend && !context_.beginSend(this)) return;  // another message is on its way
  // The number is remembered only once the sending place is held.
  RememberLastNumber(*context_.settings, &lastCalled, number);
  const int result =
      context_.phone->calls().StartCall(number, "", BEARER_SMS, encoded.bytes, static_cast<uint32_t>(encoded.codePage), 0);
  // A nonzero result means the engine did not take the message, so the sending place is given
  // back.
  if (result != 0) {
    if (context_.endSend) context_.endSend(this);
    return;
  }
  // Stays set until the owner calls OnSendFinished.
  sending_ = true;
}

std::string SmsWindow::CounterText() const {
  const auto& w = window_->Widgets();
  // A skin with fewer widgets than SMS_COUNTER yields an empty string instead of indexing out of
  // range.
  return SMS_COUNTER < static_cast<int>(w.size()) ? w[SMS_COUNTER].text : std::string();
}

std::string SmsWindow::InputText() const { return input_ == nullptr ? std::string() : Utf8Text(input_->toPlainText()); }
