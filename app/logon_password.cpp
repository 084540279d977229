/*
 * Checks, stores and changes the logon password, and spaces out wrong attempts. A password is kept
 * as the slow hash from HashPassword plus a random stamp in LogonPassword. AutoLogon equals
 * AutoLogonCheckValue(account, stamp) exactly when no logon is required, so every rewrite of the
 * stamp must also decide what AutoLogon becomes. An old 32-bit hash in LogonPassword is checked
 * only while no well-formed slow hash is stored. ReplaceStoredPassword does every write, for both
 * the upgrade and a new password.
 */
#include "app/logon_password.h"

#include <random>

#include "app/setting_names.h"
#include "app/settings_values.h"
#include "platform/password_hash.h"
#include "platform/tick_clock.h"

namespace {

// The stamp always differs from avoid, so an old AutoLogon value never matches the new stamp by
// accident; when the draw equals avoid, the stamp is avoid + 1, wrapping to 0 at 0xFFFFFFFF.
uint32_t RandomStamp(uint32_t avoid) {
  std::random_device random;
  uint32_t stamp = random();
  if (stamp == avoid) ++stamp;
  return stamp;
}

// The slow hash and a new stamp; AutoLogon follows the stamp when it
// matched the old one. -1 when the store refused a write.
int ReplaceStoredPassword(Settings& settings, std::string_view account, std::string_view password,
                          bool keepAutomaticLogon) {
  const std::string hash = HashPassword(password);
  if (hash.empty()) return -1;
  uint32_t oldStamp = 0;
  settings.ReadNumber(kRootKey, setting::LogonPassword, &oldStamp);
  uint32_t autoLogon = 0;
  const bool hasAutoLogon = settings.ReadNumber(kRootKey, setting::AutoLogon, &autoLogon) == 0;
  const bool wasAutomatic = hasAutoLogon && autoLogon == AutoLogonCheckValue(account, oldStamp);
  const uint32_t stamp = RandomStamp(oldStamp);
  // The hash is written before the stamp, and each write failure returns -1 at once.
  if (settings.WriteText(kRootKey, setting::LogonPasswordHash, hash) != 0) return -1;
  if (settings.WriteNumber(kRootKey, setting::LogonPassword, stamp) != 0) return -1;
  // Without a stored AutoLogon the logon stays required, and nothing more is written.
  if (!hasAutoLogon) return 0;
  const uint32_t check = AutoLogonCheckValue(account, stamp);
  // Only the upgrade path passes true; a new password from StoreLogonPassword leaves even an
  // automatic logon required.
  if (keepAutomaticLogon && wasAutomatic) return settings.WriteNumber(kRootKey, setting::AutoLogon, check);
  // A required logon must stay required, even if the old value happens to
  // match the new stamp.
  if (autoLogon == check) return settings.WriteNumber(kRootKey, setting::AutoLogon, check + 1);
  return 0;
}

}  // namespace

// A well-formed slow hash decides alone, so an old 32-bit value left in LogonPassword then opens
// nothing. The 32-bit check runs only when the slow hash is missing or malformed, and a match
// returns true even when the upgrade's writes fail.
bool CheckLogonPassword(Settings& settings, std::string_view account, std::string_view typed) {
  std::string stored;
  if (settings.ReadText(kRootKey, setting::LogonPasswordHash, &stored) == 0 && IsPasswordHash(stored)) {
    return VerifyPasswordHash(stored, typed);
  }
  uint32_t legacy = 0;
  if (settings.ReadNumber(kRootKey, setting::LogonPassword, &legacy) != 0) return false;
  if (PasswordHash(account, typed) != legacy) return false;
  ReplaceStoredPassword(settings, account, typed, true);  // a failed upgrade is tried again next time
  return true;
}

int StoreLogonPassword(Settings& settings, std::string_view account, std::string_view password) {
  return ReplaceStoredPassword(settings, account, password, false);
}

// The checks run in this order, so a wrong current password is reported before anything about the
// new ones. Checking the current password may itself upgrade an old hash before the new one is
// stored. The comparison is exact, so "new1" and "NEW1" differ.
PasswordChange ChangeLogonPassword(Settings& settings, std::string_view account, std::string_view current,
                                   std::string_view newPassword, std::string_view repeated) {
  if (!CheckLogonPassword(settings, account, current)) return PasswordChange::kWrongPassword;
  if (newPassword.empty()) return PasswordChange::kEmptyPassword;
  if (newPassword != repeated) return PasswordChange::kPasswordsDiffer;
  return StoreLogonPassword(settings, account, newPassword) == 0 ? PasswordChange::kChanged : PasswordChange::kNotStored;
}

// With checkValue 77 and a tick of 5 the result is 5; a tick of 77 gives 78.
uint32_t AutoLogonValue(bool requireLogon, uint32_t checkValue, const std::function<uint32_t()>& tick) {
  if (!requireLogon) return checkValue;
  const uint32_t value = tick();
  return value != checkValue ? value : value + 1;
}

// The delays run 1000, 2000, 4000, 8000 and 16000 ms; the sixth failure would give 32000 and is
// cut to 30000, as is every later one. The count stops at 16.
void LogonAttemptDelay::RecordFailure(uint32_t nowMs) {
  if (failures_ < 16) ++failures_;
  uint32_t delay = kFirstDelayMs << (failures_ - 1);
  if (delay > kMaxDelayMs || failures_ > 6) delay = kMaxDelayMs;
  allowedAt_ = nowMs + delay;
}

// TickDiff gives a signed difference, so an allowedAt_ that wrapped past zero still yields the
// right wait.
uint32_t LogonAttemptDelay::MsUntilAllowed(uint32_t nowMs) const {
  if (failures_ == 0) return 0;
  const int32_t left = TickDiff(allowedAt_, nowMs);
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// No account means the first-logon window runs instead of the password. A missing AutoLogon counts
// as required.
bool LogonPasswordRequired(const Settings& settings) {
  StartupSettings startup;
  ReadStartupSettings(settings, &startup);
  if (!startup.hasAccount) return false;  // the first logon comes first
  uint32_t autoLogon = 0;
  if (settings.ReadNumber(kRootKey, setting::AutoLogon, &autoLogon) != 0) return true;
  return autoLogon != AutoLogonCheckValue(startup.account, startup.logonPassword);
}
