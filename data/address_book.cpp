/*
 * Keeps a contact list in a table file whose fields are described by kFields. The position of a
 * field in that array is its ordinal, both in Contact::texts and in the table. ReadContacts and
 * WriteContacts convert between the table and a vector of Contact, and MergeContacts joins two
 * lists by normalized number. AddressBook holds the list and the own card under mutex_, assigns
 * ids from nextId_, and saves the book after each edit. It then calls the change listener only
 * after releasing mutex_, so the listener can read the book again.
 */
#include "data/address_book.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "data/contact_text.h"
#include "data/store_file.h"
#include "platform/durable_file.h"

namespace {

// Field definitions in ordinal order, ending with a null entry. The fourth value is the maximum
// length that Contact::Set cuts text to.
constexpr VmdbFieldDef kFields[] = {
    {"kName", kVmdbTypeText, kFieldKName, 20, 0},
    {"KoNumber", kVmdbTypeText, kFieldKoNumber, 30, 0},
    {"Notes", kVmdbTypeText, kFieldNotes, 2000, 0},
    {"FirstName", kVmdbTypeText, kFieldFirstName, 100, 0},
    {"BirthDay", kVmdbTypeText, kFieldBirthDay, 2, 0},
    {"BirthMonth", kVmdbTypeText, kFieldBirthMonth, 2, 0},
    {"BirthYear", kVmdbTypeText, kFieldBirthYear, 4, 0},
    {"MiddleName", kVmdbTypeText, kFieldMiddleName, 100, 0},
    {"Gender", kVmdbTypeText, kFieldGender, 1, 0},
    {"LastName", kVmdbTypeText, kFieldLastName, 100, 0},
    {"PEmail", kVmdbTypeText, kFieldPEmail, 100, 0},
    {"PWebPage", kVmdbTypeText, kFieldPWebPage, 100, 0},
    {"PStreet", kVmdbTypeText, kFieldPStreet, 100, 0},
    {"PCity", kVmdbTypeText, kFieldPCity, 100, 0},
    {"PCountry", kVmdbTypeText, kFieldPCountry, 2, 0},
    {"PState", kVmdbTypeText, kFieldPState, 100, 0},
    {"PZipcode", kVmdbTypeText, kFieldPZipcode, 20, 0},
    {"PNumber1", kVmdbTypeText, kFieldPNumber1, 30, 0},
    {"PNumber2", kVmdbTypeText, kFieldPNumber2, 30, 0},
    {"PNumber3", kVmdbTypeText, kFieldPNumber3, 30, 0},
    {"Jobtitle", kVmdbTypeText, kFieldJobtitle, 20, 0},
    {"Company", kVmdbTypeText, kFieldCompany, 100, 0},
    {"WEmail", kVmdbTypeText, kFieldWEmail, 100, 0},
    {"WWebPage", kVmdbTypeText, kFieldWWebPage, 100, 0},
    {"WStreet", kVmdbTypeText, kFieldWStreet, 100, 0},
    {"WCity", kVmdbTypeText, kFieldWCity, 100, 0},
    {"WCounty", kVmdbTypeText, kFieldWCountry, 2, 0},
    {"WState", kVmdbTypeText, kFieldWState, 100, 0},
    {"WZipCode", kVmdbTypeText, kFieldWZipCode, 20, 0},
    {"WNumber1", kVmdbTypeText, kFieldWNumber1, 30, 0},
    {"WNumber2", kVmdbTypeText, kFieldWNumber2, 30, 0},
    {"WNumber3", kVmdbTypeText, kFieldWNumber3, 30, 0},
    {"WNumber4", kVmdbTypeText, kFieldWNumber4, 30, 0},
    {"Webcam", kVmdbTypeText, kFieldWebcam, 1, 0},
    {"SpeedDial", kVmdbTypeText, kFieldSpeedDial, 20, 0},
    {"DPNumber1", kVmdbTypeText, kFieldDPNumber1, 20, 0},
    {"DPNumber2", kVmdbTypeText, kFieldDPNumber2, 20, 0},
    {"DPNumber3", kVmdbTypeText, kFieldDPNumber3, 20, 0},
    {"DWNumber1", kVmdbTypeText, kFieldDWNumber1, 20, 0},
    {"DWNumber2", kVmdbTypeText, kFieldDWNumber2, 20, 0},
    {"DWNumber3", kVmdbTypeText, kFieldDWNumber3, 20, 0},
    {"DWNumber4", kVmdbTypeText, kFieldDWNumber4, 20, 0},
    {"Flags", kVmdbTypeText, kFieldFlags, 20, 0},
    {"PPhoneCountry", kVmdbTypeText, kFieldPPhoneCountry, 20, 0},
    {"WPhoneCountry", kVmdbTypeText, kFieldWPhoneCountry, 20, 0},
    {nullptr, 0, 0, 0, 0},
};
// One definition per contact field, plus the terminator.
static_assert(sizeof kFields / sizeof kFields[0] == kContactFieldCount + 1);

// Get returns a reference, so the empty result for an unknown field needs static storage.
const std::string kEmpty;

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Folds only ASCII A–Z. Other bytes, such as UTF-8 sequences, compare exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty needle matches at the start of any non-empty haystack, but not in an empty one.
bool ContainsIgnoringCase(const std::string& haystack, std::string_view needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char x, char y) { return Lower(x) == Lower(y); });
  return it != haystack.end();
}

// An empty suffix never matches.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return !suffix.empty() && text.size() >= suffix.size() &&
         SameTextIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// Case-blind order with empty texts last, as the table sorts.
int CompareTexts(const std::string& a, const std::string& b) {
  // Returns -1, 0 or 1. For example, "abc" against "ABD" gives -1 at the third character, and "ab"
  // against "abc" gives -1 because the shorter text sorts first.
  if (a.empty() != b.empty()) return a.empty() ? 1 : -1;
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int d = static_cast<unsigned char>(Lower(a[i])) - static_cast<unsigned char>(Lower(b[i]));
    if (d != 0) return d < 0 ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// "kName - Mobile", cut on a character boundary.
std::string MobileDisplayName(const std::string& kName, std::string_view suffix) {
  return CutContactText(kName + " " + std::string(suffix), kDisplayNameMax);
}

// True only when the normalized number is exactly 7 or 10 digits.
bool IsSubscriberNumber(std::string_view number) {
  const std::string normal = NormalizeContactNumber(number);
  if (normal.size() != 7 && normal.size() != 10) return false;
  return std::all_of(normal.begin(), normal.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fields are defined before loading. A non-null path loads the file; otherwise the bytes in memory
// are loaded.
int LoadTable(VmdbTable& table, const char* path, const void* bytes, size_t size) {
  if (table.DefineFields(kFields) != 0) return -kVmdbNoMemory;
  return path != nullptr ? table.Load(path) : table.LoadFromMemory(bytes, size);
}

int ContactsOfTable(VmdbTable& table, std::vector<Contact>* out) {
  std::vector<Contact> contacts;
  // Matching by id carries an older file (one without the calling codes)
  // over into the current field list: what it lacks stays empty.
  std::vector<int> ordinals(kContactFieldCount, -1);
  for (int i = 0; i < kContactFieldCount; ++i) {
    for (int f = 0; f < table.FieldCount(); ++f) {
      // A field counts only when both its id and its text type match, so a field kept under the
      // same id but another type stays empty.
      if (table.FieldId(f) == kFields[i].id && table.FieldType(f) == kVmdbTypeText) {
        ordinals[i] = f;
        break;
      }
    }
  }
  // A field whose GetText fails stays empty. Set cuts every text to the field's maximum length.
  for (int p = 0; p < table.Count(0); ++p) {
    Contact c;
    for (int i = 0; i < kContactFieldCount; ++i) {
      if (ordinals[i] < 0) continue;
      std::string text;
      if (table.GetText(0, p, ordinals[i], text) == 0) c.Set(kFields[i].id, text);
    }
    contacts.push_back(std::move(c));
  }
  *out = std::move(contacts);
  return 0;
}

int ReadContacts(const char* path, const void* bytes, size_t size, std::vector<Contact>* out) {
  VmdbTable table;
  const int rc = LoadTable(table, path, bytes, size);
  if (rc != 0) return rc;
  return ContactsOfTable(table, out);
}

// Writes by ordinal f, which equals the table's field ordinal because the table is defined from
// kFields. Empty texts are not written. The first error stops the fill and is returned.
int FillTable(VmdbTable& table, const std::vector<Contact>& contacts, uint32_t initialBytes) {
  int rc = table.DefineFields(kFields);
  if (rc == 0) rc = table.InitEmpty(initialBytes);
  for (size_t i = 0; rc == 0 && i < contacts.size(); ++i) {
    rc = table.NewRecord();
    // The record just created is the last one in the table.
    const int position = table.Count(0) - 1;
    for (int f = 0; rc == 0 && f < kContactFieldCount; ++f) {
      const std::string& text = contacts[i].texts[f];
      if (!text.empty()) rc = table.SetText(0, position, f, text);
    }
  }
  return rc;
}

// Writes the whole file from a freshly filled table. A fill error is returned without saving.
int WriteContacts(const std::string& path, const std::vector<Contact>& contacts, uint32_t initialBytes) {
  VmdbTable table;
  const int rc = FillTable(table, contacts, initialBytes);
  return rc != 0 ? rc : table.Save(path.c_str());
}

// An empty code never matches, so contacts without a speed-dial code never collide with each
// other.
bool SpeedDialMatches(const Contact& c, std::string_view code) {
  return !code.empty() && SameTextIgnoringCase(c.Get(kFieldSpeedDial), code);
}

// Both completed mobiles of a contact, the main one first.
std::vector<std::string> CompletedMobiles(const Contact& c) {
  // Bit 2 of the flags makes the business mobile the main one. Each number is completed with its
  // own calling code.
  const std::string personal = CompleteMobileNumber(c.Get(kFieldPNumber1), c.Get(kFieldPPhoneCountry));
  const std::string business = CompleteMobileNumber(c.Get(kFieldWNumber1), c.Get(kFieldWPhoneCountry));
  if (c.Flags() & 2) return {business, personal};
  return {personal, business};
}

bool MobileMatches(const Contact& c, std::string_view number) {
  for (const std::string& mobile : CompletedMobiles(c)) {
    if (SameContactNumber(mobile, number)) return true;
  }
  return false;
}

}  // namespace

// --- fields ------------------------------------------------------------------

const VmdbFieldDef* ContactFieldDefs() { return kFields; }

// Linear search over kFields. Returns -1 for an id not in the list.
int ContactFieldOrdinal(int fieldId) {
  for (int i = 0; i < kContactFieldCount; ++i) {
    if (kFields[i].id == fieldId) return i;
  }
  return -1;
}

const std::string& Contact::Get(int fieldId) const {
  const int ordinal = ContactFieldOrdinal(fieldId);
  return ordinal < 0 ? kEmpty : texts[ordinal];
}

// An unknown field id is ignored.
void Contact::Set(int fieldId, std::string_view text) {
  const int ordinal = ContactFieldOrdinal(fieldId);
  if (ordinal >= 0) texts[ordinal] = CutContactText(text, kFields[ordinal].maxLength);
}

int Contact::Flags() const {
  const std::string& text = Get(kFieldFlags);
  if (text.empty()) return 0;
  char* end = nullptr;
  // The text is read as hexadecimal and only the low two bits are kept. For example, "3" gives 3
  // and "A" gives 10 & 3 = 2. Text that is not hexadecimal gives 0.
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  return static_cast<int>(value & 3);
}

const std::string& Contact::ListedMobile() const {
  // Returns the raw stored number, not the completed one.
  return (Flags() & 2) ? Get(kFieldWNumber1) : Get(kFieldPNumber1);
}

// Returns the first non-empty completed mobile, main one first, or an empty string when both are
// empty.
std::string Contact::MobileToDial() const {
  for (const std::string& mobile : CompletedMobiles(*this)) {
    if (!mobile.empty()) return mobile;
  }
  return {};
}

std::string Contact::DialText() const { return kName().empty() ? koNumber() : kName(); }

// --- files -------------------------------------------------------------------

int ReadContactsFile(const std::string& path, std::vector<Contact>* out) {
  return ReadContacts(path.c_str(), nullptr, 0, out);
}

int ReadContactsFromMemory(const void* bytes, size_t size, std::vector<Contact>* out) {
  return ReadContacts(nullptr, bytes, size, out);
}

int WriteContactsFile(const std::string& path, const std::vector<Contact>& contacts) {
  return WriteContacts(path, contacts, kAddressBookInitialBytes);
}

int WriteContactsToMemory(const std::vector<Contact>& contacts, std::vector<uint8_t>* out) {
  VmdbTable table;
  const int rc = FillTable(table, contacts, kAddressBookInitialBytes);
  return rc != 0 ? rc : table.SaveToMemory(*out);
}

// Both lists are stable-sorted by normalized number, so contacts without a number sort to the end,
// and then walked side by side. For example, with current numbers 1 and 3 and imported numbers 2
// and 3: 1 is skipped, 2 is added, and 3 matches. The question is asked only at the first match,
// and its answer holds for every later match. Cancelling returns false and leaves *current
// untouched. A second imported record with an already matched number is added as a new contact.
bool MergeContacts(std::vector<Contact>* current, std::vector<Contact> imported,
                   const std::function<MergeAnswer()>& ask) {
  auto byNumber = [](const Contact& a, const Contact& b) {
    return CompareTexts(NormalizeContactNumber(a.koNumber()), NormalizeContactNumber(b.koNumber())) < 0;
  };
  std::vector<Contact> merged = *current;
  std::stable_sort(merged.begin(), merged.end(), byNumber);
  std::stable_sort(imported.begin(), imported.end(), byNumber);
  // New records are collected apart and appended after the walk: the walk
  // never reads the list it adds to.
  std::vector<Contact> added;
  MergeAnswer answer = MergeAnswer::kCancel;
  bool asked = false;
  size_t a = 0, b = 0;
  while (a < merged.size() && b < imported.size()) {
    const std::string numberA = NormalizeContactNumber(merged[a].koNumber());
    const std::string numberB = NormalizeContactNumber(imported[b].koNumber());
    // Records without a number are never the same contact as another one.
    if (numberB.empty()) {
      added.push_back(imported[b++]);
      continue;
    }
    if (numberA.empty()) {
      ++a;
      continue;
    }
    const int order = CompareTexts(numberA, numberB);
    if (order < 0) {
      ++a;
    } else if (order > 0) {
      added.push_back(imported[b++]);
    } else {
      if (!asked) {
        // With no question callback, current records are kept.
        answer = ask ? ask() : MergeAnswer::kKeepCurrent;
        asked = true;
        if (answer == MergeAnswer::kCancel) return false;
      }
      if (answer == MergeAnswer::kTakeImported) {
        const uint64_t id = merged[a].id;
        // The imported record replaces the current one but keeps the current id.
        merged[a] = imported[b];
        merged[a].id = id;
      }
      ++a;
      ++b;
    }
  }
  // Leftover imported records are added; leftover current records stay unchanged.
  for (; b < imported.size(); ++b) added.push_back(imported[b]);
  for (Contact& c : added) {
    // Added records carry id 0. Import gives every record a fresh id when it reads the file back.
    c.id = 0;
    merged.push_back(std::move(c));
  }
  *current = std::move(merged);
  return true;
}

int MergeContactFiles(const std::string& current, const std::string& imported,
                      const std::function<MergeAnswer()>& ask) {
  std::vector<Contact> importedContacts;
  // The imported file is read first, so an unreadable import never touches the current book.
  if (ReadContactsFile(imported, &importedContacts) != 0) return kMergeImportUnreadable;
  std::vector<Contact> currentContacts;
  if (ReadContactsFile(current, &currentContacts) != 0) {
    // Only a missing book is replaced, and by a copy: a book that exists but
    // reads badly once is never thrown away, nor is the imported file moved.
    if (FileExists(current)) return kMergeCurrentUnreadable;
    return WriteContactsFile(current, importedContacts) == 0 ? kMergeCopiedIn : kMergeWriteFailed;
  }
  if (!MergeContacts(&currentContacts, std::move(importedContacts), ask)) return kMergeCancelled;
  return WriteContactsFile(current, currentContacts) == 0 ? kMergeDone : kMergeWriteFailed;
}

// An empty text keeps every contact. Otherwise a contact is kept when any of its fields contains
// the text, ignoring case.
std::vector<Contact> FilterContacts(const std::vector<Contact>& contacts, std::string_view text) {
  std::vector<Contact> shown;
  for (const Contact& c : contacts) {
    const bool match = text.empty() || std::any_of(c.texts.begin(), c.texts.end(), [&](const std::string& field) {
                         return ContainsIgnoringCase(field, text);
                       });
    if (match) shown.push_back(c);
  }
  return shown;
}

// Stable sort on the chosen column, with ties ordered by kName. kNone keeps the order as it is.
void SortContacts(std::vector<Contact>* contacts, ContactSort column) {
  if (column == ContactSort::kNone) return;
  auto primary = [column](const Contact& a, const Contact& b) {
    switch (column) {
      case ContactSort::kKoNumber:
        return CompareTexts(a.koNumber(), b.koNumber());
      case ContactSort::kMobile:
        return CompareTexts(a.Get(kFieldPNumber1), b.Get(kFieldPNumber1));
      case ContactSort::kWebcam:
        // Descending: "Y" before "N"; empty last.
        if (a.Get(kFieldWebcam).empty() != b.Get(kFieldWebcam).empty()) return a.Get(kFieldWebcam).empty() ? 1 : -1;
        return -CompareTexts(a.Get(kFieldWebcam), b.Get(kFieldWebcam));
      case ContactSort::kSpeedDial:
        return CompareTexts(a.Get(kFieldSpeedDial), b.Get(kFieldSpeedDial));
      case ContactSort::kPresence:
        // Higher presence marks sort first.
        return a.presence == b.presence ? 0 : (a.presence > b.presence ? -1 : 1);
      default:
        return 0;
    }
  };
  std::stable_sort(contacts->begin(), contacts->end(), [&](const Contact& a, const Contact& b) {
    const int order = primary(a, b);
    if (order != 0) return order < 0;
    return CompareTexts(a.kName(), b.kName()) < 0;
  });
}

// --- the book ----------------------------------------------------------------

AddressBook::AddressBook(std::string folder) : folder_(std::move(folder)) {}

std::string AddressBook::BookPath() const { return folder_ + "/" + kAddressBookFileName; }
std::string AddressBook::OwnCardPath() const { return folder_ + "/" + kOwnCardFileName; }

// When the book cannot be read, it is seeded with the support entries and 1 is returned; this
// seeded list is not saved here. The second support entry is added only when its name is non-empty
// and differs from the first, ignoring case. Every contact gets a fresh id. A missing or empty own
// card becomes an empty contact with id 0.
int AddressBook::Load(const SupportLines& support) {
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    support_ = support;
    std::vector<Contact> contacts;
    if (ReadContactsFile(BookPath(), &contacts) != 0) {
      contacts.clear();
      Contact first;
      first.Set(kFieldKName, support.name1);
      first.Set(kFieldKoNumber, support.number1);
      contacts.push_back(first);
      if (!support.name2.empty() && !SameTextIgnoringCase(support.name1, support.name2)) {
        Contact second;
        second.Set(kFieldKName, support.name2);
        second.Set(kFieldKoNumber, support.number2);
        contacts.push_back(second);
      }
      result = 1;
    }
    for (Contact& c : contacts) c.id = nextId_++;
    contacts_ = std::move(contacts);

    std::vector<Contact> cards;
    if (ReadContactsFile(OwnCardPath(), &cards) != 0 || cards.empty()) cards.assign(1, Contact{});
    own_ = cards.front();
    own_.id = 0;
  }
  // Called after the lock is released, so a listener that reads the book does not block on mutex_.
  Changed();
  return result;
}

int AddressBook::Save() {
  std::lock_guard<std::mutex> lock(mutex_);
  return SaveLocked();
}

// The caller must hold mutex_.
int AddressBook::SaveLocked() { return WriteContacts(BookPath(), contacts_, kAddressBookInitialBytes); }

int AddressBook::SaveOwnCard() {
  std::lock_guard<std::mutex> lock(mutex_);
  return WriteContacts(OwnCardPath(), {own_}, kOwnCardInitialBytes);
}

// The listener has its own mutex, so notifying never needs mutex_.
void AddressBook::SetChangeListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  listener_ = std::move(listener);
}

void AddressBook::Changed() {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  // The listener runs under listenerMutex_, so it must not call SetChangeListener.
  if (listener_) listener_();
}

std::vector<Contact> AddressBook::Contacts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return contacts_;
}

int AddressBook::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(contacts_.size());
}

// The pointer stays valid only while mutex_ is held and contacts_ is not resized.
Contact* AddressBook::FindLocked(uint64_t id) {
  for (Contact& c : contacts_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

bool AddressBook::Find(uint64_t id, Contact* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Contact& c : contacts_) {
    if (c.id == id) {
      *out = c;
      return true;
    }
  }
  return false;
}

uint64_t AddressBook::Add(Contact contact) {
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Any id the contact carries is replaced by a new one. The save result is not reported to the
    // caller.
    id = contact.id = nextId_++;
    contacts_.push_back(std::move(contact));
    SaveLocked();
  }
  Changed();
  return id;
}

int AddressBook::Replace(const Contact& contact) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Contact* stored = FindLocked(contact.id);
    if (stored == nullptr) return -1;
    // The stored presence mark is kept; the presence in the passed contact is ignored. An unknown
    // id returns -1.
    const int presence = stored->presence;
    *stored = contact;
    stored->presence = presence;
    SaveLocked();
  }
  Changed();
  return 0;
}

int AddressBook::Remove(uint64_t id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(contacts_.begin(), contacts_.end(), [id](const Contact& c) { return c.id == id; });
    if (it == contacts_.end()) return -1;
    contacts_.erase(it);
    SaveLocked();
  }
  Changed();
  return 0;
}

// The checks run in order: name form, then duplicates among other contacts, then mobiles lacking a
// calling code. The first problem found is returned. A name is illegal when it starts with '+',
// '#', '*' or a digit, or ends with "- Mobile" or the given suffix.
EntryProblem AddressBook::CheckEntry(const Contact& entry, std::string_view mobileSuffix) const {
  const std::string& name = entry.kName();
  if (!name.empty()) {
    const char first = name[0];
    if (first == '+' || (first >= '0' && first <= '9') || first == '#' || first == '*' ||
        EndsWithIgnoringCase(name, "- Mobile") || EndsWithIgnoringCase(name, mobileSuffix)) {
      return EntryProblem::kIllegalName;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Contact& other : contacts_) {
      // The entry's own stored copy is skipped, so editing a contact does not clash with itself.
      if (other.id == entry.id) continue;
      // Each value conflicts only when it is given: two contacts without a
      // speed-dial code (or a name, or a number) never clash.
      if (SameContactNumber(other.koNumber(), entry.koNumber()) ||
          (!name.empty() && SameTextIgnoringCase(other.kName(), name)) ||
          SpeedDialMatches(other, entry.Get(kFieldSpeedDial))) {
        return EntryProblem::kDuplicate;
      }
    }
  }
  const std::pair<int, int> mobiles[] = {{kFieldPNumber1, kFieldPPhoneCountry}, {kFieldWNumber1, kFieldWPhoneCountry}};
  for (const auto& [number, code] : mobiles) {
    const std::string& mobile = entry.Get(number);
    // A mobile written without a leading '+' needs its calling code field filled in.
    if (!mobile.empty() && mobile[0] != '+' && entry.Get(code).empty()) return EntryProblem::kMobileNeedsCode;
  }
  return EntryProblem::kNone;
}

int AddressBook::LookupName(std::string_view number, std::string_view mobileSuffix, std::string* out) const {
  const std::string normal = NormalizeContactNumber(number);
  // A normalized number starting with '+' is compared against each contact's completed mobiles;
  // any other number is compared against koNumber.
  const bool mobile = !normal.empty() && normal[0] == '+';
  std::lock_guard<std::mutex> lock(mutex_);
  if (!normal.empty()) {
    for (const Contact& c : contacts_) {
      const bool match = mobile ? MobileMatches(c, normal) : SameContactNumber(c.koNumber(), normal);
      if (!match) continue;
      // A matching contact with an empty name ends the search. The result is then the normalized
      // number and -1.
      if (c.kName().empty()) break;  // the first match decides
      *out = mobile ? MobileDisplayName(c.kName(), mobileSuffix) : c.kName();
      return 0;
    }
  }
  *out = normal;
  return -1;
}

int AddressBook::LookupNumber(std::string_view text, std::string_view mobileSuffix, std::string* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Text starting with '*' is a speed-dial code. The first contact with that code and a non-empty
  // koNumber wins.
  if (!text.empty() && text[0] == '*') {
    for (const Contact& c : contacts_) {
      if (SpeedDialMatches(c, text.substr(1)) && !c.koNumber().empty()) {
        *out = c.koNumber();
        return 0;
      }
    }
  } else {
    std::string_view name = text;
    bool mobile = false;
    const std::string suffix = " " + std::string(mobileSuffix);
    // Text ending in a space plus the mobile suffix looks up the name before it and dials that
    // contact's mobile. For example, "Bob - Mobile" with suffix "- Mobile" searches for "Bob".
    if (!mobileSuffix.empty() && EndsWithIgnoringCase(text, suffix)) {
      name = text.substr(0, text.size() - suffix.size());
      mobile = true;
    }
    for (const Contact& c : contacts_) {
      if (name.empty() || !SameTextIgnoringCase(c.kName(), name)) continue;
      const std::string number = mobile ? c.MobileToDial() : c.koNumber();
      // A contact with this name but no usable number is skipped, and the search goes on.
      if (number.empty()) continue;
      *out = number;
      return 0;
    }
  }
  *out = FormatContactNumber(text);
  return -1;
}

// Returns the id of the first contact matching by number, by name, by a '*' speed-dial code, or,
// when mobile is set, by a '+' mobile. Returns 0 for empty text or no match.
uint64_t AddressBook::FindContact(std::string_view text, bool mobile) const {
  if (text.empty()) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Contact& c : contacts_) {
    if (SameContactNumber(c.koNumber(), text) || SameTextIgnoringCase(c.kName(), text) ||
        (text[0] == '*' && SpeedDialMatches(c, text.substr(1))) || (mobile && text[0] == '+' && MobileMatches(c, text))) {
      return c.id;
    }
  }
  return 0;
}

bool AddressBook::IsContactNumber(std::string_view number) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return MatchNumberLocked(number) != nullptr;
}

// The caller must hold mutex_. Returns the first contact whose koNumber matches.
const Contact* AddressBook::MatchNumberLocked(std::string_view number) const {
  for (const Contact& c : contacts_) {
    if (SameContactNumber(c.koNumber(), number)) return &c;
  }
  return nullptr;
}

bool AddressBook::LearnNamePair(std::string_view name, std::string_view number) {
  // Names of 1 to 20 bytes without control characters are accepted, and only for a 7- or 10-digit
  // subscriber number.
  if (name.empty() || name.size() > 20 || HasControlCharacters(name) || HasControlCharacters(number)) return false;
  const char first = name[0];
  if (first == '+' || first == '#' || first == '*' || (first >= '0' && first <= '9')) return false;
  if (!IsSubscriberNumber(number)) return false;
  const std::string formatted = FormatContactNumber(number);
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every contact with this name but another number takes the number, and every other contact
    // with this number takes the name, so several contacts can change. The book is saved and the
    // listener called only on a change.
    for (Contact& c : contacts_) {
      if (SameTextIgnoringCase(c.kName(), name)) {
        if (!SameContactNumber(c.koNumber(), number)) {
          c.Set(kFieldKoNumber, formatted);
          changed = true;
        }
      } else if (SameContactNumber(c.koNumber(), number)) {
        c.Set(kFieldKName, name);
        changed = true;
      }
    }
    if (changed) SaveLocked();
  }
  if (changed) Changed();
  return changed;
}

// Clears every contact's presence to 0 and builds a request for each number ParsePresenceNumber
// accepts. The requests are stable-sorted by prefix, so numbers sharing a prefix stay together in
// book order. The listener is called because the marks were cleared.
std::vector<PresenceRequest> AddressBook::PresenceRequests(uint32_t ownPrefix) {
  std::vector<PresenceRequest> requests;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Contact& c : contacts_) {
      c.presence = 0;
      PresenceRequest r;
      if (ParsePresenceNumber(c.koNumber(), ownPrefix, &r.prefix, &r.local)) {
        r.contactId = c.id;
        requests.push_back(r);
      }
    }
  }
  std::stable_sort(requests.begin(), requests.end(),
                   [](const PresenceRequest& a, const PresenceRequest& b) { return a.prefix < b.prefix; });
  Changed();
  return requests;
}

void AddressBook::SetPresence(uint64_t id, int mark) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Contact* c = FindLocked(id);
    if (c == nullptr) return;
    // Only the low four bits of the mark are stored.
    c->presence = mark & 0xF;
  }
  Changed();
}

// Marks only the first contact with this number. Returns false when there is none.
bool AddressBook::SetContactOnline(std::string_view number) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Contact* found = nullptr;
    for (Contact& c : contacts_) {
      if (SameContactNumber(c.koNumber(), number)) {
        found = &c;
        break;
      }
    }
    if (found == nullptr) return false;
    found->presence = 2;
  }
  Changed();
  return true;
}

Contact AddressBook::OwnCard() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return own_;
}

int AddressBook::SetOwnCard(const Contact& card) {
  std::lock_guard<std::mutex> lock(mutex_);
  own_ = card;
  // The own card always has id 0. It is written to its file at once, and the write result is
  // returned.
  own_.id = 0;
  return WriteContacts(OwnCardPath(), {own_}, kOwnCardInitialBytes);
}

// Changes only the card in memory; SaveOwnCard writes it to its file.
void AddressBook::StoreOwnIdentity(std::string_view number, std::string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  own_.Set(kFieldKoNumber, FormatContactNumber(number));
  own_.Set(kFieldKName, name);
}

// Returns the result of MergeContactFiles. On a non-negative result the book is read back, every
// contact gets a fresh id, and the presence marks start over. If that reread fails, the list in
// memory stays as it was. The listener is called whether or not the import succeeded.
int AddressBook::Import(const std::string& path, const std::function<MergeAnswer()>& ask) {
  int result;
  {
    // The lock is held from the save to the reload, so no edit falls between
    // the file the merge reads and the table it replaces.
    std::lock_guard<std::mutex> lock(mutex_);
    // Saving first makes the merge read the current in-memory edits.
    SaveLocked();
    result = MergeContactFiles(BookPath(), path, ask);
    if (result >= 0) {
      std::vector<Contact> contacts;
      if (ReadContactsFile(BookPath(), &contacts) == 0) {
        for (Contact& c : contacts) c.id = nextId_++;
        contacts_ = std::move(contacts);
      }
    }
  }
  Changed();
  return result;
}

int AddressBook::Export(const std::string& path) {
  std::string target = path;
  // ".db" is appended unless the path already ends with it, ignoring case.
  if (target.size() < 3 || !SameTextIgnoringCase(std::string_view(target).substr(target.size() - 3), ".db")) {
    target += ".db";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  SaveLocked();
  std::string bytes;
  // The book is saved and its file copied byte for byte. A read or replace failure returns -1.
  if (ReadWholeFile(BookPath(), &bytes) != 0) return -1;
  ReplaceOptions options;
  options.mode = ReplaceMode::kKeepExisting;
  return ReplaceFileDurably(target, bytes, options) == kReplaceOk ? 0 : -1;
}
