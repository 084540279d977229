// The directory search window against the reference service with its
// directory: searching, presence, sorting, calling a result, the refusals,
// and a search that outlives its window.

#include "app/windows/search_window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <memory>
#include <string>

#include "app/windows/address_book_window.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/event_texts.h"
#include "skin/string_table.h"
#include "server/directory_profiles.h"
#include "server/directory_service.h"
#include "skin/toolkit/dropdown.h"

namespace {

// The reference service as korvo-server runs it: the UDP service names the
// directory, which reads the same database file through its own connection.
struct DirectoryServiceFixture {
  DirectoryServiceFixture() {
    const std::string path = MakeTestFolder("desktop-directory") + "/subscribers.db";
    EXPECT_EQ(store.Open(path), kStoreOk);
    EXPECT_EQ(directoryStore.Open(path), kStoreOk);
    Add("alice", "secret1", "2715550001", "Alice", {"Alice", "Arden", "Oslo", "0150", 47, 3, kGenderFemale});
    Add("bob", "secret2", "2715550002", "Bob", {"Bob", "Arden", "Bergen", "5003", 47, 4, kGenderMale});
    Add("carl", "secret3", "2715550003", "Carl", {"Carl", "Arden", "Aarhus", "8000", 45, 4, kGenderMale});
    Add("dora", "secret4", "2715550004", "Dora", {"Dora", "Arden", "Copenhagen", "1050", 45, 5, kGenderFemale});
    directory = std::make_unique<DirectoryService>(directoryStore);
    EXPECT_EQ(directory->Start(LoopbackEndpoint(0)), 0);
    ServiceOptions options;
    options.directoryEndpoint = directory->localEndpoint();
    server = std::make_unique<UdpServer>(store, options);
    EXPECT_EQ(server->Start(LoopbackEndpoint(0)), 0);
  }
  void Add(const char* user, const char* password, const char* number, const char* name, DirectoryProfile p) {
    EXPECT_EQ(store.Add(user, password, number, name), kStoreOk);
    EXPECT_EQ(DirectoryProfiles(store).Set(number, p), kStoreOk);
  }
  std::string Entry() const { return "127.0.0.1:" + std::to_string(EndpointPort(server->localEndpoint())); }

  SubscriberStore store;
  SubscriberStore directoryStore;
  std::unique_ptr<DirectoryService> directory;
  std::unique_ptr<UdpServer> server;
};

SearchWindowHooks Countries() {
  SearchWindowHooks hooks;
  hooks.countries = [] {
    return std::vector<std::pair<uint16_t, std::string>>{{45, "Denmark - DK"}, {47, "Norway - NO"}};
  };
  return hooks;
}

SearchWindow* OpenSearch(Alice& alice) {
  alice.Press(MAIN_KSEARCH);
  SearchWindow* search = alice.program->searchWindows()->window();
  EXPECT_NE(search, nullptr);
  return search;
}

void Type(SearchWindow* search, int control, const char* text) {
  QLineEdit* field = search->Field(control);
  ASSERT_NE(field, nullptr);
  field->clear();
  QTest::keyClicks(field, text);
}

std::string Column(const std::vector<SearchResult>& rows, std::string SearchResult::*field) {
  std::string out;
  for (const SearchResult& r : rows) out += r.*field + ";";
  return out;
}

TEST(SearchWindowTest, FindsSortsShowsPresenceAndCallsAResult) {
  DirectoryServiceFixture service;
  Alice alice(service.Entry());
  alice.StartOnline();
  Bob bob(service.Entry(), 0);
  SearchWindowHooks hooks = Countries();
  std::string menuFor;
  hooks.contactMenu = [&](const std::string& number, QPoint) { menuFor = number; };
  alice.program->searchWindows()->SetHooks(hooks);
  SearchWindow* search = OpenSearch(alice);
  ASSERT_NE(search, nullptr);
  EXPECT_TRUE(search->Field(KSEARCH_FNAME)->hasFocus() || !search->window().isActiveWindow());
  // The default skin gives the window every control of its section.
  for (int control = 1; control < KSEARCH_CONTROL_COUNT; ++control) {
    EXPECT_NE(search->window().Widgets()[control].type, WT_EMPTY) << control;
  }
  ASSERT_NE(search->DropDown(KSEARCH_AGEGROUPS), nullptr);
  EXPECT_EQ(search->DropDown(KSEARCH_AGEGROUPS)->Count(), 7);
  EXPECT_EQ(search->DropDown(KSEARCH_COUNTRY)->ItemText(2), "Norway - NO");

  Type(search, KSEARCH_LNAME, "arden");
  Alice::Click(search->window(), KSEARCH_SEARCH);
  ASSERT_TRUE(WaitUntil([&] { return search->results().size() == 4; }));
  EXPECT_EQ(Column(search->results(), &SearchResult::firstName), "Alice;Bob;Carl;Dora;");
  EXPECT_EQ(search->results()[2].country, "Denmark - DK");
  EXPECT_EQ(search->ResultsList()->count(), 4);
  // Alice and bob are online, the others are not.
  ASSERT_TRUE(WaitUntil([&] { return search->results()[3].presence != kRowPresenceUnknown; }));
  EXPECT_EQ(search->results()[0].presence, kRowPresenceOnline);
  EXPECT_EQ(search->results()[1].presence, kRowPresenceOnline);
  EXPECT_EQ(search->results()[2].presence, kRowPresenceOffline);

  // City: ascending, descending, ascending again.
  Alice::Click(search->window(), KSEARCH_HEADERCITY);
  EXPECT_EQ(Column(search->results(), &SearchResult::city), "Aarhus;Bergen;Copenhagen;Oslo;");
  Alice::Click(search->window(), KSEARCH_HEADERCITY);
  EXPECT_EQ(Column(search->results(), &SearchResult::city), "Oslo;Copenhagen;Bergen;Aarhus;");
  Alice::Click(search->window(), KSEARCH_HEADERCITY);
  EXPECT_EQ(Column(search->results(), &SearchResult::city), "Aarhus;Bergen;Copenhagen;Oslo;");
  MatchesReference(search->window(), "ksearch_results");

  // Calling bob (second row now) dials him from the main window.
  QListWidget* list = search->ResultsList();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(1)).center());
  ASSERT_EQ(list->currentRow(), 1);
  Alice::Click(search->window(), KSEARCH_CALL);
  EXPECT_TRUE(bob.Saw("EV_INCOMINGSETUP"));

  // A right click on a result opens the address book's menu for it.
  const QPoint third = list->visualItemRect(list->item(2)).center();
  QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, third);
  QTest::mouseRelease(list->viewport(), Qt::RightButton, Qt::NoModifier, third);
  EXPECT_TRUE(WaitUntil([&] { return menuFor == "2715550004"; }, 2000)) << menuFor;

  // Without the address book, adding says so instead of failing silently.
  Alice::Click(search->window(), KSEARCH_ADD);
  EXPECT_FALSE(search->note().empty());
}

TEST(SearchWindowTest, OnlineOnlyKeepsTheOnlineResults) {
  DirectoryServiceFixture service;
  Alice alice(service.Entry());
  alice.StartOnline();
  SearchWindow* search = OpenSearch(alice);
  ASSERT_NE(search, nullptr);
  Alice::Click(search->window(), KSEARCH_ONLINEONLY);
  ASSERT_TRUE(IsWidgetChecked(&search->window(), KSEARCH_ONLINEONLY));
  Type(search, KSEARCH_LNAME, "Arden");
  Alice::Click(search->window(), KSEARCH_SEARCH);
  ASSERT_TRUE(WaitUntil([&] { return search->results().size() == 1; }));
  EXPECT_EQ(search->results()[0].firstName, "Alice");

  // Clear empties the form and the results.
  Alice::Click(search->window(), KSEARCH_CLEAR);
  EXPECT_TRUE(search->results().empty());
  EXPECT_TRUE(search->Field(KSEARCH_LNAME)->text().isEmpty());
  EXPECT_FALSE(IsWidgetChecked(&search->window(), KSEARCH_ONLINEONLY));
  EXPECT_TRUE(IsWidgetChecked(&search->window(), KSEARCH_ANY));
}

TEST(SearchWindowTest, RefusesASearchWithoutNameOrNumberAndFindsNothingElsewhere) {
  DirectoryServiceFixture service;
  Alice alice(service.Entry());
  alice.StartOnline();
  SearchWindow* search = OpenSearch(alice);
  ASSERT_NE(search, nullptr);
  Type(search, KSEARCH_CITY, "Oslo");
  Type(search, KSEARCH_KONUMBER, "Ko2715550001");  // the prefix drops the number
  Alice::Click(search->window(), KSEARCH_SEARCH);
  ASSERT_NE(search->openBox(), nullptr);
  EXPECT_EQ(search->openBox()->Text().toStdString(), TableUtf8(STR_MISSINGFIELDS));
  search->openBox()->PressFirstButton();
  EXPECT_FALSE(DirectorySearch::Running());

  // Typed in groups, the number is searched by its digits; a number nobody
  // has gives the one "Nothing found" row, and header clicks leave it.
  Type(search, KSEARCH_KONUMBER, "271-555-9999");
  QTest::keyClick(search->Field(KSEARCH_KONUMBER), Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return !search->results().empty(); }));
  ASSERT_EQ(search->results().size(), 1u);
  EXPECT_TRUE(search->results()[0].nothingFound);
  Alice::Click(search->window(), KSEARCH_HEADERNAME);
  EXPECT_TRUE(search->results()[0].nothingFound);
}

TEST(SearchWindowTest, ASearchThatEndsAfterItsWindowClosedTouchesNothingAndTheSizeIsKept) {
  DirectoryServiceFixture service;
  Alice alice(service.Entry());
  alice.StartOnline();
  SearchWindow* search = OpenSearch(alice);
  ASSERT_NE(search, nullptr);
  Type(search, KSEARCH_FNAME, "Bob");
  Alice::Click(search->window(), KSEARCH_SEARCH);
  Alice::Click(search->window(), KSEARCH_CLOSE);
  ASSERT_TRUE(WaitUntil([&] { return alice.program->searchWindows()->window() == nullptr; }));
  ASSERT_TRUE(WaitUntil([] { return !DirectorySearch::Running(); }));
  QTest::qWait(50);  // the queued rows arrive and find no window
  // A new window opens, as large as the last one was, and searches again.
  SearchWindow* again = OpenSearch(alice);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->results().empty());
  again->window().SetWindowSize(700, 560);
  Alice::Click(again->window(), KSEARCH_CANCEL);
  ASSERT_TRUE(WaitUntil([&] { return alice.program->searchWindows()->window() == nullptr; }));
  again = OpenSearch(alice);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->window().width(), 700);
  EXPECT_EQ(again->window().height(), 560);
  Type(again, KSEARCH_FNAME, "Bob");
  Alice::Click(again->window(), KSEARCH_SEARCH);
  ASSERT_TRUE(WaitUntil([&] { return again->results().size() == 1; }));
}

}  // namespace

namespace {

TEST(SearchWindowTest, TheProgramsOwnHooksAddAResultToTheAddressBook) {
  DirectoryServiceFixture service;
  Alice alice(service.Entry());
  alice.StartOnline();
  SearchWindow* search = OpenSearch(alice);
  ASSERT_NE(search, nullptr);
  // The countries are the address book's table: "Any" and every country
  // the directory knows.
  EXPECT_GT(search->DropDown(KSEARCH_COUNTRY)->Count(), 200);

  Type(search, KSEARCH_LNAME, "arden");
  Alice::Click(search->window(), KSEARCH_SEARCH);
  ASSERT_TRUE(WaitUntil([&] { return search->results().size() == 4; }));
  QListWidget* list = search->ResultsList();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(1)).center());
  ASSERT_EQ(search->results()[1].number, "2715550002");
  Alice::Click(search->window(), KSEARCH_ADD);
  EXPECT_TRUE(search->note().empty()) << search->note();

  // The contact's entry window opens on the new contact.
  auto* object = alice.main().window().findChild<QObject*>(QStringLiteral("ContactWindows"));
  ASSERT_NE(object, nullptr);
  ContactWindows& contacts = *static_cast<ContactWindows*>(object);
  EXPECT_TRUE(contacts.book().IsContactNumber("2715550002"));
  ASSERT_NE(contacts.addressBookWindow(), nullptr);
  EXPECT_NE(contacts.addressBookWindow()->entryWindow(), nullptr);
}

}  // namespace
