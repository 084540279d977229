#pragma once
// The address book: the user's contacts and the user's own card, kept in
// memory for the whole run and written to "PAB.db" and "MyDetails.db" (VMDB
// files, data/vmdb.h) after every change.
//
// One AddressBook object owns both tables. Every reader and writer (the
// windows, the engine's name reports, an import or a synchronise) goes
// through its calls, which take its lock, so an edit made while another one
// runs is never lost. Contacts are handed out as copies that carry a stable
// id: an id names the same contact for the run, whatever sorting, filtering,
// adding or deleting happens meanwhile.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/address_book_fields.h"

struct Contact {
  uint64_t id = 0;   // 0 until the book takes it
  int presence = 0;  // 0 none known, 1 or 2 as the server reports; never saved
  std::array<std::string, kContactFieldCount> texts;

  // Field texts by field id (address_book_fields.h); an unknown id reads as
  // empty and is ignored when set. Set cuts to the field's maximum without
  // splitting a UTF-8 character.
  const std::string& Get(int fieldId) const;
  void Set(int fieldId, std::string_view text);

  const std::string& kName() const { return Get(kFieldKName); }
  const std::string& koNumber() const { return Get(kFieldKoNumber); }
  // Flags bit 0: the personal mobile is the main one; bit 1: the business one.
  int Flags() const;
  // The main mobile as the list shows it: WNumber1 when bit 1 is set, else
  // PNumber1.
  const std::string& ListedMobile() const;
  // The mobile to dial, completed with its page's calling code: the main one
  // first (WNumber1 when bit 1 is set, else PNumber1), the other when that is
  // empty. Empty when the contact has none.
  std::string MobileToDial() const;
  // The text other windows use for the contact: its kName, else its KoNumber.
  std::string DialText() const;
};

// The support-line entries a new address book starts with.
struct SupportLines {
  std::string name1, number1, name2, number2;
};

// What saving an entry would break (the entry window shows the text of the
// matching string-table key and keeps the window open).
enum class EntryProblem {
  kNone,
  kIllegalName,         // STR_KNILLEGAL: starts with +, a digit, # or *, or ends with the mobile suffix
  kDuplicate,           // STR_KONKNDUP: another contact has the number, the name or the speed-dial code
  kMobileNeedsCode,     // STR_INVALIDMOBILENUMBER: a local mobile without a calling code
};

// Columns the address book window sorts by; each ties on the kName.
enum class ContactSort { kNone, kName, kKoNumber, kMobile, kWebcam, kSpeedDial, kPresence };

// One contact for the presence query: the number split as the engine wants
// it, and the contact's id to carry the answer back.
struct PresenceRequest {
  uint32_t prefix = 0;
  uint32_t local = 0;
  uint64_t contactId = 0;
};

// The user's answer when a merge meets a number both books hold.
enum class MergeAnswer { kKeepCurrent, kTakeImported, kCancel };

// Outcome of merging an imported file into the address book file.
enum MergeResult : int {
  kMergeDone = 0,            // merged and saved
  kMergeCopiedIn = 1,        // the book had no file: it is now a copy of the imported one
  kMergeImportUnreadable = -1,
  kMergeCurrentUnreadable = -2,  // the book's file is there but damaged: nothing is touched
  kMergeCancelled = -3,
  kMergeWriteFailed = -4,
};

// A contact's display name with a suffix ("Anna - Mobile") is cut to this
// many bytes, on a character boundary.
inline constexpr size_t kDisplayNameMax = 63;

class AddressBook {
 public:
  // The files lie in `folder`. Nothing is read until Load.
  explicit AddressBook(std::string folder);

  // (Re)loads both tables. A book that cannot be read starts with the
  // support lines; an own card that cannot be read starts with one empty
  // record. Older files are taken over field by field by id. Returns 0, or 1
  // when the book was started afresh.
  int Load(const SupportLines& support);
  // Writes "PAB.db" / "MyDetails.db". 0 or a negative VMDB error.
  int Save();
  int SaveOwnCard();

  std::string BookPath() const;
  std::string OwnCardPath() const;

  // --- contacts --------------------------------------------------------------
  std::vector<Contact> Contacts() const;  // copies, in stored order
  bool Find(uint64_t id, Contact* out) const;
  int Count() const;
  // Adds a contact (its id is given here) and saves; returns the id.
  uint64_t Add(Contact contact);
  // Replaces the contact with the same id and saves. -1 when it is gone.
  int Replace(const Contact& contact);
  int Remove(uint64_t id);
  // Called (outside the lock) after every change of the contacts or marks.
  void SetChangeListener(std::function<void()> listener);

  // What saving `entry` would break; the contact with the entry's own id is
  // not compared with it. `mobileSuffix` is the translated STR_MOBILE.
  EntryProblem CheckEntry(const Contact& entry, std::string_view mobileSuffix) const;

  // --- lookups for the other windows ----------------------------------------
  // The display name for a number: 0 and the kName (for a "+" number the
  // mobile display name, "Anna - Mobile"); -1 and the normalised number when
  // no contact with a name matches.
  int LookupName(std::string_view number, std::string_view mobileSuffix, std::string* out) const;
  // The number to dial for a kName, a mobile display name ("Anna - Mobile")
  // or a speed-dial code ("*12"): 0 and the number; -1 and the input
  // formatted as a KoNumber when nothing matches.
  int LookupNumber(std::string_view text, std::string_view mobileSuffix, std::string* out) const;
  // The contact a text names: its KoNumber, its kName, "*" and its speed-dial
  // code, or (with `mobile` and a "+" text) either completed mobile. 0 for none.
  uint64_t FindContact(std::string_view text, bool mobile) const;
  // True when a contact has this KoNumber.
  bool IsContactNumber(std::string_view number) const;

  // A name and number pair learned from the network: contacts with that
  // kName get the number, contacts with that number get the name. Refused
  // (false) unless the name is a plain kName of at most 20 bytes and the
  // number a subscriber number, neither with control characters, so a peer
  // can neither plant a line break nor turn a contact to a gateway number.
  // Saves when something changed; true then.
  bool LearnNamePair(std::string_view name, std::string_view number);

  // --- presence ---------------------------------------------------------------
  // Clears every mark and lists the contacts whose KoNumber parses, sorted by
  // prefix then stored order.
  std::vector<PresenceRequest> PresenceRequests(uint32_t ownPrefix);
  void SetPresence(uint64_t id, int mark);
  // Marks the contact with that KoNumber online (mark 2). False when none.
  bool SetContactOnline(std::string_view number);

  // --- the own card ----------------------------------------------------------
  Contact OwnCard() const;
  int SetOwnCard(const Contact& card);  // saves "MyDetails.db"
  // After logon: the engine's own number and name go into the card.
  void StoreOwnIdentity(std::string_view number, std::string_view name);

  // --- files -----------------------------------------------------------------
  // Saves the book, merges `path` into its file (asking through `ask` when a
  // number is in both), then reloads. Returns a MergeResult.
  int Import(const std::string& path, const std::function<MergeAnswer()>& ask);
  // Saves the book and copies its file to `path` (".db" added unless the name
  // ends with it; an existing file is replaced). 0 or -1.
  int Export(const std::string& path);

 private:
  int SaveLocked();
  void Changed();
  Contact* FindLocked(uint64_t id);
  bool NameTakenLocked(uint64_t exceptId, std::string_view name) const;
  const Contact* MatchNumberLocked(std::string_view number) const;

  std::string folder_;
  mutable std::mutex mutex_;
  std::vector<Contact> contacts_;
  Contact own_;
  uint64_t nextId_ = 1;
  SupportLines support_;
  std::mutex listenerMutex_;
  std::function<void()> listener_;
};

// --- file access (also used by tests and the fuzz target) --------------------
// Reads a VMDB file's records as contacts, matching fields by id (fields the
// file lacks stay empty, fields it has beyond ours are ignored). 0, or a
// negative VMDB error with *out untouched.
int ReadContactsFile(const std::string& path, std::vector<Contact>* out);
int ReadContactsFromMemory(const void* bytes, size_t size, std::vector<Contact>* out);
// Writes contacts with the current field list. 0 or a negative VMDB error.
int WriteContactsFile(const std::string& path, const std::vector<Contact>& contacts);
int WriteContactsToMemory(const std::vector<Contact>& contacts, std::vector<uint8_t>* out);

// Merges the file `imported` into the file `current` (a MergeResult). The
// current file is never deleted: when it is missing the imported one is
// copied in (not moved); when it is there but unreadable nothing changes.
int MergeContactFiles(const std::string& current, const std::string& imported,
                      const std::function<MergeAnswer()>& ask);
// The merge itself, on contacts in memory: `current` receives the records
// of `imported` whose numbers it lacks; for numbers in both `ask` decides
// once for all. Records are compared by number only when the number is
// non-empty. False when cancelled (`current` untouched).
bool MergeContacts(std::vector<Contact>* current, std::vector<Contact> imported,
                   const std::function<MergeAnswer()>& ask);

// The window's view: the contacts that hold `text` in one of their fields
// (ASCII letters compared without case; all for an empty text), then
// sorted by a column (ties by kName; empty texts last).
std::vector<Contact> FilterContacts(const std::vector<Contact>& contacts, std::string_view text);
void SortContacts(std::vector<Contact>* contacts, ContactSort column);
