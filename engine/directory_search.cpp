/*
 * Turns the search form's texts into a cleaned query and a PKT_KSEARCH body, turns directory rows
 * into SearchResult values, and sorts and filters those rows. It also runs one search at a time on
 * a thread. BuildSearchRequest cleans the query again, so the body fits whatever the caller
 * passed. Sorting compares lists of fields, without regard to case, from the chosen column onward.
 * The search thread calls Run, hands its rows to the done callback and only then clears the
 * program-wide mark that Start took.
 */
#include "engine/directory_search.h"

#include <algorithm>
#include <cctype>

#include "platform/thread_start.h"
#include "platform/utf8_cut.h"

namespace {

// Blanks and tabs go from both ends before the text is cut to limit bytes; a text of blanks only
// gives empty, and "  ab \t" keeps "ab".
std::string Trimmed(const std::string& text, size_t limit) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return std::string(CutUtf8(std::string_view(text).substr(first, last - first + 1), limit));
}

// The text is trimmed and cut first; "-" is skipped and any other non-digit empties the whole
// number, so "555-0100" gives "5550100" but "555 0100" gives "".
std::string CleanNumber(const std::string& typed) {
  std::string digits;
  for (char c : Trimmed(typed, kSearchNumberBytes)) {
    if (c == '-') continue;
    if (c < '0' || c > '9') return std::string();
    digits += c;
  }
  return digits;
}

// Compares byte by byte after tolower; when the common part is equal the shorter text sorts first,
// so "ab" comes before "ABC".
int CompareIgnoringCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The row's fields in their column order, with the presence as a seventh
// field, from `first` on: comparing these runs the way comparing the
// joined row text from that field on would, without joining peer texts.
std::vector<std::string> FieldsFrom(const SearchResult& r, size_t first) {
  // Presence is compared as its decimal text, which orders the same as the number for the
  // one-digit kRowPresence values.
  const std::string all[7] = {r.firstName, r.lastName, r.number,  r.city,
                              r.country,   r.userName, std::to_string(r.presence)};
  return std::vector<std::string>(all + first, all + 7);
}

int CompareFrom(const SearchResult& a, const SearchResult& b, size_t first) {
  const std::vector<std::string> fa = FieldsFrom(a, first);
  const std::vector<std::string> fb = FieldsFrom(b, first);
  for (size_t i = 0; i < fa.size(); ++i) {
    const int c = CompareIgnoringCase(fa[i], fb[i]);
    if (c != 0) return c;
  }
  return 0;
}

enum Field : size_t { kFirst = 0, kNumberField = 2, kCityField = 3, kCountryField = 4, kUserField = 5, kPresence = 6 };

// Negative when a sorts before b in the column's ascending order.
int CompareBy(SortColumn column, const SearchResult& a, const SearchResult& b) {
  switch (column) {
    case SortColumn::kName: return CompareFrom(a, b, kFirst);
    case SortColumn::kNumber: return CompareFrom(a, b, kNumberField);
    case SortColumn::kCity: return CompareFrom(a, b, kCityField);
    // Country decides first; a tie falls to the fields from city onward (city, country again, user
    // name, presence).
    case SortColumn::kCountry: {
      const int c = CompareIgnoringCase(a.country, b.country);
      return c != 0 ? c : CompareFrom(a, b, kCityField);
    }
    // Status: online first, then by user name.
    case SortColumn::kStatus: {
      // a and b are swapped so that higher presence sorts first: online 2, then offline 1, then
      // unknown 0. Ties go by user name, then presence.
      const int c = CompareFrom(b, a, kPresence);
      return c != 0 ? c : CompareFrom(a, b, kUserField);
    }
    case SortColumn::kUserName: {
      const int c = CompareFrom(a, b, kUserField);
      return c != 0 ? c : CompareFrom(a, b, kFirst);
    }
  }
  // Reached only for a value outside SortColumn's enumerators.
  return 0;
}

}  // namespace

// A single mark is shared by all instances, which is what makes the one-search limit hold for the
// whole program.
std::atomic<bool> DirectorySearch::running_{false};

SearchQuery CleanSearchQuery(const SearchQuery& typed) {
  // The copy keeps ageGroup, gender and country as typed.
  SearchQuery q = typed;
  q.userName = Trimmed(typed.userName, kSearchUserNameBytes);
  q.firstName = Trimmed(typed.firstName, kSearchNameBytes);
  q.lastName = Trimmed(typed.lastName, kSearchNameBytes);
  q.postalCode = Trimmed(typed.postalCode, kSearchPostalCodeBytes);
  q.city = Trimmed(typed.city, kSearchCityBytes);
  q.number = CleanNumber(typed.number);
  return q;
}

bool HasRequiredField(const SearchQuery& q) {
  return !q.userName.empty() || !q.firstName.empty() || !q.lastName.empty() || !q.number.empty();
}

std::vector<uint8_t> BuildSearchRequest(const SearchQuery& query) {
  // At their limits the texts take 370 bytes and the elements' headers 28,
  // so a cleaned query always fits the 1000-byte body; the cut is for
  // callers that did not clean.
  const SearchQuery q = CleanSearchQuery(query);
  ImsBodyWriter w;
  w.Command(PKT_KSEARCH);
  w.Text(IMS_USERNAME, q.userName);
  w.Text(IMS_FIRSTNAME, q.firstName);
  w.Text(IMS_LASTNAME, q.lastName);
  w.Text(IMS_POSTALCODE, q.postalCode);
  w.Text(IMS_CITY, q.city);
  w.Text(IMS_NUMBER, q.number);
  w.Byte(IMS_AGEGROUP, q.ageGroup);
  w.Byte(IMS_GENDER, q.gender);
  w.U16(IMS_COUNTRY, q.country);
  return w.body();
}

std::string WithoutProductPrefix(const std::string& number, bool anyCase) {
  if (number.size() < 2) return number;
  // Without anyCase only "K" followed by "o" is taken. Texts shorter than two characters come back
  // unchanged, and "Ko5550100" gives "5550100".
  const bool prefixed = anyCase ? (number[0] == 'K' || number[0] == 'k') && (number[1] == 'O' || number[1] == 'o')
                                : number[0] == 'K' && number[1] == 'o';
  return prefixed ? number.substr(2) : number;
}

std::string DisplayText(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    const auto u = static_cast<unsigned char>(c);
    // Only bytes below 0x20 and 0x7F change; bytes from 0x80 up, as in multibyte UTF-8, stay as
    // they are.
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return shown;
}

SearchResult ResultFromRow(const ImsReply& row, const CountryNamer& countries) {
  SearchResult r;
  r.firstName = row.firstName;
  r.lastName = row.lastName;
  r.number = WithoutProductPrefix(row.number, false);
  r.city = row.city;
  // Without a namer, or with country 0, the country stays empty; presence stays unknown until
  // ApplyPresence.
  if (countries && row.country != 0) r.country = countries(row.country);
  r.userName = row.userName;
  return r;
}

void ResultSorter::Sort(std::vector<SearchResult>* rows, SortColumn column) {
  if (rows->size() < 2) return;
  // The cut comes before sorting, so rows past the first 1000 in their current order are dropped
  // whatever the column.
  if (rows->size() > kMaxSortedRows) rows->resize(kMaxSortedRows);
  // Three clicks on City: the first sorts ascending and sets hasLast_, the second sorts descending
  // and clears it, and the third sorts ascending again. stable_sort keeps the earlier order among
  // ties, also when descending, since descending only swaps the arguments.
  const bool descending = hasLast_ && last_ == column;
  std::stable_sort(rows->begin(), rows->end(), [&](const SearchResult& a, const SearchResult& b) {
    return descending ? CompareBy(column, b, a) < 0 : CompareBy(column, a, b) < 0;
  });
  hasLast_ = !descending;
  last_ = column;
}

bool PresenceKey(const std::string& number, uint32_t* prefix, uint32_t* local) {
  const std::string digits = WithoutProductPrefix(number, true);
  if (digits.size() != 7 && digits.size() != 10) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  *prefix = digits.size() == 10 ? static_cast<uint32_t>(std::stoul(digits.substr(0, 3))) : 0;
  *local = static_cast<uint32_t>(std::stoul(digits.substr(digits.size() - 7)));
  return true;
}

void ApplyPresence(std::vector<SearchResult>* rows, const std::map<std::string, int>& presence, bool onlineOnly) {
  for (SearchResult& r : *rows) {
    const auto it = presence.find(r.number);
    // Rows whose number is not in the map keep the presence they had.
    if (it != presence.end()) r.presence = it->second;
  }
  if (!onlineOnly) return;
  // With onlineOnly the "Nothing found" row goes too, so rows can end up empty.
  rows->erase(std::remove_if(rows->begin(), rows->end(),
                             [](const SearchResult& r) { return r.nothingFound || r.presence != kRowPresenceOnline; }),
              rows->end());
}

// ---- The search thread -----------------------------------------------------

DirectorySearch::DirectorySearch(Locate locate, CountryNamer countries, ImsRequestOptions options)
    : locate_(std::move(locate)), countries_(std::move(countries)), options_(std::move(options)) {}

DirectorySearch::~DirectorySearch() {
  if (thread_.joinable()) thread_.join();
}

bool DirectorySearch::Start(const SearchQuery& query, Done done) {
  bool expected = false;
  // compare_exchange takes the mark only if it was clear, so of two callers only one can start.
  if (!running_.compare_exchange_strong(expected, true)) return false;
  if (thread_.joinable()) thread_.join();  // the previous search has given the mark back
  // Assigning to a joinable std::thread calls std::terminate, which is why the earlier thread is
  // joined first; the lambda captures this, so the destructor's join keeps the object alive while
  // it runs.
  thread_ = StartThread([this, query, done = std::move(done)] {
    std::vector<SearchResult> rows = Run(query);
    if (done) done(std::move(rows));
    // The mark is cleared only after done returns, so a Start called from inside done returns
    // false.
    running_ = false;
  });
  return true;
}

std::vector<SearchResult> DirectorySearch::Run(const SearchQuery& query) {
  std::vector<SearchResult> rows;
  Endpoint directory{};
  // With no locate_ or a non-zero lookup result no request is made and rows stays empty.
  if (locate_ && locate_(&directory) == 0) {
    ImsReply record;
    ImsRequest(directory, MakeImsFrame(BuildSearchRequest(query)), options_, &record,
               [&](const ImsReply& row) { rows.push_back(ResultFromRow(row, countries_)); });
  }
  // Whatever left no rows ends as the single nothingFound row, so done never receives an empty
  // list.
  if (rows.empty()) {
    SearchResult none;
    none.nothingFound = true;
    rows.push_back(none);
  }
  return rows;
}
