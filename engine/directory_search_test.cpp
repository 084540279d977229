/*
 * Tests the directory search helpers end to end: how typed fields are cleaned and cut, which
 * fields make a search possible, the byte layout of the request, how reply rows turn into
 * displayed results, header-click sorting, presence keys and the online-only filter, and the
 * single "nothing found" row. The sorting and presence tests share the three People() rows. Each
 * test builds its own queries and sorters, so no state passes between tests.
 */
#include "engine/directory_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DirectorySearchTest, TypedFieldsAreCleaned) {
  struct Case {
    const char* name;
    std::string typedNumber;
    std::string number;
  };
  const Case cases[] = {
      {"digits", "1001234567", "1001234567"},
      {"groups", " 100-123-4567 ", "1001234567"},
      {"product prefix drops the number", "Ko1001234567", ""},
      {"letters drop the number", "12a4", ""},
      {"blank", "   ", ""},
  };
  for (const Case& c : cases) {
    SearchQuery typed;
    typed.number = c.typedNumber;
    // The "groups" case shows that spaces around the number are trimmed and dashes are dropped. A
    // letter anywhere in the number, including a product prefix, empties the whole field rather
    // than keeping its digits.
    EXPECT_EQ(CleanSearchQuery(typed).number, c.number) << c.name;
  }
  SearchQuery typed;
  typed.firstName = "  Ann \t";
  // 25 characters are typed and 20 are expected back, so the user name is cut to 20; the
  // 13-character postal code is cut to its first 10.
  typed.userName = std::string(25, 'u');
  typed.postalCode = "0123456789ABC";
  const SearchQuery q = CleanSearchQuery(typed);
  EXPECT_EQ(q.firstName, "Ann");
  EXPECT_EQ(q.userName, std::string(20, 'u'));
  EXPECT_EQ(q.postalCode, "0123456789");
}

TEST(DirectorySearchTest, ASearchNeedsANameOrANumber) {
  SearchQuery q;
  q.city = "Oslo";
  q.postalCode = "0150";
  q.ageGroup = 2;
  q.gender = 1;
  q.country = 47;
  // City, postal code, age group, gender and country alone never satisfy HasRequiredField.
  EXPECT_FALSE(HasRequiredField(CleanSearchQuery(q)));
  q.number = "Ko1234567";  // dropped, so still nothing
  EXPECT_FALSE(HasRequiredField(CleanSearchQuery(q)));
  q.lastName = "Lee";
  EXPECT_TRUE(HasRequiredField(CleanSearchQuery(q)));
}

TEST(DirectorySearchTest, RequestCarriesEveryElementInOrder) {
  SearchQuery q;
  q.lastName = "Lee";
  q.ageGroup = 3;
  q.gender = 2;
  q.country = 0x0102;
  const std::vector<uint8_t> body = BuildSearchRequest(q);
  // The built request must equal this byte sequence exactly, element for element and in this
  // order.
  const std::vector<uint8_t> expected = {PKT_KSEARCH, 1, 14, 1, 49, 4, 50, 'L', 'e', 'e', 1, 54, 1, 55, 1, 3,
                                         2, 51, 3, 2, 52, 2, 3, 53, 1, 2};
  EXPECT_EQ(body, expected);
  SearchQuery full;
  full.userName = std::string(20, 'u');
  full.firstName = full.lastName = full.city = std::string(100, 'n');
  full.postalCode = std::string(10, 'p');
  full.number = std::string(30, '1');
  // Every text field is filled to a large length; the request built from it must still fit in
  // kSearchRequestBytes.
  EXPECT_LE(BuildSearchRequest(full).size(), kSearchRequestBytes);
}

TEST(DirectorySearchTest, RowsFromRepliesAndTheirDisplay) {
  ImsReply row;
  row.number = "Ko1001234567";
  row.city = "Ber\tgen\n";
  row.country = 47;
  // The lookup maps country code 47 to its display name and every other code to an empty string.
  // The row's number loses its "Ko" prefix.
  const SearchResult r = ResultFromRow(row, [](uint16_t c) { return c == 47 ? "Norway - NO" : ""; });
  EXPECT_EQ(r.number, "1001234567");
  EXPECT_EQ(r.country, "Norway - NO");
  // DisplayText replaces tab and newline with spaces, keeping the string's length.
  EXPECT_EQ(DisplayText(r.city), "Ber gen ");
  EXPECT_EQ(WithoutProductPrefix("KO12", false), "KO12");
  EXPECT_EQ(WithoutProductPrefix("KO12", true), "12");
}

// Three rows whose orders differ per column. Each number is "100000000" plus the first letter of
// the first name, so the numbers are "100000000b", "100000000A" and "100000000c".
std::vector<SearchResult> People() {
  auto person = [](const char* first, const char* city, const char* country, const char* user, int presence) {
    SearchResult r;
    r.firstName = first;
    r.lastName = "X";
    r.number = std::string("100000000") + first[0];
    r.city = city;
    r.country = country;
    r.userName = user;
    r.presence = presence;
    return r;
  };
  return {person("bea", "Oslo", "Norway - NO", "zed", kRowPresenceOffline),
          person("Al", "bergen", "Norway - NO", "amy", kRowPresenceOnline),
          person("cy", "Aarhus", "Denmark - DK", "Max", kRowPresenceOnline)};
}

std::string Firsts(const std::vector<SearchResult>& rows) {
  std::string out;
  for (const SearchResult& r : rows) out += r.firstName + " ";
  return out;
}

TEST(DirectorySearchTest, HeaderClicksSortAscendingThenDescendingThenAscending) {
  struct Case {
    SortColumn column;
    const char* ascending;
    const char* descending;
  };
  // Mixed-case values ("bea", "Al", "bergen", "Max") expect a case-insensitive order. The two
  // Norway rows tie on country and come out Al before bea ascending, reversed descending.
  const Case cases[] = {
      {SortColumn::kName, "Al bea cy ", "cy bea Al "},
      {SortColumn::kCity, "cy Al bea ", "bea Al cy "},
      {SortColumn::kCountry, "cy Al bea ", "bea Al cy "},
      {SortColumn::kStatus, "Al cy bea ", "bea cy Al "},
      {SortColumn::kUserName, "Al cy bea ", "bea cy Al "},
  };
  for (const Case& c : cases) {
    std::vector<SearchResult> rows = People();
    // A fresh sorter per case: the first click on a column sorts ascending, and a repeated click
    // on the same column flips the direction.
    ResultSorter sorter;
    sorter.Sort(&rows, c.column);
    EXPECT_EQ(Firsts(rows), c.ascending);
    sorter.Sort(&rows, c.column);
    EXPECT_EQ(Firsts(rows), c.descending);
    sorter.Sort(&rows, c.column);
    EXPECT_EQ(Firsts(rows), c.ascending);
  }
}

TEST(DirectorySearchTest, SortingKeepsAtMostAThousandRows) {
  // The first names are 10000 to 11199, already in ascending order. After sorting only the first
  // 1000 remain, 10000 through 10999.
  std::vector<SearchResult> rows(1200);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].firstName = std::to_string(10000 + i);
  ResultSorter sorter;
  sorter.Sort(&rows, SortColumn::kName);
  ASSERT_EQ(rows.size(), kMaxSortedRows);
  EXPECT_EQ(rows.front().firstName, "10000");
  EXPECT_EQ(rows.back().firstName, "10999");
  std::vector<SearchResult> one(1);
  // A lone "nothing found" row must survive sorting by any column.
  one[0].nothingFound = true;
  sorter.Sort(&one, SortColumn::kCity);
  EXPECT_EQ(one.size(), 1u);
}

TEST(DirectorySearchTest, PresenceKeysAndOnlineOnly) {
  uint32_t prefix = 9, local = 9;
  // A ten-digit number splits into a three-digit prefix and a seven-digit local part: 1001234567
  // gives 100 and 1234567.
  EXPECT_TRUE(PresenceKey("1001234567", &prefix, &local));
  EXPECT_EQ(prefix, 100u);
  EXPECT_EQ(local, 1234567u);
  EXPECT_TRUE(PresenceKey("ko7654321", &prefix, &local));
  EXPECT_EQ(prefix, 0u);
  // Too few digits, or a non-digit character, make PresenceKey fail.
  EXPECT_FALSE(PresenceKey("1001", &prefix, &local));
  EXPECT_FALSE(PresenceKey("100123456x", &prefix, &local));

  std::vector<SearchResult> rows = People();
  for (SearchResult& r : rows) r.presence = kRowPresenceUnknown;
  // "100000000A" matches Al's row (index 1) and "100000000b" matches bea's (index 0). cy is not in
  // the map, so its presence stays unknown.
  ApplyPresence(&rows, {{"100000000A", kRowPresenceOnline}, {"100000000b", kRowPresenceOffline}}, false);
  EXPECT_EQ(rows[0].presence, kRowPresenceOffline);
  EXPECT_EQ(rows[1].presence, kRowPresenceOnline);
  EXPECT_EQ(rows[2].presence, kRowPresenceUnknown);
  // With online-only set and no new presence, the unknown and offline rows are removed, leaving
  // only Al.
  ApplyPresence(&rows, {}, true);
  EXPECT_EQ(Firsts(rows), "Al ");
}

TEST(DirectorySearchTest, NoDirectoryGivesTheNothingFoundRow) {
  // The lookup returns -1, meaning no directory was found, so Run returns the single nothing-found
  // row.
  DirectorySearch search([](Endpoint*) { return -1; }, {}, ImsRequestOptions{});
  const std::vector<SearchResult> rows = search.Run(SearchQuery{});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].nothingFound);
}

}  // namespace
