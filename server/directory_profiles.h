#pragma once
// What the directory knows of a subscriber beyond the account: first and
// last name, city, postal code, country, age group and gender, kept in a
// table of its own in the subscriber database file (the SubscriberStore
// owns the connection). A subscriber without a profile row is still found
// by number and display name.
//
// Searches take their values only through bound parameters; the LIKE
// patterns escape the caller's "%", "_" and "\".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/subscriber_store.h"

struct sqlite3;

// Limits follow the search elements: names and city 100 bytes, postal code 10.
constexpr size_t kMaxProfileName = 100;
constexpr size_t kMaxProfileCity = 100;
constexpr size_t kMaxPostalCode = 10;
// Age groups follow the client's list: 0 none, 1 "13 to 20" ... 6 "61 and up".
constexpr uint8_t kMaxAgeGroup = 6;
constexpr uint8_t kGenderNone = 0;
constexpr uint8_t kGenderMale = 1;
constexpr uint8_t kGenderFemale = 2;
// A directory answer holds at most this many subscribers.
constexpr size_t kMaxDirectoryResults = 1000;

struct DirectoryProfile {
  std::string firstName;
  std::string lastName;
  std::string city;
  std::string postalCode;
  uint16_t country = 0;  // directory country number, 0 none
  uint8_t ageGroup = 0;
  uint8_t gender = kGenderNone;
};

bool ValidProfile(const DirectoryProfile& profile);

// One search. Texts match the start of the stored text without regard to
// ASCII letter case (the number: the start of the digits); empty texts and
// zero numbers match anything.
struct DirectoryQuery {
  std::string userName;  // the display name (kName)
  std::string firstName;
  std::string lastName;
  std::string postalCode;
  std::string city;
  std::string number;
  uint8_t ageGroup = 0;
  uint8_t gender = 0;
  uint16_t country = 0;
};

struct DirectoryEntry {
  std::string number;
  std::string displayName;
  DirectoryProfile profile;
};

class DirectoryProfiles {
 public:
  explicit DirectoryProfiles(SubscriberStore& database) : database_(database) {}

  // Sets (or replaces) the profile of an existing subscriber; kStoreNotFound
  // when the number has no account, kStoreInvalid beyond the limits.
  int Set(const std::string& number, const DirectoryProfile& profile);
  // kStoreOk, kStoreNotFound (no profile row) or kStoreError.
  int Find(const std::string& number, DirectoryProfile* out);
  // Blocked accounts are never listed. A query without a user name, first
  // name, last name or number finds nothing: the directory is searched, not
  // handed out whole. Ordered by last name, first name, number; at most
  // `limit`. Returns how many, or kStoreError.
  int Search(const DirectoryQuery& query, size_t limit, std::vector<DirectoryEntry>* out);

 private:
  sqlite3* Database();

  SubscriberStore& database_;
  uint64_t preparedFor_ = 0;
};
