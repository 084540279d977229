/*
 * Edits one contact in a skinned, application-modal window with a personal and a business page.
 * The constructor builds the controls from the skin, fills the country, calling-code and
 * phone-type lists, copies the contact into the controls and shows the personal page. ReadEntry
 * turns the controls back into a Contact. OK checks that copy with the address book's CheckEntry;
 * when it passes, the copy is kept and the done callback gets true, while Cancel, Close and
 * closing the frame give false. The window is hidden before the callback runs, and finished_ lets
 * the callback run at most once.
 */
#include "app/windows/address_entry_window.h"

#include <QPlainTextEdit>

#include "app/windows/address_book_window.h"
#include "app/windows/event_texts.h"
#include "data/contact_text.h"
#include "data/country_table.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/dropdown.h"
#include "skin/widget_names.h"

namespace {

// Converts with an explicit byte length, so a string that contains NUL bytes keeps its full
// length.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToUtf8(const QString& s) { return s.toUtf8().toStdString(); }

// The entry window's controls are the fields' own ids.
constexpr bool SameId(int control, int field) { return control == field; }
static_assert(SameId(AB_KNAME, kFieldKName) && SameId(AB_KONUMBER, kFieldKoNumber) && SameId(AB_NOTES, kFieldNotes));
static_assert(SameId(AB_FIRSTNAME, kFieldFirstName) && SameId(AB_PNUMBER1, kFieldPNumber1) &&
              SameId(AB_WNUMBER4, kFieldWNumber4));
static_assert(SameId(AB_SPEEDDIAL, kFieldSpeedDial) && SameId(AB_DPNUMBER2, kFieldDPNumber2) &&
              SameId(AB_DWNUMBER4, kFieldDWNumber4));
static_assert(SameId(AB_PCOUNTRY, kFieldPCountry) && SameId(AB_WCOUNTRY, kFieldWCountry));

// Fields typed into edit controls, as typed.
constexpr int kEditFields[] = {
    kFieldKName,     kFieldKoNumber, kFieldNotes,    kFieldFirstName, kFieldBirthDay, kFieldBirthMonth,
    kFieldBirthYear, kFieldMiddleName, kFieldLastName, kFieldPEmail,  kFieldPWebPage, kFieldPStreet,
    kFieldPCity,     kFieldPState,   kFieldPZipcode, kFieldPNumber1,  kFieldPNumber2, kFieldPNumber3,
    kFieldJobtitle,  kFieldCompany,  kFieldWEmail,   kFieldWWebPage,  kFieldWStreet,  kFieldWCity,
    kFieldWState,    kFieldWZipCode, kFieldWNumber1, kFieldWNumber2,  kFieldWNumber3, kFieldWNumber4,
    kFieldSpeedDial,
};
// Phone fields keep only digits, space, -, +, * and # as the user types.
constexpr int kPhoneFields[] = {kFieldPNumber1, kFieldPNumber2, kFieldPNumber3, kFieldWNumber1,
                                kFieldWNumber2, kFieldWNumber3, kFieldWNumber4};
// Phone type droplists and the number each describes.
constexpr std::pair<int, int> kTypeFields[] = {{kFieldDPNumber2, kFieldPNumber2}, {kFieldDPNumber3, kFieldPNumber3},
                                               {kFieldDWNumber2, kFieldWNumber2}, {kFieldDWNumber3, kFieldWNumber3},
                                               {kFieldDWNumber4, kFieldWNumber4}};

// The controls of each page (everything else is on both).
constexpr int kPersonalControls[] = {
    AB_LFIRSTNAME, AB_FIRSTNAME, AB_LBIRTHDATE, AB_BIRTHDAY, AB_BIRTHMONTH, AB_BIRTHYEAR, AB_LMIDDLENAME,
    AB_MIDDLENAME, AB_LGENDER, AB_MALE, AB_FEMALE, AB_LMALE, AB_LFEMALE, AB_LLASTNAME, AB_LASTNAME, AB_LPEMAIL,
    AB_PEMAIL, AB_PEMAILSEND, AB_LWEBCAM, AB_WEBCAM, AB_LPWEBPAGE, AB_PWEBPAGE, AB_GOTOPWEBPAGE, AB_LPSTREET,
    AB_PSTREET, AB_LPCITY, AB_PCITY, AB_LPCOUNTRY, AB_PCOUNTRY, AB_LPSTATE, AB_PSTATE, AB_LPZIPCODE, AB_PZIPCODE,
    AB_DPNUMBER2, AB_DPNUMBER3, AB_LPNUMBER1, AB_LPNUMBER2, AB_LPNUMBER3, AB_PNUMBER1, AB_PNUMBER2, AB_PNUMBER3,
    AB_LCPNUMBER1, AB_CPNUMBER1, AB_PMOBILECOUNTRY, AB_LPMOBILECOUNTRY, AB_LPMOBILE, AB_PLINE1, AB_PLINE2,
    AB_LPTYPE1, AB_LPTYPE2, AB_PCALLNUM1, AB_PCALLNUM2, AB_PCALLNUM3};
// ShowPage shows one of these lists and hides the other; a control in neither list stays visible
// on both pages.
constexpr int kBusinessControls[] = {
    AB_LJOBTITLE, AB_JOBTITLE, AB_LCOMPANY, AB_COMPANY, AB_LWEMAIL, AB_WEMAIL, AB_WEMAILSEND, AB_LWWEBPAGE,
    AB_WWEBPAGE, AB_GOTOWWEBPAGE, AB_LWSTREET, AB_WSTREET, AB_LWCITY, AB_WCITY, AB_LWCOUNTRY, AB_WCOUNTRY,
    AB_LWSTATE, AB_WSTATE, AB_LWZIPCODE, AB_WZIPCODE, AB_DWNUMBER2, AB_DWNUMBER3, AB_DWNUMBER4, AB_LWNUMBER1,
    AB_LWNUMBER2, AB_LWNUMBER3, AB_LWNUMBER4, AB_WNUMBER1, AB_WNUMBER2, AB_WNUMBER3, AB_WNUMBER4, AB_LCWNUMBER1,
    AB_CWNUMBER1, AB_WMOBILECOUNTRY, AB_LWMOBILECOUNTRY, AB_LWMOBILE, AB_LWPROF, AB_WPROF, AB_LWDEP, AB_WDEP,
    AB_WLINE1, AB_WLINE2, AB_WLTYPE1, AB_WLTYPE2, AB_WLTYPE3, AB_WCALLNUM1, AB_WCALLNUM2, AB_WCALLNUM3,
    AB_WCALLNUM4};

// Splits at each '|' and keeps empty parts: "a||b" gives a, an empty part and b; a text without a
// bar, the empty one included, gives a single part.
std::vector<std::string> SplitBars(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return parts;
    start = bar + 1;
  }
}

// QChar::isDigit also accepts non-ASCII decimal digits.
bool IsPhoneCharacter(QChar c) {
  return c.isDigit() || c == ' ' || c == '-' || c == '+' || c == '*' || c == '#';
}

}  // namespace

// contact_ is a working copy, which takes the edits only when OK passes.
AddressEntryWindow::AddressEntryWindow(ContactWindows& contacts, const Contact& contact, bool ownCard, Done done)
    : contacts_(contacts), contact_(contact), ownCard_(ownCard), done_(std::move(done)) {
  // This object is the window's skin procedure, so the window's commands and its close arrive at
  // OnCommand and OnClose.
  window_ = std::make_unique<SkinWindow>(SECTION_AB, SkinWindowKind::kFramed, static_cast<SkinProcedure*>(this));
  window_->setWindowTitle(FromUtf8(TitleFor(contact, ownCard)));
  window_->setObjectName(QStringLiteral("AddressEntry"));
  window_->setWindowModality(Qt::ApplicationModal);
  // The client size is the skin's AB_SIZE rectangle: left 0 and right 500, for example, give a
  // width of 500.
  const SkinRect& size = window_->Widgets()[AB_SIZE].rect;  // the design's size
  window_->SetClientSize(size.right - size.left, size.bottom - size.top);
  // The controls must exist before the lists are filled, and the lists must be filled before
  // ShowEntry selects stored values in them; ShowPage then hides the business page.
  window_->CreateChildControls();
  FillDroplists();
  ShowEntry();
  ShowPage(true);
  window_->show();
  window_->activateWindow();
  if (QLineEdit* name = Field(kFieldKName)) name->setFocus();
}

AddressEntryWindow::~AddressEntryWindow() = default;

// The own card gets STR_MYDETAILS, a contact with neither name nor number gets STR_W_ABD, and any
// other gets its name, then STR_SDETAILS, then " (number)" when it has a number.
std::string AddressEntryWindow::TitleFor(const Contact& contact, bool ownCard) {
  if (ownCard) return TableUtf8(STR_MYDETAILS);
  if (contact.kName().empty() && contact.koNumber().empty()) return TableUtf8(STR_W_ABD);
  std::string title = contact.kName() + TableUtf8(STR_SDETAILS);
  if (!contact.koNumber().empty()) title += " (" + contact.koNumber() + ")";
  return title;
}

// Null when the control does not exist or is not a QLineEdit; the notes control is read separately
// as a QPlainTextEdit.
QLineEdit* AddressEntryWindow::Field(int fieldId) const { return qobject_cast<QLineEdit*>(window_->Child(fieldId)); }

// The id is range-checked and the skin's widget type tested before the static_cast, so only
// droplist widgets are cast.
SkinDropDown* AddressEntryWindow::Droplist(int controlId) const {
  if (controlId < 0 || controlId >= static_cast<int>(window_->Widgets().size())) return nullptr;
  if (window_->Widgets()[controlId].type != WT_DROPLIST) return nullptr;
  QWidget* child = window_->Child(controlId);
  return child != nullptr ? static_cast<SkinDropDown*>(child) : nullptr;
}

// Each list is emptied before it is filled, so a repeated fill adds nothing twice; country lists
// skip rows with no code, and calling-code lists skip rows with no calling code.
void AddressEntryWindow::FillDroplists() {
  const CountryRow* rows = CountryTable();
  for (int control : {AB_PCOUNTRY, AB_WCOUNTRY}) {
    if (SkinDropDown* d = Droplist(control)) {
      d->ResetContent();
      for (size_t i = 0; i < kCountryRows; ++i) {
        if (rows[i].code[0] != '\0') d->AddString(CountryListText(rows[i]));
      }
    }
  }
  for (int control : {AB_PMOBILECOUNTRY, AB_WMOBILECOUNTRY}) {
    if (SkinDropDown* d = Droplist(control)) {
      d->ResetContent();
      for (size_t i = 0; i < kCountryRows; ++i) {
        if (rows[i].callingCode[0] != '\0') d->AddString(CallingCodeListText(rows[i]));
      }
    }
  }
  // Every type list gets the translated words in table order, which StoredPhoneType relies on to
  // map a word back to the English one at the same position.
  const std::vector<std::string> types = SplitBars(TableUtf8(STR_PHONENUMBERTYPES));
  for (const auto& [typeControl, number] : kTypeFields) {
    (void)number;
    if (SkinDropDown* d = Droplist(typeControl)) {
      d->ResetContent();
      for (const std::string& t : types) d->AddString(t);
    }
  }
}

void AddressEntryWindow::ShowEntry() {
  for (int id : kEditFields) {
    QLineEdit* line = Field(id);
    if (line == nullptr) continue;
    // The maximum length of each edit field comes from the field definitions, looked up by the
    // field's ordinal.
    const int ordinal = ContactFieldOrdinal(id);
    line->setMaxLength(static_cast<int>(ContactFieldDefs()[ordinal].maxLength));
    line->setText(FromUtf8(contact_.Get(id)));
  }
  if (auto* notes = qobject_cast<QPlainTextEdit*>(window_->Child(AB_NOTES))) notes->setPlainText(FromUtf8(contact_.Get(kFieldNotes)));
  // The number field then takes a limit of 14 and shows the number without its ko prefix;
  // ReadEntry formats it again on OK.
  if (QLineEdit* number = Field(kFieldKoNumber)) {
    number->setMaxLength(14);
    number->setText(FromUtf8(WithoutKoPrefix(contact_.koNumber())));
  }
  for (int id : kPhoneFields) {
    if (QLineEdit* line = Field(id)) {
      // The filter is tied to textEdited, which Qt emits for typing but not for setText, so a
      // stored number shows unchanged until it is edited, and the setText inside the filter does
      // not run it again.
      QObject::connect(line, &QLineEdit::textEdited, line, [line](const QString& text) {
        QString kept;
        for (QChar c : text) {
          if (IsPhoneCharacter(c)) kept += c;
        }
        if (kept != text) line->setText(kept);
      });
    }
  }
  const std::pair<int, int> countries[] = {{AB_PCOUNTRY, kFieldPCountry}, {AB_WCOUNTRY, kFieldWCountry}};
  for (const auto& [control, field] : countries) {
    SkinDropDown* d = Droplist(control);
    const CountryRow* row = FindCountryByCode(contact_.Get(field));
    // A stored country code is shown by finding its exact list text; an unknown code or a missing
    // control leaves the list with no selection.
    if (d != nullptr && row != nullptr) d->SetCurSel(d->FindStringExact(CountryListText(*row)));
  }
  const std::pair<int, int> codes[] = {{AB_PMOBILECOUNTRY, kFieldPPhoneCountry}, {AB_WMOBILECOUNTRY, kFieldWPhoneCountry}};
  for (const auto& [control, field] : codes) {
    SkinDropDown* d = Droplist(control);
    // The calling-code list is searched with the stored code followed by a tab, the same way
    // OnCountryChosen selects a code.
    if (d != nullptr && !contact_.Get(field).empty()) d->SelectString(contact_.Get(field) + "\t");
  }
  // A stored type shows translated when it is one of the list's words.
  const std::vector<std::string> english = SplitBars(TableUtf8(STR_PHONENUMBERTYPESENCODINGS));
  const std::vector<std::string> shown = SplitBars(TableUtf8(STR_PHONENUMBERTYPES));
  for (const auto& [control, number] : kTypeFields) {
    (void)number;
    SkinDropDown* d = Droplist(control);
    const std::string& stored = contact_.Get(control);
    if (d == nullptr || stored.empty()) continue;
    std::string text = stored;
    // English words are compared ignoring case, and the last one that matches gives the translated
    // word; a stored type that is in no list item is put into the droplist as text.
    for (size_t i = 0; i < english.size() && i < shown.size(); ++i) {
      if (SameTextIgnoringCase(english[i], stored)) text = shown[i];
    }
    const int index = d->FindStringExact(text);
    if (index >= 0) {
      d->SetCurSel(index);
    } else {
      d->SetText(text);
    }
  }
  // Bit 1 marks the personal main number and bit 2 the business one; with both set only the
  // personal one is checked, matching the single value ReadEntry writes back (1, 2 or 0).
  const int flags = contact_.Flags();
  SetWidgetChecked(window_.get(), AB_CPNUMBER1, (flags & 1) != 0);
  SetWidgetChecked(window_.get(), AB_CWNUMBER1, (flags & 2) != 0 && (flags & 1) == 0);
  SetWidgetChecked(window_.get(), AB_MALE, contact_.Get(kFieldGender) == "M");
  SetWidgetChecked(window_.get(), AB_FEMALE, contact_.Get(kFieldGender) == "F");
  SetWidgetChecked(window_.get(), AB_WEBCAM, contact_.Get(kFieldWebcam) == "Y");
  // On the own card the name and number are read-only, and ReadEntry also takes both back from
  // contact_.
  if (ownCard_) {
    if (QLineEdit* name = Field(kFieldKName)) name->setReadOnly(true);
    if (QLineEdit* number = Field(kFieldKoNumber)) number->setReadOnly(true);
  }
}

// personal_ records the page shown, and the Personal and Business buttons are checked to match it.
void AddressEntryWindow::ShowPage(bool personal) {
  personal_ = personal;
  for (int id : kPersonalControls) ShowWidget(window_.get(), id, personal);
  for (int id : kBusinessControls) ShowWidget(window_.get(), id, !personal);
  SetWidgetChecked(window_.get(), AB_PERSONAL, personal);
  SetWidgetChecked(window_.get(), AB_BUSINESS, !personal);
  window_->update();
}

// Gives the selected item's text, or the typed text when no item is selected.
std::string AddressEntryWindow::SelectedText(int controlId) const {
  SkinDropDown* d = Droplist(controlId);
  if (d == nullptr) return {};
  const int index = d->CurSel();
  return index >= 0 ? d->ItemText(index) : d->Text();
}

// Takes what follows the last " - " in the item text, so "Italy - IT" gives IT; no selection or no
// dash gives an empty code.
std::string AddressEntryWindow::SelectedCountryCode(int controlId) const {
  SkinDropDown* d = Droplist(controlId);
  if (d == nullptr || d->CurSel() < 0) return {};
  const std::string text = d->ItemText(d->CurSel());
  const size_t dash = text.rfind(" - ");
  return dash == std::string::npos ? std::string() : text.substr(dash + 3);
}

std::string AddressEntryWindow::SelectedCallingCode(int controlId) const {
  SkinDropDown* d = Droplist(controlId);
  if (d == nullptr || d->CurSel() < 0) return {};
  return CallingCodeOfListText(d->ItemText(d->CurSel()));
}

// A type chosen from the translated list is stored as the English word at
// the same place; a type typed by the user is stored as typed.
std::string AddressEntryWindow::StoredPhoneType(int controlId) const {
  const std::string text = SelectedText(controlId);
  const std::vector<std::string> english = SplitBars(TableUtf8(STR_PHONENUMBERTYPESENCODINGS));
  const std::vector<std::string> shown = SplitBars(TableUtf8(STR_PHONENUMBERTYPES));
  for (size_t i = 0; i < shown.size() && i < english.size(); ++i) {
    if (shown[i] == text) return english[i];
  }
  return text;
}

// Starting from contact_ keeps every field the window has no control for.
Contact AddressEntryWindow::ReadEntry() const {
  Contact entry = contact_;
  for (int id : kEditFields) {
    if (QLineEdit* line = Field(id)) entry.Set(id, ToUtf8(line->text()));
  }
  if (auto* notes = qobject_cast<QPlainTextEdit*>(window_->Child(AB_NOTES))) entry.Set(kFieldNotes, ToUtf8(notes->toPlainText()));
  // The own card keeps its original name and number; any other entry has its typed number
  // formatted, so 2715550002 becomes 271-555-0002.
  if (ownCard_) {
    entry.Set(kFieldKName, contact_.kName());
    entry.Set(kFieldKoNumber, contact_.koNumber());
  } else {
    entry.Set(kFieldKoNumber, FormatContactNumber(entry.koNumber()));
  }
  entry.Set(kFieldPCountry, SelectedCountryCode(AB_PCOUNTRY));
  entry.Set(kFieldWCountry, SelectedCountryCode(AB_WCOUNTRY));
  entry.Set(kFieldPPhoneCountry, SelectedCallingCode(AB_PMOBILECOUNTRY));
  entry.Set(kFieldWPhoneCountry, SelectedCallingCode(AB_WMOBILECOUNTRY));
  const bool personalMain = IsWidgetChecked(window_.get(), AB_CPNUMBER1);
  const bool businessMain = IsWidgetChecked(window_.get(), AB_CWNUMBER1);
  // The personal main number wins when both are checked, although OnCommand keeps the two checks
  // exclusive.
  entry.Set(kFieldFlags, personalMain ? "1" : businessMain ? "2" : "0");
  entry.Set(kFieldGender, IsWidgetChecked(window_.get(), AB_MALE) ? "M" : IsWidgetChecked(window_.get(), AB_FEMALE) ? "F" : "");
  entry.Set(kFieldWebcam, IsWidgetChecked(window_.get(), AB_WEBCAM) ? "Y" : "N");
  for (const auto& [typeControl, number] : kTypeFields) {
    // A type is stored only where its number is non-empty, so emptying a number also clears its
    // type.
    entry.Set(typeControl, entry.Get(number).empty() ? std::string() : StoredPhoneType(typeControl));
  }
  return entry;
}

// Returns 1 for the ids it handles and 0 for any other.
int AddressEntryWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  switch (id) {
    case AB_OK:
      OnOk();
      break;
    case AB_CLOSE:
    case AB_CANCEL:
      Finish(false);
      break;
    case AB_PERSONAL:
      ShowPage(true);
      break;
    case AB_BUSINESS:
      ShowPage(false);
      break;
    case AB_CPNUMBER1:
      // Each pair of checks is kept exclusive: checking one unchecks the other, while unchecking
      // one leaves both off.
      if (IsWidgetChecked(window_.get(), AB_CPNUMBER1)) SetWidgetChecked(window_.get(), AB_CWNUMBER1, false);
      break;
    case AB_CWNUMBER1:
      if (IsWidgetChecked(window_.get(), AB_CWNUMBER1)) SetWidgetChecked(window_.get(), AB_CPNUMBER1, false);
      break;
    case AB_MALE:
      if (IsWidgetChecked(window_.get(), AB_MALE)) SetWidgetChecked(window_.get(), AB_FEMALE, false);
      break;
    case AB_FEMALE:
      if (IsWidgetChecked(window_.get(), AB_FEMALE)) SetWidgetChecked(window_.get(), AB_MALE, false);
      break;
    case AB_PEMAILSEND:
    case AB_WEMAILSEND: {
      QLineEdit* mail = Field(id == AB_PEMAILSEND ? kFieldPEmail : kFieldWEmail);
      if (mail != nullptr && !mail->text().isEmpty()) OpenAddress("mailto:" + ToUtf8(mail->text()));
      break;
    }
    case AB_GOTOPWEBPAGE:
    case AB_GOTOWWEBPAGE: {
      QLineEdit* page = Field(id == AB_GOTOPWEBPAGE ? kFieldPWebPage : kFieldWWebPage);
      if (page == nullptr || page->text().isEmpty()) break;
      std::string address = ToUtf8(page->text());
      if (address.find("://") == std::string::npos) address = "http://" + address;
      OpenAddress(address);
      break;
    }
    case AB_PCOUNTRY:
      OnCountryChosen(AB_PCOUNTRY, AB_PMOBILECOUNTRY);
      break;
    case AB_WCOUNTRY:
      OnCountryChosen(AB_WCOUNTRY, AB_WMOBILECOUNTRY);
      break;
    case AB_ALWAYSONTOP:
      // Changing a window flag hides a visible widget in Qt, so show() puts the window back.
      window_->setWindowFlag(Qt::WindowStaysOnTopHint, IsWidgetChecked(window_.get(), AB_ALWAYSONTOP));
      window_->show();
      break;
    case AB_PCALLNUM1: DialNumber(kFieldPNumber1, AB_PMOBILECOUNTRY); break;
    case AB_PCALLNUM2: DialNumber(kFieldPNumber2, AB_PMOBILECOUNTRY); break;
    case AB_PCALLNUM3: DialNumber(kFieldPNumber3, AB_PMOBILECOUNTRY); break;
    case AB_WCALLNUM1: DialNumber(kFieldWNumber1, AB_WMOBILECOUNTRY); break;
    case AB_WCALLNUM2: DialNumber(kFieldWNumber2, AB_WMOBILECOUNTRY); break;
    case AB_WCALLNUM3: DialNumber(kFieldWNumber3, AB_WMOBILECOUNTRY); break;
    case AB_WCALLNUM4: DialNumber(kFieldWNumber4, AB_WMOBILECOUNTRY); break;
    default:
      return 0;
  }
  return 1;
}

// Nothing changes when the country is unknown, a list is missing or the country has no calling
// code.
void AddressEntryWindow::OnCountryChosen(int countryControl, int codeControl) {
  const CountryRow* row = FindCountryByCode(SelectedCountryCode(countryControl));
  SkinDropDown* codes = Droplist(codeControl);
  if (row == nullptr || codes == nullptr || row->callingCode[0] == '\0') return;
  codes->SelectString(std::string(row->callingCode) + "\t");
}

// Completes the typed number with the selected calling code and hands it to ContactWindows::Dial;
// an empty field dials nothing.
void AddressEntryWindow::DialNumber(int numberField, int codeControl) {
  QLineEdit* line = Field(numberField);
  if (line == nullptr || line->text().isEmpty()) return;
  contacts_.Dial(CompleteMobileNumber(ToUtf8(line->text()), SelectedCallingCode(codeControl)));
}

// An illegal name or a duplicate is refused only for ordinary entries, and the own card passes
// both; a mobile without a calling code is refused for both. After a refusal the window stays open
// with its edits.
void AddressEntryWindow::OnOk() {
  const Contact entry = ReadEntry();
  switch (contacts_.book().CheckEntry(entry, contacts_.MobileSuffix())) {
    case EntryProblem::kIllegalName:
      if (!ownCard_) {
        contacts_.Tell(TableUtf8(STR_KNILLEGAL));
        return;
      }
      break;
    case EntryProblem::kDuplicate:
      if (!ownCard_) {
        contacts_.Tell(TableUtf8(STR_KONKNDUP));
        return;
      }
      break;
    case EntryProblem::kMobileNeedsCode:
      contacts_.Tell(TableUtf8(STR_INVALIDMOBILENUMBER));
      return;
    case EntryProblem::kNone:
      break;
  }
  contact_ = entry;
  Finish(true);
}

// finished_ stops a second finish, such as a close after OK. The callback runs from a local moved
// out of done_, so it still exists if the callback releases this window; a cancel passes the
// unchanged contact_.
void AddressEntryWindow::Finish(bool ok) {
  if (finished_) return;
  finished_ = true;
  window_->hide();
  Done done = std::move(done_);
  if (done) done(ok, contact_);
}

// Closing the frame counts as Cancel, and 1 is returned as OnCommand does for the ids it handles.
int AddressEntryWindow::OnClose(SkinWindow&) {
  Finish(false);
  return 1;
}
