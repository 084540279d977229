#include "app/windows/call_transfer_window.h"

#include <QLineEdit>
#include <QPointer>
#include <mutex>
#include <vector>

#include "app/windows/chat_window_controls.h"
#include "app/windows/event_texts.h"
#include "app/windows/main_window.h"
#include "app/windows/notice_box.h"
#include "app/windows/number_text.h"
#include "engine/call_control.h"
#include "engine/call_hold.h"
#include "engine/conference.h"
#include "engine/phone.h"
#include "engine/reliable_send.h"
#include "skin/string_table.h"
#include "skin/widget_names.h"

namespace {

constexpr int kWatchMs = 100;
// A run the engine starts as the third call comes through is under way
// by then.
constexpr int kRunStartMs = 1000;
constexpr size_t kNumberMaxBytes = 30;

// The voice lines of the engine, in order.
std::vector<CallSlot> VoiceLines(tPhone& phone) {
  std::vector<CallSlot> lines;
  for (const CallSlot& slot : phone.Calls()) {
    if (slot.Carries(BEARER_VOICE)) lines.push_back(slot);
  }
  return lines;
}

const CallSlot* Find(const std::vector<CallSlot>& lines, uint32_t callId) {
  for (const CallSlot& slot : lines) {
    if (slot.callId == callId) return &slot;
  }
  return nullptr;
}

// Asks about the gateway first when a number needs it; then runs go.
void ConfirmGatewayThen(bool gateway, std::function<void()> go) {
  if (!gateway) {
    go();
    return;
  }
  NoticeBox::Open(TableUtf8(STR_CONFIRMTRANSFERGW), NoticeButtons::kYesNo, [go = std::move(go)](int answer) {
    if (answer == kNoticeAccepted) go();
  });
}

}  // namespace

CallTransferWindow::CallTransferWindow(MainWindow& main, tPhone& phone, ContactAccess contacts, uint32_t lineId)
    : main_(main), phone_(phone), contacts_(std::move(contacts)), lineId_(lineId) {
  window_ = MakeSectionWindow(SECTION_CALLTRANSFER, this, STR_W_CTRANS);
  window_->setObjectName(QStringLiteral("CallTransfer"));
  field_ = qobject_cast<QLineEdit*>(window_->Child(CALLTRANSFER_NUMBER));
  if (field_ != nullptr) {
    field_->setMaxLength(static_cast<int>(kNumberMaxBytes));
    QLineEdit* field = field_;
    QObject::connect(field_, &QLineEdit::textEdited, field_, [field](const QString& text) {
      const NumberFieldEdit edit = FormatNumberField(Utf8Text(text), field->cursorPosition(), false);
      if (!edit.changed) return;
      field->setText(QtText(edit.text));
      field->setCursorPosition(edit.caret);
    });
    QObject::connect(field_, &QLineEdit::returnPressed, window_.get(), [this] { Transfer(); });
  }
  watch_.setInterval(kWatchMs);
  QObject::connect(&watch_, &QTimer::timeout, [this] { Watch(); });
}

CallTransferWindow::~CallTransferWindow() { watch_.stop(); }

int CallTransferWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  switch (id) {
    case CALLTRANSFER_TRANSFER:
      Transfer();
      return 1;
    case CALLTRANSFER_CLOSE:
    case CALLTRANSFER_CANCEL:
      Close();
      return 1;
    case CALLTRANSFER_MINIMIZE:
      window_->showMinimized();
      return 1;
    case CALLTRANSFER_RESTORE:
      window_->showNormal();
      return 1;
    case CALLTRANSFER_ALWAYSONTOP:
      window_->setWindowFlag(Qt::WindowStaysOnTopHint, !(window_->windowFlags() & Qt::WindowStaysOnTopHint));
      window_->show();
      return 1;
    case CALLTRANSFER_ADDRESSBOOK:
      OnAddressBook();
      return 1;
    case CALLTRANSFER_SELECT:
      OnSelect();
      return 1;
    default:
      return 0;
  }
}

int CallTransferWindow::OnClose(SkinWindow&) {
  Close();
  return 1;
}

// A contact from the address book; its Call button transfers at once.
void CallTransferWindow::OnAddressBook() {
  if (!contacts_.pick || field_ == nullptr || progress_ != TransferProgress::kChoosing) return;
  QPointer<SkinWindow> alive(window_.get());
  contacts_.pick(false, [this, alive](int result, const std::string& text) {
    if (alive == nullptr || result == kPickNothing || progress_ != TransferProgress::kChoosing) return;
    field_->setText(QtText(text));
    if (result == kPickAndSend) Transfer();
  });
}

// The contact the field names: its entry opens (created when there is none).
void CallTransferWindow::OnSelect() {
  if (contacts_.show && field_ != nullptr && !field_->text().trimmed().isEmpty()) {
    contacts_.show(Utf8Text(field_->text().trimmed()));
  }
}

void CallTransferWindow::Transfer() {
  if (progress_ != TransferProgress::kChoosing || field_ == nullptr) return;
  std::string typed = Utf8Text(field_->text().trimmed());
  // A contact's name stands for its number.
  if (contacts_.number) {
    const std::string number = contacts_.number(typed, false);
    if (!number.empty()) typed = number;
  }
  const std::string number = DialableNumber(typed);
  if (number.empty()) return;
  ConfirmGatewayThen(phone_.conference().TransferNeedsGateway(number, lineId_),
                     [this, number] { StartCalling(number); });
}

void CallTransferWindow::StartCalling(const std::string& number) {
  if (progress_ != TransferProgress::kChoosing) return;
  // The line waits on hold while the third party is called; the engine
  // takes one hold message at a time.
  if (phone_.reliableSend().busy() || phone_.hold().SetHold(lineId_, kHoldFlag) != 0) {
    Finish(TransferProgress::kFailed);
    return;
  }
  number_ = number;
  if (phone_.calls().StartCall(number, "", BEARER_VOICE, "", 0, 0) != 0) {
    Finish(TransferProgress::kFailed);
    return;
  }
  // The engine joins the line to the third party once that call is
  // through; should the note come too late, the window joins them itself.
  merged_ = phone_.conference().TransferCall(lineId_, 0) == 0;
  progress_ = TransferProgress::kCalling;
  window_->setWindowTitle(QtText(TableUtf8(STR_TRANSFERRING, number)));
  if (field_ != nullptr) field_->setEnabled(false);
  watchedMs_ = 0;
  watch_.start();
}

// Follows the transfer from the engine's lines: the third call coming
// through, the two joined and both released by the join.
void CallTransferWindow::Watch() {
  watchedMs_ += kWatchMs;
  const std::vector<CallSlot> lines = VoiceLines(phone_);
  const CallSlot* line = Find(lines, lineId_);
  if (progress_ == TransferProgress::kCalling) {
    if (line == nullptr) {
      Finish(TransferProgress::kFailed);  // the held party hung up
      return;
    }
    for (const CallSlot& slot : lines) {
      if (slot.callId != lineId_ && slot.connected) thirdId_ = slot.callId;
    }
    const int setup = phone_.calls().state();
    const bool setupOver = setup != SETUP_CALLING && setup != SETUP_ALERTING && setup != SETUP_CONFIRMED;
    if (thirdId_ == 0) {
      if (watchedMs_ > kCallingMs) phone_.calls().CancelSetup();  // nobody answers: the window's own call ends
      if ((setupOver && watchedMs_ > kRunStartMs) || watchedMs_ > kCallingMs) Finish(TransferProgress::kFailed);
      return;
    }
    if (!merged_) {
      if (phone_.reliableSend().busy()) return;  // the hold is still on its way
      if (phone_.conference().TransferCall(lineId_, thirdId_) != 0) {
        Finish(TransferProgress::kFailed);
        return;
      }
    }
    progress_ = TransferProgress::kJoining;
    watchedMs_ = 0;
    return;
  }
  if (progress_ == TransferProgress::kJoining) {
    const bool thirdLeft = Find(lines, thirdId_) == nullptr;
    if (line == nullptr && thirdLeft) {
      Finish(TransferProgress::kTransferred);
    } else if (watchedMs_ > kJoiningMs || (watchedMs_ > kRunStartMs && !phone_.conference().running())) {
      // The run ended and kept the calls: the parties never joined.
      Finish(TransferProgress::kFailed);
    }
  }
}

void CallTransferWindow::Finish(TransferProgress result) {
  watch_.stop();
  if (result == TransferProgress::kFailed) {
    // The third call (when it came through) stays; the line is taken back
    // once nothing else talks.
    if (thirdId_ == 0 && !phone_.reliableSend().busy()) phone_.hold().SetHold(lineId_, 0);
  }
  progress_ = result;
  const std::string text = result == TransferProgress::kTransferred ? TableUtf8(STR_TRANSFERREDTO) + " " + number_
                                                                      : TableUtf8(STR_TRANSFERFAILED);
  window_->setWindowTitle(QtText(text));
  NoticeBox::Open(text, NoticeButtons::kOk, nullptr);
  if (result == TransferProgress::kFailed && field_ != nullptr) field_->setEnabled(true);
  if (result == TransferProgress::kFailed) progress_ = TransferProgress::kChoosing;
  if (result == TransferProgress::kTransferred) window_->hide();
}

void CallTransferWindow::Close() {
  // A transfer under way goes on; only the window goes.
  window_->hide();
}

// ---------------------------------------------------------------------------

namespace {

// Several lines: the selected party, or the engine's choice, joined to the
// other line. One line while a third party is being called: the line is
// handed to that party once it answers.
void TransferBetweenLines(MainWindow& main, tPhone& phone) {
  const uint32_t chosen = main.lines().selectedCallId();
  tPhone* target = &phone;
  ConfirmGatewayThen(phone.conference().TransferNeedsGateway("", chosen),
                     [target, chosen] { target->conference().TransferCall(chosen, 0); });
}

}  // namespace

void InstallCallTransfer(MainWindow& main, tPhone& phone, std::function<ContactAccess()> contacts,
                         std::unique_ptr<CallTransferWindow>** open) {
  auto window = std::make_shared<std::unique_ptr<CallTransferWindow>>();
  if (open != nullptr) *open = window.get();
  main.SetCommandHandler(MAIN_TRANSFER, [&main, &phone, contacts, window] {
    const std::vector<CallSlot> lines = VoiceLines(phone);
    if (lines.empty()) return;
    if (lines.size() > 1) {
      TransferBetweenLines(main, phone);
      return;
    }
    // One line: a running transfer keeps its window, a finished one makes
    // room for the next.
    if (*window && (*window)->progress() != TransferProgress::kChoosing && (*window)->progress() != TransferProgress::kTransferred &&
        (*window)->lineId() == lines[0].callId) {
      (*window)->window().show();
      return;
    }
    const SetupInfo setup = phone.calls().setup();
    if (setup.bearer == BEARER_VOICE && (setup.state == SETUP_CALLING || setup.state == SETUP_ALERTING)) {
      TransferBetweenLines(main, phone);
      return;
    }
    *window = std::make_unique<CallTransferWindow>(main, phone, contacts ? contacts() : ContactAccess{}, lines[0].callId);
    (*window)->window().show();
    (*window)->window().raise();
  });
}
