#pragma once
// What the chat and short message windows ask of the address book. The
// desktop program fills it from the address book it installs; an empty
// function means there is no address book, and the button does nothing.

#include <functional>
#include <string>

// The picker's results.
inline constexpr int kPickNothing = 0;  // closed, or nothing chosen
inline constexpr int kPickChosen = 1;   // OK
inline constexpr int kPickAndSend = 2;  // Call: use it and send at once

struct ContactAccess {
  using Picked = std::function<void(int result, const std::string& text)>;
  // Opens the address book to choose a contact. The text is the contact's
  // kName (its KoNumber when it has none), or with `mobile` its main mobile
  // completed with the calling code when it has one.
  std::function<void(bool mobile, Picked done)> pick;
  // Opens the entry of the contact the text names (a KoNumber, kName,
  // "*" speed-dial code or mobile), creating it when there is none.
  std::function<void(const std::string& text)> show;
  // The contact's KoNumber, or with `mobile` its mobile to dial; empty when
  // the text names no contact or the contact has no such number.
  std::function<std::string(const std::string& text, bool mobile)> number;
};
