#pragma once
// The address book entry window (skin section AB): every field of one
// contact on two pages, personal and business, with the droplists of
// countries, calling codes and phone types; OK checks the entry (an illegal
// or duplicate name, number or speed-dial code, a local mobile without a
// calling code) and keeps the window open with a message when it fails.
// Also shows the user's own card, whose name and number are read-only.

#include <QLineEdit>
#include <functional>
#include <memory>
#include <string>

#include "data/address_book.h"
#include "skin/toolkit/skin_window.h"

class ContactWindows;
class SkinDropDown;

class AddressEntryWindow final : private SkinProcedure {
 public:
  // done(true, entry) after OK with the entry as edited; done(false, ...)
  // when closed or cancelled. Called at most once.
  using Done = std::function<void(bool ok, const Contact& entry)>;
  AddressEntryWindow(ContactWindows& contacts, const Contact& contact, bool ownCard, Done done);
  ~AddressEntryWindow();

  SkinWindow& window() { return *window_; }
  QLineEdit* Field(int fieldId) const;
  SkinDropDown* Droplist(int controlId) const;
  bool personalPage() const { return personal_; }
  // The entry as the controls hold it now.
  Contact ReadEntry() const;

  // The title for a contact: "Anna's Details (Ko271-555-0101)".
  static std::string TitleFor(const Contact& contact, bool ownCard);

 private:
  int OnCommand(SkinWindow&, int id, int code, QWidget*) override;
  int OnClose(SkinWindow&) override;

  void FillDroplists();
  void ShowEntry();
  void ShowPage(bool personal);
  void OnOk();
  void Finish(bool ok);
  void DialNumber(int numberField, int codeControl);
  void OnCountryChosen(int countryControl, int codeControl);
  std::string SelectedText(int controlId) const;
  std::string SelectedCallingCode(int controlId) const;
  std::string SelectedCountryCode(int controlId) const;
  std::string StoredPhoneType(int controlId) const;

  ContactWindows& contacts_;
  Contact contact_;
  bool ownCard_;
  Done done_;
  std::unique_ptr<SkinWindow> window_;
  bool personal_ = true;
  bool finished_ = false;
};
