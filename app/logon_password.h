#pragma once
// The password that guards the program on a shared computer: checking it
// at logon, changing it, and the pause after wrong attempts.
//
// The old stored form, `LogonPassword`, is a 32-bit hash that anyone who can
// read the settings can reverse in seconds. New passwords are kept as a
// salted slow hash (`LogonPasswordHash`); `LogonPassword` then holds a
// random stamp, so that the auto-logon check (`AutoLogon` against the check
// value of `LogonPassword`) still works and says nothing about the
// password. An old 32-bit hash is still accepted once and is replaced by the
// slow hash on that successful check.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/settings.h"

// The longest password the logon and security pages take.
inline constexpr size_t kLogonPasswordMax = 15;

// True when typed is the logon password. A match against an old 32-bit
// hash stores the slow hash in its place (an automatic logon stays
// automatic, a required one stays required).
bool CheckLogonPassword(Settings& settings, std::string_view account, std::string_view typed);

// True when the password must be typed before the program logs on: an
// account is stored and `AutoLogon` is missing or differs from the check
// value of `LogonPassword` (the security page's "require logon"). Read
// afresh each time, so a change on that page counts at once.
bool LogonPasswordRequired(const Settings& settings);

// Stores a new password as a slow hash with a fresh stamp in
// `LogonPassword`. `AutoLogon` is left alone: it no longer matches the new
// stamp, so the next start asks for the password until the security page's
// OK computes it again. Returns 0, or -1 when nothing could be stored.
int StoreLogonPassword(Settings& settings, std::string_view account, std::string_view password);

enum class PasswordChange {
  kChanged,
  kWrongPassword,   // the current password does not match
  kEmptyPassword,   // the new password is empty
  kPasswordsDiffer, // the two new passwords differ
  kNotStored,       // the store refused the write
};
PasswordChange ChangeLogonPassword(Settings& settings, std::string_view account, std::string_view current,
                                   std::string_view newPassword, std::string_view repeated);

// The `AutoLogon` value the security page stores: the check value when no
// logon is required, else a value that differs from it (taken from the tick
// count, as any other value would do).
uint32_t AutoLogonValue(bool requireLogon, uint32_t checkValue, const std::function<uint32_t()>& tick);

// The pause after wrong passwords: none before the first failure, then one
// second, doubling with every further failure up to half a minute. Guessing
// through the dialog becomes slow; the owner who mistypes once hardly waits.
class LogonAttemptDelay {
 public:
  static constexpr uint32_t kFirstDelayMs = 1000;
  static constexpr uint32_t kMaxDelayMs = 30000;

  void RecordFailure(uint32_t nowMs);
  // Milliseconds until the next attempt is taken; 0 when it is taken now.
  uint32_t MsUntilAllowed(uint32_t nowMs) const;
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
  uint32_t allowedAt_ = 0;
};
