/*
 * Tests of the address book: the VMDB file format against golden fixtures and older files,
 * loading, saving and reloading, the entry window's checks, the lookups other windows use,
 * learning name and number pairs, presence requests and marks, merging, importing and exporting,
 * the window's filter and sort, and edits from two threads. The last tests cover the number and
 * text helpers of contact_text.h and the country table. Each TEST_F gets its own folder from
 * MakeTestFolder. Loaded builds a book on that folder and loads it, so a book without a file
 * starts with the two support lines and later indexes are counted after them.
 */
#include "data/address_book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <thread>

#include "data/contact_text.h"
#include "data/country_table.h"
#include "platform/test_folder_test_util.h"

namespace {

// Golden and older-format files live in the source tree, so what the writer produces now is
// compared byte for byte against them.
std::string Fixture(const char* name) { return std::string(KORVO_SOURCE_DIR) + "/data/testdata/" + name; }

// A missing or unreadable file reads as an empty string, because the failed stream gives an empty
// iterator range.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The second name is longer than the 20-byte kName field and is cut on load (see
// WithoutAFileTheBookHoldsTheSupportLines).
const SupportLines kSupport{"Kor-vo Support Line", "Ko100-555-0100", "Kor-vo Support Line International",
                            "Ko100-555-0101"};
// The mobile suffix used for display names: a kName, a space, then this text, as in "Anna -
// Mobile".
constexpr const char* kMobile = "- Mobile";

// Each Set goes through the field's length cut, so an over-long text in a test is stored cut, not
// rejected.
Contact Make(const std::string& name, const std::string& number, std::initializer_list<std::pair<int, const char*>> more = {}) {
  Contact c;
  c.Set(kFieldKName, name);
  c.Set(kFieldKoNumber, number);
  for (const auto& [id, text] : more) c.Set(id, text);
  return c;
}

// The two contacts of the golden fixtures.
std::vector<Contact> GoldenContacts() {
  // Anna's personal mobile is local with code "+39" and Flags "1". Bruno's business mobile is
  // local with code "+44" and Flags "2". The notes hold non-ASCII UTF-8, so the writer must keep
  // multi-byte text intact.
  return {Make("Anna", "271-555-0101",
               {{kFieldPCountry, "IT"}, {kFieldPNumber1, "3471234567"}, {kFieldWebcam, "Y"}, {kFieldSpeedDial, "12"},
                {kFieldFlags, "1"}, {kFieldPPhoneCountry, "+39"}, {kFieldNotes, "Caff\xc3\xa8"}}),
          Make("Bruno", "Ko271-555-0102",
               {{kFieldCompany, "Acme"}, {kFieldWNumber1, "0612345"}, {kFieldWPhoneCountry, "+44"}, {kFieldFlags, "2"}})};
}

class AddressBookTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = MakeTestFolder("addressbook"); }
  // Replaces any earlier book, so calling Loaded again reloads from the files on disk.
  AddressBook& Loaded() {
    book = std::make_unique<AddressBook>(folder);
    book->Load(kSupport);
    return *book;
  }
  std::string folder;
  std::unique_ptr<AddressBook> book;
};

// --- fields and files ----------------------------------------------------------

TEST(AddressBookFile, WritesTheGoldenBytes) {
  std::vector<uint8_t> bytes;
  // Any change to field names, ids, order or the META block changes these bytes and fails here.
  ASSERT_EQ(WriteContactsToMemory(GoldenContacts(), &bytes), 0);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ReadBytes(Fixture("pab_golden.db")));
}

TEST(AddressBookFile, ReadsTheGoldenFileBack) {
  std::vector<Contact> contacts;
  ASSERT_EQ(ReadContactsFile(Fixture("pab_golden.db"), &contacts), 0);
  const auto expected = GoldenContacts();
  ASSERT_EQ(contacts.size(), expected.size());
  // Only texts are compared, because id and presence are never saved.
  for (size_t i = 0; i < contacts.size(); ++i) EXPECT_EQ(contacts[i].texts, expected[i].texts) << i;
}

TEST(AddressBookFile, OlderFileIsTakenOverWithTheNewFieldsEmpty) {
  std::vector<Contact> contacts;
  ASSERT_EQ(ReadContactsFile(Fixture("pab_before_calling_codes.db"), &contacts), 0);
  ASSERT_EQ(contacts.size(), 2u);
  auto expected = GoldenContacts();
  // That fixture predates the calling-code fields. Since fields are matched by id, those two stay
  // empty and every other field is taken over.
  expected[0].Set(kFieldPPhoneCountry, "");
  expected[1].Set(kFieldWPhoneCountry, "");
  for (size_t i = 0; i < contacts.size(); ++i) EXPECT_EQ(contacts[i].texts, expected[i].texts) << i;
}

// Loading an old file and replacing one contact rewrites PAB.db with the current field list.
// Re-reading it gives the golden contact with its calling code.
TEST_F(AddressBookTest, UpgradedBookIsWrittenWithTheCurrentFields) {
  std::filesystem::copy_file(Fixture("pab_before_calling_codes.db"), folder + "/PAB.db");
  AddressBook& b = Loaded();
  ASSERT_EQ(b.Count(), 2);
  Contact anna = b.Contacts()[0];
  anna.Set(kFieldPPhoneCountry, "+39");
  ASSERT_EQ(b.Replace(anna), 0);
  std::vector<Contact> reread;
  ASSERT_EQ(ReadContactsFile(folder + "/PAB.db", &reread), 0);
  EXPECT_EQ(reread[0].texts, GoldenContacts()[0].texts);
}

TEST(AddressBookFile, FieldsAreCutWithoutSplittingACharacter) {
  Contact c;
  // 19 bytes plus a two-byte character make 21 bytes. The 20-byte cut would split that character,
  // so it is dropped whole and 19 bytes remain.
  c.Set(kFieldKName, std::string(19, 'a') + "\xc3\xa8");  // 21 bytes, the last character split at 20
  EXPECT_EQ(c.kName(), std::string(19, 'a'));
  // Gender holds one byte, so "MF" becomes "M".
  c.Set(kFieldGender, "MF");
  EXPECT_EQ(c.Get(kFieldGender), "M");
  // An unknown field id is ignored by Set and reads back as empty.
  c.Set(999, "ignored");
  EXPECT_EQ(c.Get(999), "");
}

TEST_F(AddressBookTest, WithoutAFileTheBookHoldsTheSupportLines) {
  EXPECT_EQ(Loaded().Count(), 2);
  // Names are cut to the field's 20 bytes.
  EXPECT_EQ(book->Contacts()[1].kName(), "Kor-vo Support Line ");
  EXPECT_EQ(book->Contacts()[1].koNumber(), "Ko100-555-0101");
  // The second name equals the first ignoring case, so only one support entry is made. Load
  // returns 1 because the book started afresh.
  AddressBook same(folder + "/other");
  SupportLines one = kSupport;
  one.name2 = "KOR-VO support line";  // equal ignoring case: one entry
  EXPECT_EQ(same.Load(one), 1);
  EXPECT_EQ(same.Count(), 1);
}

TEST_F(AddressBookTest, DamagedFileStartsAfreshButIsNotOverwrittenUntilAChange) {
  {
    std::ofstream out(folder + "/PAB.db", std::ios::binary);
    out << "VMDB 1.2 garbage";
  }
  EXPECT_EQ(Loaded().Count(), 2);
  // The damaged file is left untouched, because starting afresh happens only in memory until a
  // change triggers a save.
  EXPECT_EQ(ReadBytes(folder + "/PAB.db"), "VMDB 1.2 garbage");
}

TEST_F(AddressBookTest, ChangesAreSavedAndReloaded) {
  AddressBook& b = Loaded();
  // Add and Replace each save, so a second book reading the same folder sees three contacts: the
  // two support lines and Anna with her company.
  const uint64_t id = b.Add(Make("Anna", "271-555-0101"));
  Contact anna;
  ASSERT_TRUE(b.Find(id, &anna));
  anna.Set(kFieldCompany, "Acme");
  ASSERT_EQ(b.Replace(anna), 0);
  AddressBook again(folder);
  EXPECT_EQ(again.Load(kSupport), 0);
  ASSERT_EQ(again.Count(), 3);
  EXPECT_EQ(again.Contacts()[2].Get(kFieldCompany), "Acme");
  ASSERT_EQ(b.Remove(id), 0);
  // The second Remove finds no contact with that id and returns -1. Replacing the removed contact
  // also fails.
  EXPECT_EQ(b.Remove(id), -1);
  EXPECT_EQ(b.Replace(anna), -1);
}

TEST_F(AddressBookTest, OwnCardKeepsTheIdentity) {
  AddressBook& b = Loaded();
  // The identity number is stored formatted as a KoNumber (271-555-0001). The name becomes the
  // card's kName and survives a reload together with the edited city.
  b.StoreOwnIdentity("2715550001", "Alice");
  Contact card = b.OwnCard();
  EXPECT_EQ(card.koNumber(), "271-555-0001");
  card.Set(kFieldPCity, "Roma");
  ASSERT_EQ(b.SetOwnCard(card), 0);
  AddressBook again(folder);
  again.Load(kSupport);
  EXPECT_EQ(again.OwnCard().Get(kFieldPCity), "Roma");
  EXPECT_EQ(again.OwnCard().kName(), "Alice");
}

// --- the entry's checks --------------------------------------------------------

TEST_F(AddressBookTest, EntryChecks) {
  AddressBook& b = Loaded();
  // After the two support lines, Anna sits at index 2 and Nameless at 3. Her speed-dial code "Ab"
  // is matched below by "aB", so codes compare without case.
  b.Add(Make("Anna", "271-555-0101", {{kFieldSpeedDial, "Ab"}}));
  b.Add(Make("Nameless", ""));
  struct Case {
    const char* what;
    Contact entry;
    EntryProblem problem;
  } cases[] = {
      {"plain", Make("Bruno", "271-555-0102"), EntryProblem::kNone},
      {"plus", Make("+Bruno", ""), EntryProblem::kIllegalName},
      {"digit", Make("7up", ""), EntryProblem::kIllegalName},
      {"hash", Make("#x", ""), EntryProblem::kIllegalName},
      {"star", Make("*x", ""), EntryProblem::kIllegalName},
      {"mobile suffix", Make("Anna - mobile", ""), EntryProblem::kIllegalName},
      {"translated suffix", Make("Anna (cell)", ""), EntryProblem::kIllegalName},
      {"same name", Make("ANNA", ""), EntryProblem::kDuplicate},
      {"same number other form", Make("Bruno", "ko2715550101"), EntryProblem::kDuplicate},
      {"same speed dial", Make("Bruno", "", {{kFieldSpeedDial, "aB"}}), EntryProblem::kDuplicate},
      {"empty number and speed dial never clash", Make("Carla", ""), EntryProblem::kNone},
      {"local mobile without code", Make("Dino", "", {{kFieldPNumber1, "3471234567"}}), EntryProblem::kMobileNeedsCode},
      {"local business mobile without code", Make("Dino", "", {{kFieldWNumber1, "0612345"}}), EntryProblem::kMobileNeedsCode},
      {"local mobile with code", Make("Dino", "", {{kFieldPNumber1, "3471234567"}, {kFieldPPhoneCountry, "+39"}}),
       EntryProblem::kNone},
      {"international mobile", Make("Dino", "", {{kFieldPNumber1, "+393471234567"}}), EntryProblem::kNone},
  };
  // The suffix passed is "(cell)", which is why "Anna (cell)" is refused as illegal. "Anna -
  // mobile" is refused too, so the check is not limited to the suffix passed.
  for (const Case& c : cases) EXPECT_EQ(b.CheckEntry(c.entry, "(cell)"), c.problem) << c.what;
  // A contact is not its own duplicate.
  Contact anna = b.Contacts()[2];
  EXPECT_EQ(b.CheckEntry(anna, kMobile), EntryProblem::kNone);
}

// --- lookups -------------------------------------------------------------------

TEST_F(AddressBookTest, Lookups) {
  AddressBook& b = Loaded();
  for (Contact& c : GoldenContacts()) b.Add(c);
  // A contact with a number but no name, so a lookup of that number reports -1 and the number
  // instead of a name.
  b.Add(Make("", "271-555-0109"));
  struct NameCase {
    const char* number;
    int result;
    const char* out;
  } names[] = {
      {"271-555-0101", 0, "Anna"},
      {"ko2715550101", 0, "Anna"},
      {"2715550102", 0, "Bruno"},
      {"+393471234567", 0, "Anna - Mobile"},
      {"+44612345", 0, "Bruno - Mobile"},
      {"2715550109", -1, "2715550109"},  // the matching contact has no name
      {"271-555-0199", -1, "2715550199"},
      {"", -1, ""},
  };
  for (const NameCase& c : names) {
    std::string out;
    // "+44612345" finds Bruno because his local business mobile "0612345" completed with "+44"
    // loses its leading zero. "+393471234567" finds Anna through her personal mobile and "+39".
    EXPECT_EQ(b.LookupName(c.number, kMobile, &out), c.result) << c.number;
    EXPECT_EQ(out, c.out) << c.number;
  }
  struct NumberCase {
    const char* text;
    int result;
    const char* out;
  } numbers[] = {
      {"anna", 0, "271-555-0101"},
      {"Anna - Mobile", 0, "+393471234567"},
      {"Bruno - Mobile", 0, "+44612345"},
      {"*12", 0, "271-555-0101"},
      {"*", -1, "*"},
      {"Nobody", -1, "Nobody"},
      {"2715550177", -1, "271-555-0177"},
  };
  for (const NumberCase& c : numbers) {
    std::string out;
    // "anna" matches without case. "*12" finds Anna's speed-dial code. A bare "*" has no code and
    // comes back unchanged. Unmatched digits come back formatted as a KoNumber.
    EXPECT_EQ(b.LookupNumber(c.text, kMobile, &out), c.result) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
  // A "+" number matches a mobile only when `mobile` is true. An empty text never names a contact.
  EXPECT_NE(b.FindContact("*12", false), 0u);
  EXPECT_NE(b.FindContact("+44612345", true), 0u);
  EXPECT_EQ(b.FindContact("+44612345", false), 0u);
  EXPECT_EQ(b.FindContact("", true), 0u);
  EXPECT_TRUE(b.IsContactNumber("2715550102"));
  EXPECT_FALSE(b.IsContactNumber(""));
}

TEST_F(AddressBookTest, LongNameWithSuffixIsCutOnACharacter) {
  AddressBook& b = Loaded();
  // "+391" already starts with "+", so it needs no calling code. The name takes 4 bytes and the
  // space 1, so the 57 's' bring the text to 62 bytes. The final two-byte character would end at
  // byte 64, past kDisplayNameMax of 63, so it is dropped whole.
  b.Add(Make("Zo\xc3\xab", "", {{kFieldPNumber1, "+391"}}));
  std::string out;
  const std::string suffix = std::string(57, 's') + "\xc3\xa8";  // the 63rd byte is the first of the last character
  ASSERT_EQ(b.LookupName("+391", suffix, &out), 0);
  EXPECT_LE(out.size(), kDisplayNameMax);
  EXPECT_EQ(out, "Zo\xc3\xab " + std::string(57, 's'));
}

TEST_F(AddressBookTest, LearnNamePairFollowsItsRules) {
  AddressBook& b = Loaded();
  const uint64_t anna = b.Add(Make("Anna", "271-555-0101"));
  const uint64_t nameless = b.Add(Make("", "271-555-0102"));
  const uint64_t blank = b.Add(Make("Blank", ""));
  struct Case {
    const char* name;
    const char* number;
    bool changed;
  } refused[] = {
      {"Anna", "+393471234567", false},  // a gateway number never replaces a KoNumber
      {"Anna\r\nX", "2715550111", false},
      {"Anna", "271555\n0111", false},
      {"", "2715550111", false},
      {"Anna", "", false},
      {"123456789012345678901", "2715550111", false},
      {"1Anna", "2715550111", false},
  };
  // Each refused pair breaks one rule: a gateway "+" number, a control character in the name or
  // the number, an empty side, a 21-byte name, or a name starting with a digit.
  for (const Case& c : refused) EXPECT_EQ(b.LearnNamePair(c.name, c.number), c.changed) << c.name;
  // "ANNA" matches Anna's kName without case, so she gets 271-555-0111 stored formatted, and her
  // kName keeps its own case.
  EXPECT_TRUE(b.LearnNamePair("ANNA", "2715550111"));
  // The nameless contact holds this number, so it gets the name. The repeat returns false because
  // nothing changes and nothing is saved.
  EXPECT_TRUE(b.LearnNamePair("Bea", "2715550102"));
  EXPECT_FALSE(b.LearnNamePair("Bea", "2715550102"));  // nothing new
  Contact c;
  ASSERT_TRUE(b.Find(anna, &c));
  EXPECT_EQ(c.koNumber(), "271-555-0111");
  EXPECT_EQ(c.kName(), "Anna");
  ASSERT_TRUE(b.Find(nameless, &c));
  EXPECT_EQ(c.kName(), "Bea");
  ASSERT_TRUE(b.Find(blank, &c));
  EXPECT_EQ(c.koNumber(), "");  // an empty number is never "the same number"
  // A fresh load shows the learned number was saved.
  AddressBook again(folder);
  again.Load(kSupport);
  EXPECT_TRUE(again.IsContactNumber("271-555-0111"));
}

TEST_F(AddressBookTest, PresenceRequestsAndMarks) {
  AddressBook& b = Loaded();
  const uint64_t a = b.Add(Make("A", "ko999-555-0101"));
  const uint64_t c = b.Add(Make("C", "5550101"));
  b.Add(Make("D", "271-55-501"));
  b.SetPresence(a, 1);
  // SetPresence above is cleared by this call. "5550101" has no prefix and takes the own prefix
  // 271. "271-55-501" does not parse and is left out. The support lines (prefix 100) sort first
  // and 999 sorts last.
  const auto requests = b.PresenceRequests(271);
  // The support lines (prefix 100), then the own prefix, then 999.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].contactId, c);
  EXPECT_EQ(requests[2].prefix, 271u);
  EXPECT_EQ(requests[2].local, 5550101u);
  EXPECT_EQ(requests[3].contactId, a);
  for (const Contact& contact : b.Contacts()) EXPECT_EQ(contact.presence, 0);
  // The digits match A's "ko999-555-0101" after normalisation, so A is marked 2. An empty number
  // matches no contact.
  EXPECT_TRUE(b.SetContactOnline("9995550101"));
  EXPECT_FALSE(b.SetContactOnline(""));
  Contact found;
  ASSERT_TRUE(b.Find(a, &found));
  EXPECT_EQ(found.presence, 2);
}

// --- merge, import, export -----------------------------------------------------

TEST(AddressBookMerge, Cases) {
  const std::vector<Contact> current = {Make("A", "271-555-0101"), Make("B", "271-555-0102"), Make("NoNumber", "")};
  // B2's number is B's in another form, so there is one clash. NoNumber and Other have empty
  // numbers and are never compared, so Other is simply appended.
  const std::vector<Contact> imported = {Make("B2", "ko2715550102"), Make("C", "271-555-0103"), Make("Other", "")};
  struct Case {
    const char* what;
    MergeAnswer answer;
    bool merged;
    std::vector<std::string> names;  // by number, then those appended
    int asked;
  } cases[] = {
      {"keep", MergeAnswer::kKeepCurrent, true, {"A", "B", "NoNumber", "C", "Other"}, 1},
      {"take", MergeAnswer::kTakeImported, true, {"A", "B2", "NoNumber", "C", "Other"}, 1},
      {"cancel", MergeAnswer::kCancel, false, {"A", "B", "NoNumber"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<Contact> book = current;
    int asked = 0;
    // The answer is asked once and applies to every clash. On cancel the vector is left exactly as
    // it was.
    EXPECT_EQ(MergeContacts(&book, imported, [&] { ++asked; return c.answer; }), c.merged) << c.what;
    std::vector<std::string> names;
    for (const Contact& contact : book) names.push_back(contact.kName());
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
  }
  // All numbers differ: appended without asking.
  std::vector<Contact> book = {Make("A", "271-555-0101")};
  // No imported number is in the book, so `ask` must not be called and both records are appended.
  EXPECT_TRUE(MergeContacts(&book, {Make("Z", "271-555-0109"), Make("Y", "")}, [] {
    ADD_FAILURE() << "asked";
    return MergeAnswer::kCancel;
  }));
  EXPECT_EQ(book.size(), 3u);
}

TEST_F(AddressBookTest, ImportMissingBookCopiesAndKeepsTheImportedFile) {
  const std::string imported = folder + "/in.db";
  ASSERT_EQ(WriteContactsFile(imported, GoldenContacts()), 0);
  // No clash can arise when the book file is missing, so a null `ask` is enough. The imported file
  // is copied, not moved, and stays in place.
  EXPECT_EQ(MergeContactFiles(folder + "/PAB.db", imported, nullptr), kMergeCopiedIn);
  EXPECT_TRUE(std::filesystem::exists(imported));
  std::vector<Contact> contacts;
  ASSERT_EQ(ReadContactsFile(folder + "/PAB.db", &contacts), 0);
  EXPECT_EQ(contacts.size(), 2u);
}

TEST_F(AddressBookTest, ImportNeverDeletesADamagedBook) {
  const std::string imported = folder + "/in.db";
  ASSERT_EQ(WriteContactsFile(imported, GoldenContacts()), 0);
  {
    std::ofstream out(folder + "/PAB.db", std::ios::binary);
    out << "VMDB 1.2 damaged";
  }
  // A damaged book file gives kMergeCurrentUnreadable and keeps its bytes. A missing imported file
  // gives kMergeImportUnreadable.
  EXPECT_EQ(MergeContactFiles(folder + "/PAB.db", imported, nullptr), kMergeCurrentUnreadable);
  EXPECT_EQ(ReadBytes(folder + "/PAB.db"), "VMDB 1.2 damaged");
  EXPECT_EQ(MergeContactFiles(folder + "/PAB.db", folder + "/missing.db", nullptr), kMergeImportUnreadable);
}

TEST_F(AddressBookTest, ImportThroughTheBookAndCancel) {
  AddressBook& b = Loaded();
  b.Add(Make("Anna", "271-555-0101"));
  const std::string before = ReadBytes(folder + "/PAB.db");
  const std::string imported = folder + "/in.db";
  ASSERT_EQ(WriteContactsFile(imported, GoldenContacts()), 0);
  // Cancelling leaves PAB.db byte for byte as it was and keeps the three contacts in memory.
  EXPECT_EQ(b.Import(imported, [] { return MergeAnswer::kCancel; }), kMergeCancelled);
  EXPECT_EQ(ReadBytes(folder + "/PAB.db"), before);
  EXPECT_EQ(b.Count(), 3);
  // Anna's number is in both books and is kept, and Bruno is added. The reload that follows gives
  // new ids, which must still find each contact.
  EXPECT_EQ(b.Import(imported, [] { return MergeAnswer::kKeepCurrent; }), kMergeDone);
  EXPECT_EQ(b.Count(), 4);  // Bruno added, Anna kept
  // Every contact got a fresh id that finds it.
  for (const Contact& c : b.Contacts()) {
    Contact found;
    EXPECT_TRUE(b.Find(c.id, &found));
  }
}

TEST_F(AddressBookTest, ExportAddsTheSuffixAndRoundTrips) {
  AddressBook& b = Loaded();
  for (Contact& c : GoldenContacts()) b.Add(c);
  // "backup" gets ".db" added. Exporting to "backup.db" again replaces the file without adding a
  // second suffix.
  ASSERT_EQ(b.Export(folder + "/backup"), 0);
  ASSERT_TRUE(std::filesystem::exists(folder + "/backup.db"));
  ASSERT_EQ(b.Export(folder + "/backup.db"), 0);  // replaces
  EXPECT_FALSE(std::filesystem::exists(folder + "/backup.db.db"));
  EXPECT_EQ(ReadBytes(folder + "/backup.db"), ReadBytes(folder + "/PAB.db"));
  AddressBook other(folder + "/second");
  std::filesystem::create_directories(folder + "/second");
  other.Load(kSupport);
  // The export holds the support lines, Anna and Bruno. The support numbers clash and are kept, so
  // the second book ends with four contacts.
  EXPECT_EQ(other.Import(folder + "/backup.db", [] { return MergeAnswer::kKeepCurrent; }), kMergeDone);
  EXPECT_EQ(other.Count(), 4);
  // Copying into a folder that does not exist fails with -1.
  EXPECT_EQ(b.Export(folder + "/no/such/folder/x"), -1);
}

// --- the window's view ---------------------------------------------------------

TEST(AddressBookView, FilterAndSort) {
  std::vector<Contact> contacts = {
      Make("carla", "271-555-0103", {{kFieldWebcam, "N"}, {kFieldSpeedDial, "2"}}),
      Make("Anna", "271-555-0102", {{kFieldWebcam, "Y"}, {kFieldPNumber1, "333"}}),
      Make("Bruno", "271-555-0101", {{kFieldCompany, "ACME"}, {kFieldSpeedDial, "1"}}),
  };
  // Bruno is the only contact marked online, so the presence sort puts him first.
  contacts[2].presence = 2;
  auto names = [](const std::vector<Contact>& list) {
    std::string s;
    for (const Contact& c : list) s += c.kName() + ",";
    return s;
  };
  struct Case {
    ContactSort column;
    const char* order;
  } sorts[] = {
      {ContactSort::kNone, "carla,Anna,Bruno,"},     {ContactSort::kName, "Anna,Bruno,carla,"},
      {ContactSort::kKoNumber, "Bruno,Anna,carla,"}, {ContactSort::kMobile, "Anna,Bruno,carla,"},
      {ContactSort::kWebcam, "Anna,carla,Bruno,"},   {ContactSort::kSpeedDial, "Bruno,carla,Anna,"},
      {ContactSort::kPresence, "Bruno,Anna,carla,"},
  };
  for (const Case& c : sorts) {
    auto list = contacts;
    SortContacts(&list, c.column);
    EXPECT_EQ(names(list), c.order) << static_cast<int>(c.column);
  }
  // "acme" finds "ACME" because ASCII letters compare without case. "555-0102" matches as a
  // substring of Anna's number.
  EXPECT_EQ(names(FilterContacts(contacts, "acme")), "Bruno,");
  EXPECT_EQ(names(FilterContacts(contacts, "")), "carla,Anna,Bruno,");
  EXPECT_EQ(names(FilterContacts(contacts, "555-0102")), "Anna,");
}

// --- one owner -----------------------------------------------------------------

TEST_F(AddressBookTest, EditsFromTwoThreadsAreAllKept) {
  AddressBook& b = Loaded();
  std::thread learner([&] {
    for (int i = 0; i < 50; ++i) b.Add(Make("Net" + std::to_string(i), "271-555-" + std::to_string(1000 + i)));
  });
  for (int i = 0; i < 50; ++i) b.Add(Make("Ui" + std::to_string(i), "272-555-" + std::to_string(1000 + i)));
  learner.join();
  // Fifty adds from each thread plus the two support lines make 102. The reload proves every add
  // was saved, with none lost between the two threads.
  EXPECT_EQ(b.Count(), 102);
  AddressBook again(folder);
  again.Load(kSupport);
  EXPECT_EQ(again.Count(), 102);
}

// --- texts ---------------------------------------------------------------------

TEST(ContactText, MobileCompletion) {
  struct Case {
    const char* number;
    const char* code;
    const char* dialled;
  } cases[] = {
      {"0612345", "+44", "+44612345"}, {"0612345", "+39", "+390612345"}, {"3471234567", "+39", "+393471234567"},
      {"+4471234", "+39", "+4471234"}, {"", "+39", ""},                   {"0612345", "", "0612345"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompleteMobileNumber(c.number, c.code), c.dialled) << c.number << c.code;
}

TEST(ContactText, PresenceNumbers) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t prefix, local;
  } cases[] = {
      {"ko271-555-0101", true, 271, 5550101}, {"KO2715550101", true, 271, 5550101}, {"5550101", true, 42, 5550101},
      {"271-55-501", false, 0, 0},            {"271 555 0101", false, 0, 0},         {"", false, 0, 0},
      {"1234567890123456", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t prefix = 0, local = 0;
    EXPECT_EQ(ParsePresenceNumber(c.text, 42, &prefix, &local), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(prefix, c.prefix) << c.text;
      EXPECT_EQ(local, c.local) << c.text;
    }
  }
}

TEST(ContactText, NumbersCompareAndFormat) {
  EXPECT_TRUE(SameContactNumber("Ko271-555-0101", "2715550101"));
  // Two empty numbers never count as the same, which is why empty numbers never clash elsewhere.
  EXPECT_FALSE(SameContactNumber("", ""));
  EXPECT_EQ(FormatContactNumber("2715550101"), "271-555-0101");
  // The digits are grouped three, three, then the rest, whatever their count. Text that is not a
  // number is returned unchanged.
  EXPECT_EQ(FormatContactNumber("ko5550101"), "555-010-1");
  EXPECT_EQ(FormatContactNumber("Anna"), "Anna");
  EXPECT_EQ(WithoutKoPrefix("KO271-555-0101"), "271-555-0101");
}

// --- the country table ---------------------------------------------------------

TEST(CountryTable, RowsInTheirOrder) {
  const CountryRow* rows = CountryTable();
  // The countries are in alphabetical order of their names, each with a code.
  for (size_t i = 0; i < kCountriesWithCode; ++i) {
    EXPECT_EQ(std::strlen(rows[i].code), 2u) << i;
    EXPECT_NE(rows[i].name[0], '\0') << i;
    if (i == 0) continue;
    std::string a = rows[i - 1].name, b = rows[i].name;
    for (char& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_LT(a, b) << i;
  }
  for (size_t i = kCountriesWithCode; i < kCountryRows; ++i) {
    EXPECT_STREQ(rows[i].code, "") << i;
    EXPECT_EQ(rows[i].callingCode[0], '+') << i;
  }
  struct Spot {
    size_t row;
    const char* code;
    const char* name;
    const char* directory;
    const char* calling;
  } spots[] = {
      {0, "AF", "Afghanistan", "197", "+93"},
      {1, "AX", "Aland Islands", "259", "+358"},
      {29, "BV", "Bouvet Island", "257", ""},
      {94, "VA", "Holy See (Vatican City State)", "94", "+39"},
      {140, "MD", "Moldova, Republic Of", "82", "+373"},
      {177, "RU", "Russia Federation", "168", "+7"},
      {239, "ZW", "Zimbabwe", "50", "+263"},
      {240, "", "Australian External Territories", "", "+672"},
      {252, "", "International Networks, shared code", "", "+882"},
  };
  for (const Spot& s : spots) {
    EXPECT_STREQ(rows[s.row].code, s.code) << s.row;
    EXPECT_STREQ(rows[s.row].name, s.name) << s.row;
    EXPECT_STREQ(rows[s.row].directoryNumber, s.directory) << s.row;
    EXPECT_STREQ(rows[s.row].callingCode, s.calling) << s.row;
  }
  // The code lookup ignores case. An empty code finds no row.
  EXPECT_EQ(FindCountryByCode("gb"), &rows[225]);
  EXPECT_EQ(FindCountryByCode(""), nullptr);
  EXPECT_EQ(CountryListText(rows[225]), "United Kingdom - GB");
  EXPECT_EQ(CallingCodeListText(rows[225]), "+44\tUnited Kingdom");
  // The calling code is read back as the text before the tab of its list entry.
  EXPECT_EQ(CallingCodeOfListText("+44\tUnited Kingdom"), "+44");
}

}  // namespace
