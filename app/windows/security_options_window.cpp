/*
 * Runs the security preferences page as a skinned modal dialog. When it opens, the stored settings
 * fill the check boxes. OK writes caller-id withholding and the refusal of withheld callers to the
 * settings and to a running phone, stores the auto-logon value, and closes the page. The
 * change-password button checks and stores a new password and leaves the page open. SecurityPage
 * is the dialog's procedure and holds the settings, the window once it is set up, and the account
 * read at start.
 */
#include "app/logon_password.h"
#include "app/setting_names.h"
#include "app/settings.h"
#include "app/settings_values.h"
#include "app/windows/event_texts.h"
#include "app/windows/preferences_window.h"
#include "app/windows/preferences_window_controls.h"
#include "engine/phone.h"
#include "platform/tick_clock.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/widget_names.h"

// The security page (SECURITY): whether the program asks for its password
// at start, caller-id withholding and the refusal of withheld callers, and
// the password change.

namespace {

constexpr char kPasswordCaption[] = "New password";
// Longest current password passed on to the check; the three fields themselves are limited to
// kLogonPasswordMax as they are typed.
constexpr size_t kTypedPasswordMax = 299;

class SecurityPage final : private SkinProcedure {
 public:
  explicit SecurityPage(PreferencesContext& context) : c_(context), s_(*context.settings) {}

  int Run(QWidget* parent) { return page::RunPage(parent, SECTION_SECURITY, TableUtf8(STR_W_SEC), this); }

 private:
  int OnInitDialog(SkinWindow& window, std::intptr_t) override {
    w_ = &window;
    StartupSettings startup;
    ReadStartupSettings(s_, &startup);
    account_ = startup.account;
    uint32_t autoLogon = 0;
    const bool hasAutoLogon = s_.ReadNumber(kRootKey, setting::AutoLogon, &autoLogon) == 0;
    // The box is left unchecked only when a stored auto-logon value exists and equals the check
    // value for this account and its stored password; a missing setting or any other value means
    // logon is required.
    const bool automatic = hasAutoLogon && autoLogon == AutoLogonCheckValue(account_, startup.logonPassword);
    page::Check(w_, SECURITY_REQUIRELOGON, !automatic);
    // The boxes show the positive sense: checked means caller id is sent (CLIR 0) and withheld
    // callers are accepted (RefuseCLIR 0), so missing settings leave both checked.
    page::Check(w_, SECURITY_CLID, Number(setting::CLIR) == 0);
    page::Check(w_, SECURITY_ACCEPTNOCLID, Number(setting::RefuseCLIR) == 0);
    page::SetFieldLimit(w_, SECURITY_CURRENTPASSWORD, static_cast<int>(kLogonPasswordMax));
    page::SetFieldLimit(w_, SECURITY_NEWPASSWORD, static_cast<int>(kLogonPasswordMax));
    page::SetFieldLimit(w_, SECURITY_NEWPASSWORD2, static_cast<int>(kLogonPasswordMax));
    if (QWidget* current = w_->Child(SECURITY_CURRENTPASSWORD)) current->setFocus();
    return 1;
  }

  int OnCommand(SkinWindow&, int id, int, QWidget*) override {
    switch (id) {
      case SECURITY_OK:
        OnOk();
        return 1;
      case SECURITY_CLOSE:
      case SECURITY_CANCEL:
        EndSkinnedDialog(w_, 0);
        return 1;
      case SECURITY_CHANGEPASSWORD:
        OnChangePassword();
        return 1;
      default:
        return 0;
    }
  }

  int OnClose(SkinWindow&) override {
    EndSkinnedDialog(w_, 0);
    return 1;
  }

  // A failed read leaves value at 0, so a setting never written counts as 0.
  uint32_t Number(const char* name) const {
    uint32_t value = 0;
    s_.ReadNumber(kRootKey, name, &value);
    return value;
  }

  void OnOk() {
    const uint32_t clir = !page::Checked(w_, SECURITY_CLID);
    const uint32_t refuseClir = !page::Checked(w_, SECURITY_ACCEPTNOCLID);
    s_.WriteNumber(kRootKey, setting::CLIR, clir);
    s_.WriteNumber(kRootKey, setting::RefuseCLIR, refuseClir);
    // The running phone gets the same values as the stored settings, when there is one.
    if (c_.phone != nullptr) {
      c_.phone->settings.clir = static_cast<int>(clir);
      c_.phone->settings.refuseClir = static_cast<int>(refuseClir);
    }
    // The password stamp is read again here rather than taken from the open, because a change on
    // this page may have replaced it.
    uint32_t stamp = 0;
    s_.ReadNumber(kRootKey, setting::LogonPassword, &stamp);
    const uint32_t check = AutoLogonCheckValue(account_, stamp);
    s_.WriteNumber(kRootKey, setting::AutoLogon,
                   AutoLogonValue(page::Checked(w_, SECURITY_REQUIRELOGON), check, [] { return TickCount(); }));
    EndSkinnedDialog(w_, 0);
  }

  void OnChangePassword() {
    const std::string current = page::Cut(page::FieldText(w_, SECURITY_CURRENTPASSWORD), kTypedPasswordMax);
    const std::string fresh = page::FieldText(w_, SECURITY_NEWPASSWORD);
    const std::string repeated = page::FieldText(w_, SECURITY_NEWPASSWORD2);
    switch (ChangeLogonPassword(s_, account_, current, fresh, repeated)) {
      case PasswordChange::kWrongPassword:
        page::Message(w_, STR_WRONGPASSWORD, kPasswordCaption);
        return;
      case PasswordChange::kEmptyPassword:
        page::Message(w_, STR_PASSWORDEMPTY, kPasswordCaption);
        return;
      case PasswordChange::kPasswordsDiffer:
        page::Message(w_, STR_PASSWORDSDONTMATCH, kPasswordCaption);
        return;
      case PasswordChange::kNotStored:
        return;  // a failed write is silent, as every other one
      case PasswordChange::kChanged:
        break;
    }
    // After a change the notice shows and all three password fields are emptied, while the page
    // stays open.
    page::Message(w_, STR_PASSWORDCHANGED, kPasswordCaption);
    for (int field : {SECURITY_CURRENTPASSWORD, SECURITY_NEWPASSWORD, SECURITY_NEWPASSWORD2}) {
      page::SetFieldText(w_, field, "");
    }
  }

  PreferencesContext& c_;
  Settings& s_;
  SkinWindow* w_ = nullptr;
  std::string account_;
};

}  // namespace

int RunSecurityPage(QWidget* parent, PreferencesContext& context) {
  // Without settings no page is shown and -1 is returned.
  if (context.settings == nullptr) return -1;
  SecurityPage page(context);
  return page.Run(parent);
}
