/*
 * Exercises TimeZoneLists against real files in fresh test folders. Each test loads a path, which
 * often does not exist yet, then stores, finds, removes and saves lists. Several tests load the
 * saved file into a second object to check what was written. Together they pin the record order,
 * exact name matching, the 100-byte cut of names and zones, and the empty but usable table left by
 * a failed load.
 */
#include "data/time_zone_lists.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/test_folder_test_util.h"

namespace {

using Names = std::vector<std::string>;

// Fills only the first two zone slots; the other three stay empty strings, which the round-trip
// test checks for slot 4.
TimeZoneList List(const std::string& name, const std::string& first, const std::string& second = "") {
  TimeZoneList list;
  list.name = name;
  list.zones[0] = first;
  list.zones[1] = second;
  return list;
}

TEST(TimeZoneLists, MissingFileIsAnEmptyTableThatSaveCreates) {
  const std::string path = MakeTestFolder("tz") + "/TimeZones.db";
  TimeZoneLists lists;
  // Load of a missing file returns a negative error, yet Save below still works: the path was
  // stored before the load was tried, and MakeEmpty left a usable table.
  EXPECT_LT(lists.Load(path), 0);
  EXPECT_TRUE(lists.Names().empty());
  ASSERT_EQ(lists.Save(), 0);

  TimeZoneLists again;
  // The empty table Save wrote is a valid record file with no records, so this Load returns 0.
  EXPECT_EQ(again.Load(path), 0);
  EXPECT_TRUE(again.Names().empty());
}

TEST(TimeZoneLists, StoredListsSurviveSaveAndLoad) {
  const std::string path = MakeTestFolder("tz") + "/TimeZones.db";
  TimeZoneLists lists;
  lists.Load(path);
  // Both names are new, so Store returns true for each.
  EXPECT_TRUE(lists.Store(List("Partners", "Europe/Berlin", "Asia/Tokyo")));
  EXPECT_TRUE(lists.Store(List("Family", "America/New_York")));
  ASSERT_EQ(lists.Save(), 0);

  TimeZoneLists again;
  ASSERT_EQ(again.Load(path), 0);
  // Names follows record order, which for new lists is the order they were stored in.
  EXPECT_EQ(again.Names(), (Names{"Partners", "Family"}));
  TimeZoneList found;
  ASSERT_TRUE(again.Find("Partners", &found));
  EXPECT_EQ(found.zones[0], "Europe/Berlin");
  EXPECT_EQ(found.zones[1], "Asia/Tokyo");
  EXPECT_EQ(found.zones[4], "");
}

TEST(TimeZoneLists, StoringAnExistingNameReplacesItsZonesAndMovesItToTheEnd) {
  const std::string path = MakeTestFolder("tz") + "/TimeZones.db";
  TimeZoneLists lists;
  lists.Load(path);
  lists.Store(List("A", "Europe/Paris"));
  lists.Store(List("B", "Asia/Tokyo"));
  // "A" already exists, so Store returns false. Its record is deleted and appended again, which
  // makes the order B, A after the reload.
  EXPECT_FALSE(lists.Store(List("A", "Australia/Sydney")));
  ASSERT_EQ(lists.Save(), 0);

  TimeZoneLists again;
  again.Load(path);
  EXPECT_EQ(again.Names(), (Names{"B", "A"}));
  TimeZoneList found;
  ASSERT_TRUE(again.Find("A", &found));
  EXPECT_EQ(found.zones[0], "Australia/Sydney");
}

TEST(TimeZoneLists, NamesCompareExactlyAndEmptyNamesAreNotStored) {
  TimeZoneLists lists;
  lists.Load(MakeTestFolder("tz") + "/TimeZones.db");
  lists.Store(List("Office", "Europe/London"));
  TimeZoneList found;
  // Names compare exactly, so "office" does not find "Office" and is stored as a second list.
  EXPECT_FALSE(lists.Find("office", &found));
  EXPECT_TRUE(lists.Store(List("office", "Asia/Kolkata")));
  // An empty name is refused and adds nothing to the names checked below.
  EXPECT_FALSE(lists.Store(List("", "Asia/Kolkata")));
  EXPECT_EQ(lists.Names(), (Names{"Office", "office"}));
}

TEST(TimeZoneLists, RemoveDeletesOnlyTheNamedList) {
  TimeZoneLists lists;
  lists.Load(MakeTestFolder("tz") + "/TimeZones.db");
  lists.Store(List("A", "Europe/Paris"));
  lists.Store(List("B", "Asia/Tokyo"));
  // An unknown name leaves the table unchanged and returns false.
  EXPECT_FALSE(lists.Remove("C"));
  EXPECT_TRUE(lists.Remove("A"));
  EXPECT_EQ(lists.Names(), (Names{"B"}));
}

TEST(TimeZoneLists, TextsAreCutTo100Bytes) {
  TimeZoneLists lists;
  lists.Load(MakeTestFolder("tz") + "/TimeZones.db");
  // CutUtf8 cuts this all-ASCII 299-byte name to 100 bytes before the lookup, so the second Store
  // finds the record of the first and returns false.
  const std::string longName(299, 'n');
  lists.Store(List(longName, std::string(150, 'z')));
  EXPECT_FALSE(lists.Store(List(longName, "Europe/Oslo"))) << "the long name finds its list again";
  // Storing the same long name a third time still leaves a single list.
  lists.Store(List(longName, std::string(150, 'z')));
  const Names names = lists.Names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], std::string(100, 'n'));
  TimeZoneList found;
  ASSERT_TRUE(lists.Find(names[0], &found));
  // The 150-byte zone is cut to the field's 100-byte limit when it is written into the record.
  EXPECT_EQ(found.zones[0].size(), 100u);
}

TEST(TimeZoneLists, DamagedFileGivesAnEmptyUsableTable) {
  const std::string path = MakeTestFolder("tz") + "/TimeZones.db";
  // These bytes do not begin with an accepted record-file magic, so Load fails.
  std::ofstream(path) << "not a record file";
  TimeZoneLists lists;
  EXPECT_LT(lists.Load(path), 0);
  EXPECT_TRUE(lists.Names().empty());
  // After the failed load the table is empty but takes new lists.
  EXPECT_TRUE(lists.Store(List("A", "Europe/Paris")));
  EXPECT_EQ(lists.Names(), (Names{"A"}));
}

}  // namespace
