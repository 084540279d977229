// The address book, its entry window and the log viewer, driven by clicks
// and keys against the reference service: a contact is added through the
// entry window and called from the book, the entry window refuses what it
// must, presence comes from the service, and the log viewer shows a call
// that has just ended.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <set>

#include "app/windows/address_book_window.h"
#include "app/windows/address_entry_window.h"
#include "app/windows/sms_window.h"
#include "app/windows/messaging_windows.h"
#include "app/windows/chat_window.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/log_view_window.h"
#include "app/windows/event_texts.h"
#include "app/windows/notice_box.h"
#include "data/call_log.h"
#include "engine/call_control.h"
#include "engine/events.h"
#include "server/data_service_host.h"
#include "server/data_service_store.h"
#include "skin/string_table.h"
#include "skin/toolkit/dropdown.h"
#include "skin/toolkit/popups.h"

namespace {

// Looks up the installed ContactWindows by its object name among the main window widget's
// children; EXPECT_NE records a failure when none is found.
ContactWindows& Contacts(Alice& alice) {
  auto* object = alice.main().window().findChild<QObject*>(QStringLiteral("ContactWindows"));
  EXPECT_NE(object, nullptr);
  return *static_cast<ContactWindows*>(object);
}

// The same object-name lookup, for the log viewer's LogViewWindows.
LogViewWindows& Logs(Alice& alice) {
  auto* object = alice.main().window().findChild<QObject*>(QStringLiteral("LogViewWindows"));
  EXPECT_NE(object, nullptr);
  return *static_cast<LogViewWindows*>(object);
}

// Index of the first listed row whose kName equals name exactly, case included, or -1 when none
// does; rows() is the filtered and sorted list, so an index can change whenever the list is
// refilled.
int RowOf(const AddressBookWindow& w, const std::string& name) {
  for (size_t i = 0; i < w.rows().size(); ++i) {
    if (w.rows()[i].kName() == name) return static_cast<int>(i);
  }
  return -1;
}

// Clears the field, then types the text key by key, so that textEdited handlers such as the phone
// fields' character filter run as they would for a person; an empty text only clears. The ASSERT
// returns from this helper, not from the calling test.
void Type(AddressEntryWindow* entry, int field, const char* text) {
  QLineEdit* line = entry->Field(field);
  ASSERT_NE(line, nullptr) << field;
  line->clear();
  QTest::keyClicks(line, text);
}

// Adds a contact through the entry window as a person would.
void AddThroughEntryWindow(AddressBookWindow* book, const char* name, const char* number) {
  // Add opens an entry window for a newly created contact; the name and number are typed, and the
  // wait after OK passes only if the entry passed the book's checks, because only then does the
  // window go away.
  Alice::Click(book->window(), ADDRBOOK_ADD);
  ASSERT_TRUE(WaitUntil([&] { return book->entryWindow() != nullptr; }));
  AddressEntryWindow* entry = book->entryWindow();
  Type(entry, kFieldKName, name);
  Type(entry, kFieldKoNumber, number);
  Alice::Click(entry->window(), AB_OK);
  ASSERT_TRUE(WaitUntil([&] { return book->entryWindow() == nullptr; }));
}

TEST(AddressBookWindowTest, ContactAddedInTheBookIsCalledFromIt) {
  Service service;
  Bob bob(service.Entry(), 2);
  Alice alice(service.Entry());
  alice.StartOnline();
  alice.Press(MAIN_ADDRESSBOOK);
  ContactWindows& contacts = Contacts(alice);
  AddressBookWindow* book = contacts.addressBookWindow();
  ASSERT_NE(book, nullptr);
  // A new book holds the support lines.
  EXPECT_EQ(book->rows().size(), 2u);

  // The number is typed as bare digits; the entry window formats it before saving, so the stored
  // koNumber is expected in its dashed form.
  AddThroughEntryWindow(book, "Bob", "2715550002");
  const int row = RowOf(*book, "Bob");
  ASSERT_GE(row, 0);
  EXPECT_EQ(book->rows()[row].koNumber(), "271-555-0002");
  EXPECT_EQ(book->selectedRow(), row);  // the new row is selected

  // Saved at once: another book on the same folder reads it.
  AddressBook reread(alice.home + "/data");
  // The reread book is asked with the bare digits, so the check also shows that the lookup matches
  // the dashed number stored by the window.
  reread.Load(SupportLines{});
  EXPECT_TRUE(reread.IsContactNumber("2715550002"));

  book->SelectRow(row);
  // Call dials the selected row. Bob's engine must see the call start, Alice's phone must then
  // hold one slot, and the book window is expected to be gone.
  Alice::Click(book->window(), ADDRBOOK_CALL);
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }));
  EXPECT_EQ(contacts.addressBookWindow(), nullptr);  // the book closed itself
  // End hangs up from the main window, and Bob must then see the call end.
  alice.Press(MAIN_END);
  ASSERT_TRUE(bob.Saw("EV_CALLENDED"));
}

TEST(AddressBookWindowTest, EntryWindowChecksAndKeepsTheWindowOpen) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  alice.Press(MAIN_ADDRESSBOOK);
  ContactWindows& contacts = Contacts(alice);
  AddressBookWindow* book = contacts.addressBookWindow();
  ASSERT_NE(book, nullptr);
  AddThroughEntryWindow(book, "Anna", "2715550101");
  // Three rows: the two support lines and Anna.
  ASSERT_EQ(book->rows().size(), 3u);

  Alice::Click(book->window(), ADDRBOOK_ADD);
  ASSERT_TRUE(WaitUntil([&] { return book->entryWindow() != nullptr; }));
  AddressEntryWindow* entry = book->entryWindow();
  // A new entry opens on the personal page.
  EXPECT_TRUE(entry->personalPage());
  struct Case {
    const char* name;
    const char* number;
    const char* mobile;
    int text;
  } cases[] = {
      {"+Anna", "", "", STR_KNILLEGAL},
      {"Bea - Mobile", "", "", STR_KNILLEGAL},
      {"anna", "", "", STR_KONKNDUP},
      {"Bea", "ko271-555-0101", "", STR_KONKNDUP},
      {"Bea", "", "3471234567", STR_INVALIDMOBILENUMBER},
  };
  // The same entry window is reused for every case: each field is cleared and retyped, OK is
  // pressed, the message shown through ContactWindows::Tell is compared, and the window must still
  // be open because OnOk returns before Finish on any problem. The cases cover an illegal name, a
  // name equal to Anna's apart from case, Anna's number with a ko prefix, and a mobile with no
  // calling code.
  for (const Case& c : cases) {
    Type(entry, kFieldKName, c.name);
    Type(entry, kFieldKoNumber, c.number);
    Type(entry, kFieldPNumber1, c.mobile);
    Alice::Click(entry->window(), AB_OK);
    EXPECT_EQ(contacts.lastMessage(), TableUtf8(c.text)) << c.name;
    EXPECT_EQ(book->entryWindow(), entry) << c.name;
  }
  // Choosing Italy selects its calling code; the mobile is then accepted and
  // stored with it. Phone types go in as the English words.
  SkinDropDown* country = entry->Droplist(AB_PCOUNTRY);
  ASSERT_NE(country, nullptr);
  // DeliverCommand then sends AB_PCOUNTRY as a change of the list would, so OnCountryChosen
  // selects Italy's calling code in the mobile-code list.
  country->SetCurSel(country->FindStringExact("Italy - IT"));
  entry->window().DeliverCommand(AB_PCOUNTRY);
  Type(entry, kFieldPNumber2, "0612345");
  // The second personal number gets the type at index 2 of the translated list; the stored value
  // expected below is the English word at the same place.
  entry->Droplist(AB_DPNUMBER2)->SetCurSel(2);
  // The business page hides the personal controls, but the mobile typed in the last case is still
  // read on OK, because ReadEntry reads every edit field whatever the page.
  Alice::Click(entry->window(), AB_BUSINESS);
  EXPECT_FALSE(entry->personalPage());
  EXPECT_FALSE(entry->Field(kFieldPNumber1)->isVisible());
  EXPECT_TRUE(entry->Field(kFieldWNumber1)->isVisible());
  Alice::Click(entry->window(), AB_OK);
  ASSERT_TRUE(WaitUntil([&] { return book->entryWindow() == nullptr; }));
  const int row = RowOf(*book, "Bea");
  ASSERT_GE(row, 0);
  const Contact& bea = book->rows()[row];
  // The country is stored as the code after " - " in the list text, the calling code as +39, and
  // MobileToDial joins the two; DPNumber3 stays empty because a type is stored only beside a
  // number.
  EXPECT_EQ(bea.Get(kFieldPCountry), "IT");
  EXPECT_EQ(bea.Get(kFieldPPhoneCountry), "+39");
  EXPECT_EQ(bea.MobileToDial(), "+393471234567");
  EXPECT_EQ(bea.Get(kFieldDPNumber2), "Fax");
  EXPECT_EQ(bea.Get(kFieldDPNumber3), "");  // no number, no type

  // A cancelled new entry leaves nothing behind.
  Alice::Click(book->window(), ADDRBOOK_ADD);
  ASSERT_TRUE(WaitUntil([&] { return book->entryWindow() != nullptr; }));
  Alice::Click(book->entryWindow()->window(), AB_CANCEL);
  ASSERT_TRUE(WaitUntil([&] { return book->entryWindow() == nullptr; }));
  EXPECT_EQ(book->rows().size(), 4u);
}

TEST(AddressBookWindowTest, PresenceFromTheServiceAndPings) {
  Service service;
  Bob bob(service.Entry(), 0);
  Alice alice(service.Entry());
  alice.StartOnline();
  ContactWindows& contacts = Contacts(alice);
  Contact entry;
  entry.Set(kFieldKName, "Bob");
  entry.Set(kFieldKoNumber, "271-555-0002");
  // Bob is added straight to the book before the window opens, so the presence query that opening
  // starts includes him.
  const uint64_t id = contacts.book().Add(entry);
  alice.Press(MAIN_ADDRESSBOOK);
  AddressBookWindow* book = contacts.addressBookWindow();
  ASSERT_NE(book, nullptr);
  // Once the query has ended, a non-zero presence on Bob's stored contact means the service
  // answered for him.
  ASSERT_TRUE(WaitUntil([&] { return !contacts.presenceRunning(); }));
  Contact found;
  ASSERT_TRUE(contacts.book().Find(id, &found));
  EXPECT_NE(found.presence, 0);
  // The list draws the presence column for it, and sorts by it.
  Alice::Click(book->window(), ADDRBOOK_ONLINE);
  EXPECT_EQ(book->rows()[0].kName(), "Bob");
  EXPECT_EQ(book->sortColumn(), ContactSort::kPresence);

  // The engine asks whether a pinging party is a contact; the main window
  // answers through the book (and tells the user the contact came online).
  EXPECT_EQ(alice.main().OnEngineEvent(EngineEvent{EV_PINGQUERY, 0, "2715550002", true}), 0);
  EXPECT_EQ(alice.main().OnEngineEvent(EngineEvent{EV_PINGQUERY, 0, "2715550099", true}), -1);
  // The search text filters the list.
  book->SetSearchText("bob");
  ASSERT_EQ(book->rows().size(), 1u);
  book->SetSearchText("");
  EXPECT_EQ(book->rows().size(), 3u);
  // The contact menu: call and SMS, and for a subscriber the rest.
  EXPECT_EQ(book->ContactMenuItems(0).size(), 6u);
  book->RunContactMenuItem(0, 4);  // chat with Bob
  // The windows counted here belong to the messaging feature, which shows that the menu items
  // reached it through the ContactWindows hooks.
  MessagingWindows& messaging = *alice.program->messaging();
  ASSERT_EQ(messaging.chatWindows().size(), 1u);
  book->RunContactMenuItem(0, 1);  // a short message to Bob
  ASSERT_EQ(messaging.smsWindows().size(), 1u);
}

// The chat and short message windows' address-book buttons: the book opens
// as a picker; OK puts the contact into the number field, Call also sends,
// closing changes nothing.
TEST(AddressBookWindowTest, MessagingWindowsPickContactsFromTheBook) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  ContactWindows& contacts = Contacts(alice);
  Contact carol;
  carol.Set(kFieldKName, "Carol");
  carol.Set(kFieldKoNumber, "271-555-0003");
  carol.Set(kFieldPNumber1, "1701234567");
  carol.Set(kFieldPPhoneCountry, "+49");
  // Flags "1" is read by the entry window as the personal mobile being the main number; the
  // mobile's calling code is +49.
  carol.Set(kFieldFlags, "1");
  contacts.book().Add(carol);
  MessagingWindows& messaging = *alice.program->messaging();

  ChatWindow* chat = messaging.OpenChat("");
  ASSERT_NE(chat, nullptr);
  auto* chatNumber = qobject_cast<QLineEdit*>(chat->window().Child(CHAT_NUMBER));
  ASSERT_NE(chatNumber, nullptr);
  // Expects an open book in picking mode, narrows it to Carol, selects her row and presses the
  // button, then waits until the book is closed or has stopped picking.
  auto pickCarol = [&](int button) {
    AddressBookWindow* book = contacts.addressBookWindow();
    ASSERT_NE(book, nullptr);
    ASSERT_TRUE(book->picking());
    book->SetSearchText("carol");
    book->SelectRow(0);
    Alice::Click(book->window(), button);
    ASSERT_TRUE(WaitUntil([&] { return contacts.addressBookWindow() == nullptr || !book->picking(); }));
  };
  Alice::Click(chat->window(), CHAT_ADDRESSBOOK);
  ASSERT_TRUE(WaitUntil([&] { return contacts.addressBookWindow() != nullptr; }));
  // Cancel chooses nothing, so the chat's number field stays empty.
  pickCarol(ADDRBOOK_CANCEL);
  EXPECT_EQ(chatNumber->text().toStdString(), "");
  Alice::Click(chat->window(), CHAT_ADDRESSBOOK);
  // The picker opens anew for each address-book press, so the wait also checks that it is picking.
  ASSERT_TRUE(WaitUntil([&] { return contacts.addressBookWindow() != nullptr && contacts.addressBookWindow()->picking(); }));
  pickCarol(ADDRBOOK_OK);
  // In a chat, OK puts the contact's name into the number field.
  EXPECT_EQ(chatNumber->text().toStdString(), "Carol");

  // In a short message the main mobile, completed, is what is picked; the
  // two number buttons switch between the contact's numbers.
  SmsWindow* sms = messaging.OpenSms("");
  ASSERT_NE(sms, nullptr);
  auto* smsNumber = qobject_cast<QLineEdit*>(sms->window().Child(SMS_NUMBER));
  ASSERT_NE(smsNumber, nullptr);
  Alice::Click(sms->window(), SMS_ADDRESSBOOK);
  ASSERT_TRUE(WaitUntil([&] { return contacts.addressBookWindow() != nullptr && contacts.addressBookWindow()->picking(); }));
  pickCarol(ADDRBOOK_OK);
  // The picked mobile is completed with its calling code: +49 followed by 1701234567.
  EXPECT_EQ(smsNumber->text().toStdString(), "+491701234567");
  // The two number buttons switch the field between the contact's own number and the completed
  // mobile.
  Alice::Click(sms->window(), SMS_SELKONUMBER);
  ASSERT_TRUE(WaitUntil([&] { return smsNumber->text().toStdString() == "271-555-0003"; }));
  Alice::Click(sms->window(), SMS_SELCELLPHONENUMBER);
  ASSERT_TRUE(WaitUntil([&] { return smsNumber->text().toStdString() == "+491701234567"; }));
}

TEST(AddressBookWindowTest, FirstPresenceAfterALogonCountsTheContactsOnline) {
  Service service;
  Bob bob(service.Entry(), 0);
  Alice alice(service.Entry());
  alice.StartOnline();
  ContactWindows& contacts = Contacts(alice);
  // The query started by the logon itself must end before contacts are added, so that it does not
  // count them.
  ASSERT_TRUE(WaitUntil([&] { return !contacts.presenceRunning(); }));
  // Only Bob has a running party, so the count expected after the next logon is one.
  for (const auto& [name, number] : {std::pair{"Bob", "271-555-0002"}, std::pair{"Carol", "271-555-0003"}}) {
    Contact entry;
    entry.Set(kFieldKName, name);
    entry.Set(kFieldKoNumber, number);
    contacts.book().Add(entry);
  }
  // The notification is cleared, then a logged-on server status is fed to the main window as a new
  // logon; its first presence query ends with the count popup.
  RemoveNotification();
  alice.main().OnEngineEvent(EngineEvent{EV_SERVERSTATUS, kServerStatusLoggedOn, "", false});
  ASSERT_TRUE(WaitUntil([&] { return CurrentNotification() != nullptr; }));
  EXPECT_EQ(CurrentNotification()->accessibleName().toStdString(), "1 contacts online");
  // Later queries (the address book opening) count nothing.
  RemoveNotification();
  // Opening the book starts another query; after it ends, a 200 ms wait gives any popup time to
  // appear before checking that none did.
  alice.Press(MAIN_ADDRESSBOOK);
  ASSERT_TRUE(WaitUntil([&] { return !contacts.presenceRunning(); }));
  QTest::qWait(200);
  EXPECT_EQ(CurrentNotification(), nullptr);
}

// Synchronising with the service's copy: the first run sends the book; the
// next fetches that copy, merges it in (a contact erased here comes back,
// one added since stays) and sends the merged book again.
TEST(AddressBookWindowTest, SynchronisingMergesTheServicesCopyAndSendsItBack) {
  // A real subscriber store holding Alice and a data service host on loopback port 0, which takes
  // any free port; the UDP server is told the host's endpoint so that it can reach the stored
  // address book.
  const std::string db = MakeTestFolder("addrbook-sync") + "/service.db";
  SubscriberStore store, dataStore;
  ASSERT_EQ(store.Open(db), kStoreOk);
  ASSERT_EQ(store.Add("alice", "secret1", "2715550001", "Alice"), kStoreOk);
  ASSERT_EQ(dataStore.Open(db), kStoreOk);
  DataServiceHost host(dataStore);
  ASSERT_EQ(host.Start(LoopbackEndpoint(0)), 0);
  ServiceOptions options;
  options.dataServiceEndpoint = host.localEndpoint();
  UdpServer server(store, options);
  ASSERT_EQ(server.Start(LoopbackEndpoint(0)), 0);
  {
    // Alice logs on to this server's actual port instead of a shared Service.
    Alice alice("127.0.0.1:" + std::to_string(EndpointPort(server.localEndpoint())));
    alice.StartOnline();
    ContactWindows& contacts = Contacts(alice);
    auto add = [&](const char* name, const char* number) {
      Contact entry;
      entry.Set(kFieldKName, name);
      entry.Set(kFieldKoNumber, number);
      return contacts.book().Add(entry);
    };
    auto names = [&] {
      std::set<std::string> found;
      for (const Contact& c : contacts.book().Contacts()) found.insert(c.kName());
      return found;
    };
    // Returns false when Synchronize refuses because a run is already going; otherwise it waits up
    // to 30 s for the callback and requires done to be true.
    auto synchronize = [&] {
      int result = -1;
      if (!contacts.Synchronize([&](bool done) { result = done ? 1 : 0; })) return false;
      return WaitUntil([&] { return result != -1; }, 30000) && result == 1;
    };
    const uint64_t dave = add("Dave", "271-555-0004");
    // After the first run the service keeps an address-book file for Alice's number, read here
    // through a separate store reader.
    ASSERT_TRUE(synchronize());
    SubscriberStore reader;
    ASSERT_EQ(reader.Open(db), kStoreOk);
    std::vector<uint8_t> kept;
    DataServiceStore(reader).GetFile("2715550001", SubscriberFile::kAddressBook, &kept);
    EXPECT_GT(kept.size(), 100u);

    // Dave is erased locally and Erin added before the second run; the merge must bring Dave back,
    // keep Erin, and leave no PAB.fetched file in the data folder.
    contacts.book().Remove(dave);
    add("Erin", "271-555-0005");
    ASSERT_TRUE(synchronize());
    EXPECT_EQ(names().count("Dave"), 1u);
    EXPECT_EQ(names().count("Erin"), 1u);
    EXPECT_FALSE(std::filesystem::exists(alice.home + "/data/PAB.fetched"));
  }
  // Alice's scope has ended by now, so the servers stop only after her program is gone.
  server.Stop();
  host.Stop();
}

TEST(LogViewWindowTest, ShowsACallThatJustEndedAndEditsOnlyItsLine) {
  Service service;
  Bob bob(service.Entry(), 2);
  Alice alice(service.Entry());
  alice.StartOnline();
  ASSERT_TRUE(alice.CallFromTheField(bob, "2715550002"));
  alice.Press(MAIN_END);
  // The call is over once the phone holds no slot.
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));

  alice.Press(MAIN_LOG);
  LogViewWindows& logs = Logs(alice);
  LogViewWindow* viewer = logs.window();
  ASSERT_NE(viewer, nullptr);
  // The viewer reloads on each poll until the call's line appears.
  ASSERT_TRUE(WaitUntil([&] {
    viewer->Reload();
    return !viewer->rows().empty();
  }));
  // One day group; the last row is the outgoing call to Bob's bare number, shown with the name
  // Bob.
  ASSERT_EQ(viewer->days().size(), 1u);
  const LogRow row = viewer->rows().back();
  EXPECT_EQ(row.line.number, "2715550002");
  EXPECT_TRUE(row.line.flags & kLogOutgoing);
  EXPECT_EQ(viewer->NameText(row), "Bob");

  // IN leaves no rows for an outgoing call, OUT brings it back, CHAT leaves none, and ALL followed
  // by OUT leaves the one row.
  Alice::Click(viewer->window(), LOGVIEW_IN);
  EXPECT_TRUE(viewer->rows().empty());
  Alice::Click(viewer->window(), LOGVIEW_OUT);  // excludes "incoming only"
  EXPECT_EQ(viewer->rows().size(), 1u);
  Alice::Click(viewer->window(), LOGVIEW_CHAT);
  EXPECT_TRUE(viewer->rows().empty());
  Alice::Click(viewer->window(), LOGVIEW_ALL);
  Alice::Click(viewer->window(), LOGVIEW_OUT);
  ASSERT_EQ(viewer->rows().size(), 1u);

  // ToggleFlag sets the flag bit on row 0, and the bit is checked again in the stored log after
  // closing.
  viewer->ToggleFlag(0);
  EXPECT_TRUE(viewer->rows()[0].line.flags & kLogFlagged);
  // Closing marks the day seen.
  Alice::Click(viewer->window(), LOGVIEW_CLOSE);
  ASSERT_TRUE(WaitUntil([&] { return logs.window() == nullptr; }));
  // The log is read straight from the store: the last line must carry both the seen and the
  // flagged bits.
  const std::vector<LogLine> lines = logs.log().ReadLogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().flags & kLogSeen);
  EXPECT_TRUE(lines.back().flags & kLogFlagged);
}

TEST(ContactsScreenshotTest, AddressBookEntryAndLogViewer) {
  Service service;
  Bob bob(service.Entry(), 2);
  Alice alice(service.Entry());
  alice.StartOnline();
  ContactWindows& contacts = Contacts(alice);
  // Three contacts with webcam Y or N, speed dials and the same Italian mobile, so the list and
  // entry images show those columns filled.
  const char* people[][4] = {{"Bob", "271-555-0002", "Y", "1"},
                             {"Anna Bianchi", "271-555-0101", "N", "2"},
                             {"Carlo", "Ko271-555-0103", "Y", ""}};
  for (const auto& p : people) {
    Contact c;
    c.Set(kFieldKName, p[0]);
    c.Set(kFieldKoNumber, p[1]);
    c.Set(kFieldWebcam, p[2]);
    c.Set(kFieldSpeedDial, p[3]);
    c.Set(kFieldPNumber1, "3471234567");
    c.Set(kFieldPPhoneCountry, "+39");
    contacts.book().Add(c);
  }
  alice.Press(MAIN_ADDRESSBOOK);
  AddressBookWindow* book = contacts.addressBookWindow();
  ASSERT_NE(book, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !contacts.presenceRunning(); }));
  // Sorting by name fixes the row order before the list is compared with its reference image.
  Alice::Click(book->window(), ADDRBOOK_KNAME);
  book->SelectRow(0);
  MatchesReference(book->window(), "addrbook_list");

  book->SelectRow(RowOf(*book, "Anna Bianchi"));
  Alice::Click(book->window(), ADDRBOOK_INFO);
  ASSERT_TRUE(WaitUntil([&] { return book->entryWindow() != nullptr; }));
  AddressEntryWindow* entry = book->entryWindow();
  // Fields are typed on each page before its image; Cancel then drops the edits, so the book is
  // left unchanged.
  Type(entry, kFieldFirstName, "Anna");
  Type(entry, kFieldLastName, "Bianchi");
  Type(entry, kFieldPCity, "Roma");
  MatchesReference(entry->window(), "ab_personal");
  Alice::Click(entry->window(), AB_BUSINESS);
  Type(entry, kFieldCompany, "Acme");
  MatchesReference(entry->window(), "ab_business");
  Alice::Click(entry->window(), AB_CANCEL);
  ASSERT_TRUE(WaitUntil([&] { return book->entryWindow() == nullptr; }));
  Alice::Click(book->window(), ADDRBOOK_CLOSE);

  // A call placed from the main window's number field leaves a log line for the viewer's image.
  alice.main().FillNumber("2715550002");
  alice.Press(MAIN_SEND);
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }));
  alice.Press(MAIN_END);
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));
  alice.Press(MAIN_LOG);
  LogViewWindow* viewer = Logs(alice).window();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(WaitUntil([&] {
    viewer->Reload();
    return !viewer->rows().empty();
  }));
  MatchesReference(viewer->window(), "logview_day");
}

}  // namespace
