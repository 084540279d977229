#pragma once
// The directory search as the search window runs it, without the window:
// the form's texts made into a query, the PKT_KSEARCH request, the result
// rows, their sorting by column and their presence, and the search thread.
//
// Result texts come from the directory, a peer: they are kept as separate
// fields (never joined with tabs), and DisplayText turns any control
// character into a space before anything is drawn.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/endpoint.h"
#include "engine/request_protocol.h"
#include "engine/request_transport.h"

// Field limits of the search form, in bytes of UTF-8.
constexpr size_t kSearchUserNameBytes = 20;
constexpr size_t kSearchNameBytes = 100;
constexpr size_t kSearchCityBytes = 100;
constexpr size_t kSearchPostalCodeBytes = 10;
constexpr size_t kSearchNumberBytes = 30;
constexpr size_t kSearchRequestBytes = 1000;
// Rows taking part in a sort; the rest are dropped by it.
constexpr size_t kMaxSortedRows = 1000;

// Presence of a result row.
constexpr int kRowPresenceUnknown = 0;
constexpr int kRowPresenceOffline = 1;
constexpr int kRowPresenceOnline = 2;

struct SearchQuery {
  std::string userName;
  std::string firstName;
  std::string lastName;
  std::string postalCode;
  std::string city;
  std::string number;
  uint8_t ageGroup = 0;  // index in the age group list, 0 any
  uint8_t gender = 0;    // 1 male, 2 female, 0 any
  uint16_t country = 0;  // directory country number, 0 any
};

// Trims blanks at both ends and cuts each text to its limit; a number that
// holds anything but digits and "-" is dropped, otherwise its "-" go.
SearchQuery CleanSearchQuery(const SearchQuery& typed);
// A search needs a user name, first name, last name or number.
bool HasRequiredField(const SearchQuery& query);
// The request body: PKT_KSEARCH and the elements 14, 49, 50, 54, 55, 3, 51,
// 52, 53 (texts also when empty). Texts are cut so it stays within 1000
// bytes.
std::vector<uint8_t> BuildSearchRequest(const SearchQuery& query);

struct SearchResult {
  std::string firstName;
  std::string lastName;
  std::string number;  // without a leading "Ko"
  std::string city;
  std::string country;  // "name - CODE", or empty
  std::string userName;
  int presence = kRowPresenceUnknown;
  bool nothingFound = false;  // the single "Nothing found" row
};

// The country text of a directory country number ("Norway - NO"), empty
// when the number is not known.
using CountryNamer = std::function<std::string(uint16_t country)>;

SearchResult ResultFromRow(const ImsReply& row, const CountryNamer& countries);
// "Ko" in front of digits goes; anyCase also takes "KO", "ko", "kO".
std::string WithoutProductPrefix(const std::string& number, bool anyCase);
// A peer text fit to draw in one column: tabs, line breaks and other
// control characters become blanks.
std::string DisplayText(const std::string& text);

enum class SortColumn { kName, kNumber, kCity, kCountry, kStatus, kUserName };

// Header clicks: the same header twice sorts the other way and is then
// forgotten, so a third click sorts ascending again.
class ResultSorter {
 public:
  // Sorts (and cuts to kMaxSortedRows); fewer than 2 rows: nothing happens.
  void Sort(std::vector<SearchResult>* rows, SortColumn column);
  void Reset() { hasLast_ = false; }

 private:
  bool hasLast_ = false;
  SortColumn last_ = SortColumn::kName;
};

// The subscriber number of a row as the presence query asks for it: area
// prefix (first three digits of ten, 0 for seven) and local number. False
// for anything else.
bool PresenceKey(const std::string& number, uint32_t* prefix, uint32_t* local);
// Sets each row's presence from the answers (by number); with onlineOnly,
// rows that are not online go.
void ApplyPresence(std::vector<SearchResult>* rows, const std::map<std::string, int>& presence, bool onlineOnly);

// One search at a time in the whole program: the mark is taken when a
// search starts and given back by its thread as its last step, also when
// the window that started it has closed.
class DirectorySearch {
 public:
  // Where the directory is: the engine's lookup of "ksearch". 0 with the
  // endpoint, or a negative lookup result.
  using Locate = std::function<int(Endpoint* directory)>;
  // Called on the search thread with the rows (the single "Nothing found"
  // row when there are none or anything failed).
  using Done = std::function<void(std::vector<SearchResult> rows)>;

  DirectorySearch(Locate locate, CountryNamer countries, ImsRequestOptions options);
  // Waits for a running search thread (its request has a deadline).
  ~DirectorySearch();

  // False when a search is running anywhere in the program.
  bool Start(const SearchQuery& query, Done done);
  static bool Running() { return running_.load(); }
  // Runs one search in the calling thread (what the thread runs).
  std::vector<SearchResult> Run(const SearchQuery& query);

 private:
  Locate locate_;
  CountryNamer countries_;
  ImsRequestOptions options_;
  std::thread thread_;
  static std::atomic<bool> running_;
};
