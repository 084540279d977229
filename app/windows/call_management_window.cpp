#include "app/windows/call_management_window.h"

#include <QLineEdit>
#include <QPointer>
#include <algorithm>
#include <cstdint>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/event_texts.h"
#include "app/windows/main_window.h"
#include "app/windows/number_text.h"
#include "app/windows/preferences_window_controls.h"
#include "engine/data_service.h"
#include "engine/events.h"
#include "engine/forwarding.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/widget_names.h"

namespace {

// The service reports this status when it could not say what its
// forwarding is; the page then leaves its boxes alone.
constexpr int kForwardingStatusUnknown = 10;

// UserStatus values.
constexpr uint32_t kStatusOnline = 0;
constexpr uint32_t kStatusShownOffline = 1;
constexpr uint32_t kStatusOffline = 2;

// Autoanswer values.
constexpr uint32_t kAnswerRing = 0;
constexpr uint32_t kAnswerRefuse = 1;
constexpr uint32_t kAnswerAccept = 2;

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A text made only of dial characters is a number of its own, whether or
// not a contact has it.
bool IsDialText(const std::string& text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '#' || c == '*' || c == ' ';
  });
}

class CallManagementPage final : private SkinProcedure {
 public:
  CallManagementPage(MainWindow& main, CallManagementContext& context)
      : main_(main), c_(context), s_(*context.settings) {}

  int Run() {
    const int result = page::RunPage(&main_.window(), SECTION_CALLMGMT, TableUtf8(STR_W_CALLM), this);
    Forget();
    return result;
  }

 private:
  // --- opening ---------------------------------------------------------------
  int OnInitDialog(SkinWindow& window, std::intptr_t) override {
    w_ = &window;
    // The service's answer to the forwarding question comes through the main
    // window while the page is open; the main window still sees it too (its
    // forwarding lights).
    listener_ = main_.AddEventListener([this](const EngineEvent& event, intptr_t*) {
      if (event.code == EV_FORWARDINGSTATE) OnForwardingState();
      return false;
    });
    page::Check(w_, CALLMGMT_OFFLINECALLSMS, Number(setting::OfflineCallSMS) != 0);
    const uint32_t autoanswer = Number(setting::Autoanswer);
    int answer = CALLMGMT_ONCALLRING;
    if (Number(setting::AMActive) != 0) {
      answer = CALLMGMT_ONCALLANSMC;
    } else if (Number(setting::CFNA) != 0) {
      answer = CALLMGMT_ONCALLDEFLECT;
    } else if (autoanswer == kAnswerRefuse) {
      answer = CALLMGMT_ONCALLREFUSE;
    } else if (autoanswer == kAnswerAccept) {
      answer = CALLMGMT_ONCALLACCEPT;
    }
    CheckOne(answer, {CALLMGMT_ONCALLRING, CALLMGMT_ONCALLREFUSE, CALLMGMT_ONCALLDEFLECT, CALLMGMT_ONCALLACCEPT,
                      CALLMGMT_ONCALLANSMC});
    const uint32_t status = Number(setting::UserStatus);
    CheckOne(status == kStatusShownOffline ? CALLMGMT_SHOWOFFLINE
             : status == kStatusOffline    ? CALLMGMT_BEOFFLINE
                                           : CALLMGMT_ONLINE,
             {CALLMGMT_ONLINE, CALLMGMT_SHOWOFFLINE, CALLMGMT_BEOFFLINE});
    page::Check(w_, CALLMGMT_AUTOACCEPTALL, Number(setting::AutoacceptAll) != 0);
    uint32_t wait = 15;
    s_.ReadNumber(kRootKey, setting::CFNAWait, &wait);
    page::SetFieldText(w_, CALLMGMT_ONCALLWAIT, std::to_string(std::min<uint32_t>(wait, kMaxNoAnswerWaitSeconds)));
    page::SetFieldLimit(w_, CALLMGMT_ONCALLWAIT, 3);
    page::SetFieldText(w_, CALLMGMT_DEFLECTNUMBER, NameFor(Text(setting::CFNANumber, kCallNumberMaxBytes)));
    page::SetFieldText(w_, CALLMGMT_REFUSETEXT, Text(setting::RefuseMessage, kRefuseTextMaxBytes));
    // Until the service says how it forwards, no box is checked and OK
    // leaves its forwarding alone.
    CheckOne(-1, {CALLMGMT_FWDUNCONDITIONAL, CALLMGMT_FWDOFFLINE, CALLMGMT_FWDDISABLED});
    FormatWhileTyping(CALLMGMT_FWDNUMBER);
    FormatWhileTyping(CALLMGMT_DEFLECTNUMBER);
    forwardingReceived_ = false;
    if (c_.phone != nullptr) SetForwarding(*c_.phone, FORWARD_ASK, "");
    if (QWidget* field = w_->Child(CALLMGMT_FWDNUMBER)) field->setFocus();
    return 1;
  }

  // --- commands --------------------------------------------------------------
  int OnCommand(SkinWindow&, int id, int, QWidget*) override {
    switch (id) {
      case CALLMGMT_OK:
        OnOk();
        return 1;
      case CALLMGMT_CLOSE:
      case CALLMGMT_CANCEL:
        End();
        return 1;
      case CALLMGMT_MINIMIZE:
        w_->showMinimized();
        return 1;
      case CALLMGMT_FWDAB:
        PickInto(CALLMGMT_FWDNUMBER);
        return 1;
      case CALLMGMT_DEFLECTAB:
        PickInto(CALLMGMT_DEFLECTNUMBER);
        return 1;
      case CALLMGMT_ANSMCGREETING:
        OnGreeting();
        return 1;
      default:
        return 0;  // the choices keep their own state; CALLINGCARD does nothing
    }
  }

  int OnClose(SkinWindow&) override {
    End();
    return 1;
  }

  // The service's forwarding: its number and mode, unless it could not say.
  void OnForwardingState() {
    if (w_ == nullptr || c_.phone == nullptr) return;
    const ForwardingState state = c_.phone->session().forwarding();
    if (state.status == kForwardingStatusUnknown) return;
    page::SetFieldText(w_, CALLMGMT_FWDNUMBER, NameFor(state.number));
    CheckOne(state.mode == FORWARD_ALWAYS         ? CALLMGMT_FWDUNCONDITIONAL
             : state.mode == FORWARD_WHEN_OFFLINE ? CALLMGMT_FWDOFFLINE
                                                  : CALLMGMT_FWDDISABLED,
             {CALLMGMT_FWDUNCONDITIONAL, CALLMGMT_FWDOFFLINE, CALLMGMT_FWDDISABLED});
    forwardingReceived_ = true;
  }

  void PickInto(int field) {
    if (!c_.pick) return;
    QPointer<SkinWindow> window = w_;
    c_.pick([window, field](int result, const std::string& text) {
      if (window && result != kPickNothing && !text.empty()) page::SetFieldText(window, field, text);
    });
  }

  void OnGreeting() {
    if (!c_.voicePlayer) return;
    std::string greeting = Text(setting::AMMsg, 259);
    c_.voicePlayer(w_, &greeting);
    // The greeting's name is kept whatever the player's answer; OK of this
    // page sends it to the service when the file changed.
    s_.WriteText(kRootKey, setting::AMMsg, greeting);
  }

  void OnOk() {
    if (forwardingReceived_ && c_.phone != nullptr) SendForwarding();
    const bool machine = page::Checked(w_, CALLMGMT_ONCALLANSMC);
    bool deflect = page::Checked(w_, CALLMGMT_ONCALLDEFLECT);
    const uint32_t oldStatus = Number(setting::UserStatus);
    const uint32_t status = page::Checked(w_, CALLMGMT_BEOFFLINE)     ? kStatusOffline
                            : page::Checked(w_, CALLMGMT_SHOWOFFLINE) ? kStatusShownOffline
                                                                      : kStatusOnline;
    const uint32_t autoanswer = page::Checked(w_, CALLMGMT_ONCALLREFUSE)   ? kAnswerRefuse
                                : page::Checked(w_, CALLMGMT_ONCALLACCEPT) ? kAnswerAccept
                                                                           : kAnswerRing;
    const std::string deflectTo = DeflectNumber();
    if (deflectTo.empty()) deflect = false;
    s_.WriteNumber(kRootKey, setting::AMActive, machine ? 1 : 0);
    s_.WriteNumber(kRootKey, setting::CFNA, deflect ? 1 : 0);
    s_.WriteNumber(kRootKey, setting::CFNAWait, WaitSeconds());
    s_.WriteText(kRootKey, setting::CFNANumber, deflectTo);
    s_.WriteText(kRootKey, setting::RefuseMessage,
                 page::Cut(page::FieldText(w_, CALLMGMT_REFUSETEXT), kRefuseTextMaxBytes));
    s_.WriteNumber(kRootKey, setting::Autoanswer, autoanswer);
    s_.WriteNumber(kRootKey, setting::AutoacceptAll, page::Checked(w_, CALLMGMT_AUTOACCEPTALL) ? 1 : 0);
    s_.WriteNumber(kRootKey, setting::OfflineCallSMS, page::Checked(w_, CALLMGMT_OFFLINECALLSMS) ? 1 : 0);
    s_.WriteNumber(kRootKey, setting::UserStatus, status);
    if (c_.applyEngineSettings) c_.applyEngineSettings();
    if (c_.phone != nullptr) {
      // The status is what the next registration tells the service.
      c_.phone->settings.userStatus = static_cast<int>(status);
      // Leaving "offline" brings the client back online before it registers
      // with its new status.
      if (oldStatus == kStatusOffline && status != kStatusOffline) c_.phone->session().GoOnline();
      c_.phone->dataService().UploadGreetingIfChanged();
      c_.phone->session().RegisterNow();
    }
    main_.window().update();
    End();
  }

  // The forwarding the boxes ask for: always with a number, when offline
  // with a number, otherwise off.
  void SendForwarding() {
    std::string number;
    const std::string typed = page::Cut(page::FieldText(w_, CALLMGMT_FWDNUMBER), kCallNumberMaxBytes);
    if (!typed.empty()) NumberFor(typed, &number);
    number = DialableNumber(number);  // the service takes the number without its dashes
    if (page::Checked(w_, CALLMGMT_FWDUNCONDITIONAL) && !number.empty()) {
      SetForwarding(*c_.phone, FORWARD_ALWAYS, number);
    } else if (!page::Checked(w_, CALLMGMT_FWDOFFLINE) || number.empty()) {
      SetForwarding(*c_.phone, FORWARD_OFF, "");
    } else {
      SetForwarding(*c_.phone, FORWARD_WHEN_OFFLINE, number);
    }
  }

  // Where unanswered calls go: a contact's number, or a number typed as
  // such; a name that is nobody's leaves it empty (and passing on off).
  std::string DeflectNumber() const {
    const std::string typed = page::Cut(page::FieldText(w_, CALLMGMT_DEFLECTNUMBER), kCallNumberMaxBytes);
    std::string number;
    if (typed.empty()) return number;
    if (NumberFor(typed, &number) || IsDialText(typed)) return page::Cut(number, kCallNumberMaxBytes);
    return {};
  }

  // The wait as typed, kept within what the engine takes (a larger number
  // would wrap its tick deadline).
  uint32_t WaitSeconds() const {
    const std::string typed = page::FieldText(w_, CALLMGMT_ONCALLWAIT);
    uint32_t seconds = 0;
    for (char c : typed) {
      if (c < '0' || c > '9') break;
      seconds = std::min<uint32_t>(seconds * 10 + static_cast<uint32_t>(c - '0'), kMaxNoAnswerWaitSeconds);
    }
    return seconds;
  }

  // --- helpers ---------------------------------------------------------------
  void End() {
    Forget();
    if (w_ != nullptr) EndSkinnedDialog(w_, 0);
  }

  void Forget() {
    if (listener_ != 0) main_.RemoveEventListener(listener_);
    listener_ = 0;
  }

  void CheckOne(int chosen, std::initializer_list<int> group) {
    for (int control : group) page::Check(w_, control, control == chosen);
  }

  // Number fields take the written form while the user types.
  void FormatWhileTyping(int control) {
    auto* field = qobject_cast<QLineEdit*>(w_->Child(control));
    if (field == nullptr) return;
    field->setMaxLength(static_cast<int>(kCallNumberMaxBytes));
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
      const NumberFieldEdit edit = FormatNumberField(text.toUtf8().toStdString(), field->cursorPosition(), false);
      if (!edit.changed) return;
      field->setText(FromUtf8(edit.text));
      field->setCursorPosition(edit.caret);
    });
  }

  std::string NameFor(const std::string& number) const {
    if (number.empty() || !c_.lookupName) return number;
    return c_.lookupName(number);
  }

  bool NumberFor(const std::string& text, std::string* number) const {
    if (c_.lookupNumber) return c_.lookupNumber(text, number);
    *number = text;
    FormatNumberText(number);
    return false;
  }

  uint32_t Number(const char* name) const {
    uint32_t value = 0;
    s_.ReadNumber(kRootKey, name, &value);
    return value;
  }

  std::string Text(const char* name, size_t maxBytes) const {
    std::string value;
    s_.ReadText(kRootKey, name, &value);
    return page::Cut(value, maxBytes);
  }

  MainWindow& main_;
  CallManagementContext& c_;
  Settings& s_;
  SkinWindow* w_ = nullptr;
  int listener_ = 0;
  bool forwardingReceived_ = false;
};

}  // namespace

int RunCallManagementPage(MainWindow& main, CallManagementContext& context) {
  if (context.settings == nullptr) return -1;
  CallManagementPage page(main, context);
  return page.Run();
}

void InstallCallManagementWindow(MainWindow& main, CallManagementContext context) {
  main.SetCommandHandler(MAIN_CALLMANAGEMENT, [&main, context]() mutable { RunCallManagementPage(main, context); });
}
