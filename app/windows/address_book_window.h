#pragma once
// The address book window (skin section ADDRBOOK): the contacts in a list
// with their presence, sorted by a column and filtered by a search text,
// with the contact menu (call, chat, SMS, file, video message) and the
// buttons that open, add and erase entries. Opened from the main window's
// address book button; it exists at most once.
//
// ContactWindows is what the desktop program installs: it owns the address
// book for the run, answers the engine's questions about contacts (a
// presence ping, a learned name), runs the presence query and opens the
// address book window.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/windows/contact_access.h"
#include "data/address_book.h"
#include "skin/toolkit/skin_window.h"

class tPhone;
class MainWindow;
class AddressEntryWindow;
class ContactWindows;
struct EngineEvent;
struct QueryList;

class AddressBookWindow final : private SkinProcedure {
 public:
  explicit AddressBookWindow(ContactWindows& contacts);
  ~AddressBookWindow();

  SkinWindow& window() { return *window_; }
  // Filters, sorts and repaints from the book.
  void Refresh();

  // What the list shows, in order (tests look at it).
  const std::vector<Contact>& rows() const { return rows_; }
  int selectedRow() const;
  void SelectRow(int row);
  void SetSearchText(const std::string& text);
  ContactSort sortColumn() const;
  // The texts of the contact menu for a row, in order.
  std::vector<std::string> ContactMenuItems(int row) const;
  // Runs entry `item` of a row's contact menu.
  void RunContactMenuItem(int row, int item);
  AddressEntryWindow* entryWindow() const { return entry_.get(); }
  // Opens the entry window for a contact of the book; a created contact is
  // deleted again when the window is cancelled.
  void ShowEntry(uint64_t id, bool created);
  // Turns the window into a picker: OK and a double click choose the
  // selected contact, Call chooses it to send at once, closing chooses
  // nothing. A picker still waiting is answered with nothing first.
  void StartPicking(bool mobile, ContactAccess::Picked done);
  bool picking() const { return static_cast<bool>(picked_); }

 private:
  int OnCommand(SkinWindow&, int id, int code, QWidget*) override;
  int OnDrawItem(SkinWindow&, int controlId, int item, QPainter& painter, const QRect& rect) override;
  int OnChildRightButton(SkinWindow&, int childId, QPoint clientPos, bool released) override;
  int OnClose(SkinWindow&) override;

  void OnClose();
  void OnInfo();
  void OnMyDetails();
  void OnAdd();
  void OnErase();
  void OnCall();
  void OnSort(ContactSort column);
  void OnImport();
  void OnExport();
  void OnSynchronize();
  void OpenEntry(const Contact& contact, bool created, bool ownCard);
  bool SelectedContact(Contact* out) const;
  void FillList();

  ContactWindows& contacts_;
  std::unique_ptr<SkinWindow> window_;
  std::vector<Contact> rows_;
  std::string search_;
  std::unique_ptr<AddressEntryWindow> entry_;
  ContactAccess::Picked picked_;
  bool pickMobile_ = false;

  void FinishPicking(int result);
};

// Windows of other features a contact menu item opens, with the contact's
// text; empty ones say "not yet".
struct ContactMenuHooks {
  std::function<void(const std::string&)> chat, sms, file, videoCall, videoMessage;
};

class ContactWindows final : public QObject {
 public:
  ContactWindows(MainWindow& main, tPhone& phone, const std::string& dataDir);
  ~ContactWindows() override;

  AddressBook& book() { return book_; }
  MainWindow& main() { return main_; }
  tPhone& phone() { return phone_; }
  ContactMenuHooks& hooks() { return hooks_; }

  // MAIN_ADDRESSBOOK: opens (or raises) the window.
  AddressBookWindow* OpenAddressBook();
  AddressBookWindow* addressBookWindow() const { return window_.get(); }
  void CloseAddressBook();

  // Puts the text into the main window's number field and presses Send.
  void Dial(const std::string& text);
  // The contact menu's items for a contact text, and running one.
  std::vector<std::string> MenuItems(const std::string& text) const;
  void RunMenuItem(const std::string& text, int item);
  // The engine's events for contacts; true for those it answered.
  bool OnEngineEvent(const EngineEvent& event, intptr_t* answer);
  // Asks the server about every contact (the answer arrives as EV_QUERYDONE).
  void RequestPresence();
  bool presenceRunning() const { return presenceRunning_; }
  // The translated mobile suffix (STR_MOBILE).
  std::string MobileSuffix() const;
  // Opens the entry of the contact with that number, creating it with the
  // name when there is none (the log viewer's "add this person").
  void ShowContact(const std::string& number, const std::string& kName);
  // The address book for the messaging windows.
  ContactAccess Access();
  // Exchanges the book with the copy the service keeps; finished(true) on
  // the window's thread once the merged book went back. False while one
  // runs.
  bool Synchronize(std::function<void(bool done)> finished);
  bool synchronizing() const { return syncRunning_.load(); }
  // Shows a message in a skinned box; tests see the last one.
  void Tell(const std::string& text);
  const std::string& lastMessage() const { return lastMessage_; }

 private:
  void ApplyPresence();
  void ShowContactsOnline();

  MainWindow& main_;
  tPhone& phone_;
  AddressBook book_;
  ContactMenuHooks hooks_;
  std::unique_ptr<AddressBookWindow> window_;
  std::unique_ptr<QueryList> query_;
  std::vector<uint64_t> queryIds_;
  bool presenceRunning_ = false;
  // The first presence query after a logon ends with a count of the
  // contacts online in the notification popup.
  bool countOnlineWhenDone_ = false;
  std::string lastMessage_;
  int listenerToken_ = 0;
  std::atomic<bool> syncRunning_{false};
  std::thread syncThread_;
};

// Installs the address book on the main window; the object lives as long as
// the main window's widget.
ContactWindows* InstallContactWindows(MainWindow& main, tPhone& phone, const std::string& dataDir);
