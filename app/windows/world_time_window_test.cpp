/*
 * Tests the world time table through its public hooks. Each test opens the window with a
 * hand-moved clock, Tokyo as the local zone and a UK English locale, so every shown string is
 * fixed. Lists are written to TimeZones.db in a fresh data folder before opening, and the
 * DefaultTZList setting picks the one shown. Commands are driven by clicking controls or by
 * imitating the dropdown popup. TearDown closes any table left open so the next test starts with
 * none.
 */
#include "app/windows/world_time_window.h"

#include <QLineEdit>
#include <filesystem>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/desktop_test_util.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/dropdown.h"

namespace {

// A clock the test moves by hand.
struct ManualClock {
  // The time the reader returns; tests set it before Open and again between ticks.
  QDateTime utc;
  std::function<QDateTime()> Reader() {
    // Captures this, so the clock must outlive the window holding the reader; as a fixture member
    // it does.
    return [this] { return utc; };
  }
};

// Every test time is in 2026 and in UTC; Utc(3, 29, 0, 59) is 00:59 UTC on 29 March.
QDateTime Utc(int month, int day, int hour, int minute) {
  return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone::utc());
}

class WorldTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own Alice whose home holds the data folder, so TimeZones.db starts
    // absent.
    alice = std::make_unique<Alice>(service.Entry());
    dataDir = alice->home + "/data";
    std::filesystem::create_directories(dataDir);
  }
  void TearDown() override {
    // Cleared first so a hook that answers message boxes cannot reach the next test.
    SetDialogShownHook(nullptr);
    // Only one table exists at a time, so waiting for Current to become null keeps the next test's
    // Open from raising a leftover window.
    if (WorldTimeWindow* open = WorldTimeWindow::Current()) {
      EndSkinnedDialog(&open->window(), 0);
      WaitUntil([] { return WorldTimeWindow::Current() == nullptr; });
    }
  }
  WorldTimeWindow* Open() {
    WorldTimeOptions options;
    options.dataDir = dataDir;
    options.settings = &alice->program->settings();
    options.now = clock.Reader();
    // With a fixed zone and locale the expected texts do not depend on the machine; Tokyo is
    // UTC+9, so 12:00 UTC shows as 21:00.
    options.localZone = QTimeZone("Asia/Tokyo");
    options.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
    return WorldTimeWindow::Open(options);
  }
  // Stores the named list into whatever file already exists and saves it; slots past zones.size()
  // are left as TimeZoneList leaves them.
  void SaveList(const std::string& name, const std::vector<std::string>& zones) {
    TimeZoneLists lists;
    lists.Load(dataDir + "/TimeZones.db");
    TimeZoneList list;
    list.name = name;
    for (size_t i = 0; i < zones.size(); ++i) list.zones[i] = zones[i];
    lists.Store(list);
    ASSERT_EQ(lists.Save(), 0);
  }
  static void Choose(SkinDropDown* drop, const std::string& item) {
    // FindStringExact gives a negative index when the item is absent, and the assertion reports
    // which one.
    const int index = drop->FindStringExact(item);
    ASSERT_GE(index, 0) << item;
    // As the popup does: the row becomes current, then the parent hears.
    drop->List()->setCurrentRow(index);
    drop->OnPopupSelection(index);
  }
  // Returns only after the table has gone, so a following Open or file read sees the closed state.
  void Close(WorldTimeWindow* window, int control) {
    Alice::Click(window->window(), control);
    ASSERT_TRUE(WaitUntil([] { return WorldTimeWindow::Current() == nullptr; }));
  }

  Service service;
  std::unique_ptr<Alice> alice;
  std::string dataDir;
  ManualClock clock;
};

TEST_F(WorldTimeTest, TimesFollowTheClockAcrossADaylightSavingChange) {
  // Covers an exact id, a lower-case id, an empty slot and an unknown id; the last two must show
  // blank times.
  SaveList("Partners", {"Europe/Berlin", "america/new_york", "", "Nowhere/Else"});
  alice->program->settings().WriteText(kRootKey, setting::DefaultTZList, "Partners");
  // Berlin is UTC+1 here, giving 01:59. New York is already on UTC−4, giving 20:59 on the day
  // before.
  clock.utc = Utc(3, 29, 0, 59);  // one minute before Berlin moves to summer time
  WorldTimeWindow* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->timer().isActive());
  EXPECT_EQ(window->timer().interval(), 1000);

  struct Expected {
    int control;
    const char* text;
  };
  const Expected before[] = {
      {WORLDTIME_UTCTIME, "00:59 Sunday, 29 March 2026"},   {WORLDTIME_LOCALTIME, "09:59 Sunday, 29 March 2026"},
      {WORLDTIME_LOCALTZ, "Asia/Tokyo"},                    {WORLDTIME_TIME1, "01:59 Sunday, 29 March 2026"},
      {WORLDTIME_TIME2, "20:59 Saturday, 28 March 2026"},   {WORLDTIME_TIME3, ""},
      {WORLDTIME_TIME4, ""},
  };
  for (const Expected& e : before) EXPECT_EQ(window->ShownText(e.control), e.text) << e.control;
  // Slot 1 shows the database's spelling even though the list stored it in lower case.
  EXPECT_EQ(window->ZoneDrop(1)->Text(), "America/New_York") << "zone names match without case";

  // Two minutes later, past 01:00 UTC, Berlin is UTC+2, so 01:01 UTC shows as 03:01 rather than
  // 02:01.
  clock.utc = Utc(3, 29, 1, 1);
  window->ShowTimes();  // the timer's tick
  EXPECT_EQ(window->ShownText(WORLDTIME_TIME1), "03:01 Sunday, 29 March 2026");
  EXPECT_EQ(window->ShownText(WORLDTIME_TIME2), "21:01 Saturday, 28 March 2026");
  EXPECT_EQ(window->ShownText(WORLDTIME_UTCTIME), "01:01 Sunday, 29 March 2026");
}

// The setting names a list that no file holds, so there are no lists and all time fields stay
// blank.
TEST_F(WorldTimeTest, WithoutAFileTheListIsEmptyAndOkCreatesIt) {
  clock.utc = Utc(6, 1, 12, 0);
  alice->program->settings().WriteText(kRootKey, setting::DefaultTZList, "Missing");
  WorldTimeWindow* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->ListDrop()->Count(), 0);
  for (int control : {WORLDTIME_TIME1, WORLDTIME_TIME5}) EXPECT_EQ(window->ShownText(control), "");
  // OK writes the file even when nothing was saved, so it now loads with no list names.
  Close(window, WORLDTIME_OK);
  TimeZoneLists lists;
  EXPECT_EQ(lists.Load(dataDir + "/TimeZones.db"), 0);
  EXPECT_TRUE(lists.Names().empty());
}

TEST_F(WorldTimeTest, SavedListIsKeptByOkAndChosenAtTheNextOpening) {
  clock.utc = Utc(6, 1, 12, 0);
  WorldTimeWindow* window = Open();
  ASSERT_NE(window, nullptr);
  // The list name is typed into the dropdown's edit child, which must be writable.
  auto* name = qobject_cast<QLineEdit*>(window->ListDrop()->Child(DROPLIST_EDIT));
  ASSERT_NE(name, nullptr);
  EXPECT_FALSE(name->isReadOnly());
  name->setText("Trip");
  Choose(window->ZoneDrop(0), "Asia/Tokyo");
  Choose(window->ZoneDrop(2), "Australia/Sydney");
  // Choosing a zone refreshes at once: 12:00 UTC in Tokyo is 21:00.
  EXPECT_EQ(window->ShownText(WORLDTIME_TIME1), "21:00 Monday, 1 June 2026");
  // Save adds Trip to the list dropdown; OK then keeps it and records it as the default.
  Alice::Click(window->window(), WORLDTIME_SAVE);
  EXPECT_EQ(window->ListDrop()->Count(), 1);
  Close(window, WORLDTIME_OK);

  std::string defaultList;
  alice->program->settings().ReadText(kRootKey, setting::DefaultTZList, &defaultList);
  EXPECT_EQ(defaultList, "Trip");
  window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->ListDrop()->Text(), "Trip");
  EXPECT_EQ(window->ZoneDrop(0)->Text(), "Asia/Tokyo");
  EXPECT_EQ(window->ZoneDrop(1)->Text(), "");
  EXPECT_EQ(window->ZoneDrop(2)->Text(), "Australia/Sydney");
  // Sydney is on UTC+10 in June, so 12:00 UTC shows as 22:00.
  EXPECT_EQ(window->ShownText(WORLDTIME_TIME3), "22:00 Monday, 1 June 2026");
}

TEST_F(WorldTimeTest, CancelForgetsSavedListsAndRemoveWritesTheFile) {
  SaveList("Old", {"Europe/Paris"});
  SaveList("Other", {"Asia/Tokyo"});
  clock.utc = Utc(6, 1, 12, 0);
  WorldTimeWindow* window = Open();
  ASSERT_NE(window, nullptr);
  qobject_cast<QLineEdit*>(window->ListDrop()->Child(DROPLIST_EDIT))->setText("Lost");
  Alice::Click(window->window(), WORLDTIME_SAVE);
  // Cancel drops the list saved in this session, and the file keeps only the lists written
  // beforehand.
  Close(window, WORLDTIME_CANCEL);
  TimeZoneLists lists;
  lists.Load(dataDir + "/TimeZones.db");
  EXPECT_EQ(lists.Names(), (std::vector<std::string>{"Old", "Other"}));

  window = Open();
  ASSERT_NE(window, nullptr);
  Choose(window->ListDrop(), "Old");
  EXPECT_EQ(window->ZoneDrop(0)->Text(), "Europe/Paris");
  // The hook answers the removal question with Yes as soon as the box appears.
  SetDialogShownHook([](SkinWindow* box) { EndSkinnedDialog(box, kMessageResultYes); });
  Alice::Click(window->window(), WORLDTIME_REMOVE);
  // Removal writes the file without OK, and the dropdown moves on to the remaining list and its
  // zones.
  ASSERT_TRUE(WaitUntil([&] { return window->ListDrop()->Count() == 1; }));
  EXPECT_EQ(window->ListDrop()->Text(), "Other");
  EXPECT_EQ(window->ZoneDrop(0)->Text(), "Asia/Tokyo");
  lists.Load(dataDir + "/TimeZones.db");
  EXPECT_EQ(lists.Names(), (std::vector<std::string>{"Other"}));
}

TEST_F(WorldTimeTest, OnlyOneTableIsOpen) {
  clock.utc = Utc(6, 1, 12, 0);
  WorldTimeWindow* first = Open();
  ASSERT_NE(first, nullptr);
  // A second Open returns the window already open.
  EXPECT_EQ(Open(), first);
}

TEST_F(WorldTimeTest, Screenshot) {
  SaveList("Partners", {"Europe/Berlin", "America/New_York", "Asia/Tokyo", "Australia/Sydney", "America/Sao_Paulo"});
  alice->program->settings().WriteText(kRootKey, setting::DefaultTZList, "Partners");
  clock.utc = Utc(12, 16, 9, 30);
  WorldTimeWindow* window = Open();
  ASSERT_NE(window, nullptr);
  // Compares the window drawn at 09:30 UTC on 16 December with the stored reference image.
  MatchesReference(window->window(), "worldtime_list");
}

}  // namespace
