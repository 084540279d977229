#pragma once
// The call-management page (CALLMGMT, main window command 24): forwarding
// on the service, what happens to a call that comes in (ring, refuse with a
// text, pass on to another number, answer at once, the answering machine),
// the wait before an unanswered call is passed on, and how others see me.
// The page shows the stored values when it opens and asks the service for
// its forwarding; OK stores and applies everything, Close and Cancel keep
// nothing.

#include <functional>
#include <string>

#include "app/windows/contact_access.h"

class MainWindow;
class QWidget;
class Settings;
class tPhone;

struct CallManagementContext {
  Settings* settings = nullptr;
  tPhone* phone = nullptr;
  // The contact's name for a number, or the number itself when no contact
  // has it. None: numbers are shown as stored.
  std::function<std::string(const std::string& number)> lookupName;
  // The number a text names: true and the contact's number for a contact's
  // name or number; false and the text in its written form otherwise.
  // None: nobody is a contact.
  std::function<bool(const std::string& text, std::string* number)> lookupNumber;
  // Opens the address book to choose a contact (its name or number).
  std::function<void(ContactAccess::Picked done)> pick;
  // The voice player/recorder on a file: 1 when OK was pressed (the path
  // then holds its file name). None: the greeting button does nothing.
  std::function<int(QWidget* parent, std::string* path)> voicePlayer;
  // Puts the stored values into effect in the engine.
  std::function<void()> applyEngineSettings;
};

// Runs the page over the main window (modal); the forwarding state the
// service reports while it is open reaches it through the main window.
int RunCallManagementPage(MainWindow& main, CallManagementContext& context);

// MAIN_CALLMANAGEMENT opens the page.
void InstallCallManagementWindow(MainWindow& main, CallManagementContext context);

// The longest refusal text and number fields the page stores.
inline constexpr size_t kRefuseTextMaxBytes = 400;
inline constexpr size_t kCallNumberMaxBytes = 30;
