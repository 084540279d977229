/*
 * Tests for the day maps: the file image layout and round trip, the refusal of dates outside the
 * range or the calendar, and marking days from log text.
 */
#include "data/day_map.h"

#include <gtest/gtest.h>

#include "data/log_line.h"

namespace {

TEST(DayMap, FileImageIsLittleEndianMonthWords) {
  DayMap map;
  EXPECT_TRUE(map.Mark(2000, 1, 1));
  EXPECT_TRUE(map.Mark(2000, 1, 9));
  EXPECT_TRUE(map.Mark(2000, 1, 31));
  EXPECT_TRUE(map.Mark(2099, 12, 31));
  std::string image = map.Serialize();
  ASSERT_EQ(kDayMapFileBytes, image.size());
  // January 2000 has days 1, 9 and 31 marked, which are bits 0, 8 and 30, giving 0x40000101 stored
  // lowest byte first.
  EXPECT_EQ(std::string("\x01\x01\x00\x40", 4), image.substr(0, 4));
  // Offset 4796 is the word of month index 1199. Day 31 there is bit 30.
  EXPECT_EQ(std::string("\x00\x00\x00\x40", 4), image.substr(4796, 4));
  EXPECT_EQ(0x40000101u, map.MonthWord(0));
  EXPECT_EQ(1199, DayMapMonthIndex(2099, 12));

  DayMap read;
  // Bytes past the first 4800 are ignored.
  EXPECT_TRUE(read.Parse(image + "trailing"));
  EXPECT_EQ(map, read);
  // One byte short fails, and the map read before keeps its contents.
  EXPECT_FALSE(read.Parse(image.substr(0, kDayMapFileBytes - 1)));
  EXPECT_EQ(map, read) << "a short image changes nothing";
}

TEST(DayMap, DatesOutsideTheRangeAreRefused) {
  const int cases[][3] = {{1999, 12, 31}, {2100, 1, 1}, {2024, 0, 1}, {2024, 13, 1},  {2024, 2, 30},
                          {2023, 2, 29},  {2024, 4, 31}, {2024, 1, 0}, {2024, 1, 32}, {-5, -5, -5}};
  DayMap map;
  for (const auto& c : cases) {
    EXPECT_FALSE(map.Mark(c[0], c[1], c[2])) << c[0] << "-" << c[1] << "-" << c[2];
    EXPECT_FALSE(map.IsMarked(c[0], c[1], c[2]));
    EXPECT_FALSE(map.Unmark(c[0], c[1], c[2]));
  }
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_EQ(-1, DayMapMonthIndex(2100, 1));
  EXPECT_EQ(0u, map.MonthWord(1200));
  EXPECT_EQ(0u, map.MonthWord(-1));
  EXPECT_TRUE(map.Mark(2024, 2, 29));
  EXPECT_TRUE(map.Unmark(2024, 2, 29));
  EXPECT_TRUE(map.IsEmpty());
}

TEST(DayMap, LogTextMarksDaysAndNewDays) {
  DayMap withEntries, withNew;
  // Day 7's flags have nine significant hex digits and are refused, so that day counts as new. The
  // day 8 line has no tab, and the day 9 line is dated 1999, outside the range.
  MarkDaysFromLogText("05/03/2024 10:00:00\t0\t1\t1\r\n"
                      "06/03/2024 10:00:00\t20000\t1\t1\r\n"
                      "07/03/2024 10:00:00\t123456789\t1\t1\r\n"  // unreadable flags: new
                      "08/03/2024 10:00:00\r\n"                   // one field: not an entry
                      "09/03/1999 10:00:00\t0\r\n"
                      "10/03/2024 10:00:00\t20000",
                      &withEntries, &withNew);
  // Bits 4, 5, 6 and 9 are days 5, 6, 7 and 10. Only days 5 and 7 are new because the test expects
  // flags 20000 to carry the seen bit.
  EXPECT_EQ((1u << 4) | (1u << 5) | (1u << 6) | (1u << 9), withEntries.MonthWord(DayMapMonthIndex(2024, 3)));
  EXPECT_EQ((1u << 4) | (1u << 6), withNew.MonthWord(DayMapMonthIndex(2024, 3)));
}

}  // namespace
