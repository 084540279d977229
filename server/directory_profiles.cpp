/*
 * Keeps a directory profile per subscriber number in a profiles table on the store's SQLite
 * connection, and searches subscribers joined with those profiles. Database() creates the table
 * lazily for each new opening of the store, and every public method calls it before any SQL. Set
 * checks the profile's text and ranges, requires an existing account, and then writes the whole
 * row; Find reads one row back. Search builds its WHERE clause from fixed condition texts chosen
 * by which query fields are set, then binds the values in the same order. Subscribers without a
 * profile row still match, with empty or zero fields.
 */
#include "server/directory_profiles.h"

#include <sqlite3.h>

#include "server/sqlite_statement.h"

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS profiles ("
    " number TEXT PRIMARY KEY,"
    " first_name TEXT NOT NULL DEFAULT '',"
    " last_name TEXT NOT NULL DEFAULT '',"
    " city TEXT NOT NULL DEFAULT '',"
    " postal_code TEXT NOT NULL DEFAULT '',"
    " country INTEGER NOT NULL DEFAULT 0,"
    " age_group INTEGER NOT NULL DEFAULT 0,"
    " gender INTEGER NOT NULL DEFAULT 0)";

// Accepts text of at most `maximum` bytes that contains no ASCII control byte (below 0x20, or
// DEL). Bytes 0x80 and above pass. For example, "tab\there" fails on its tab byte.
bool PlainText(const std::string& text, size_t maximum) {
  if (text.size() > maximum) return false;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// "abc" -> "abc%" with the pattern characters of the text escaped by "\".
std::string StartsWithPattern(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    // The escape character matches the ESCAPE '\\' clause in Search. "Dan_100%" becomes
    // "Dan\_100\%%", so the underscore and percent match only themselves and the appended "%" is
    // the only wildcard.
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// Each condition is fixed text; only its value comes from the query, bound
// as parameter ?n. An empty text or a zero number leaves the condition out.
struct Condition {
  const char* sql;
  std::string text;
  // Used only when isText is false; there a 0 drops the condition.
  int64_t number = 0;
  bool isText = true;
};

}  // namespace

// Age group must be 0 to kMaxAgeGroup and gender 0 to kGenderFemale; country takes any uint16_t
// value.
bool ValidProfile(const DirectoryProfile& p) {
  return PlainText(p.firstName, kMaxProfileName) && PlainText(p.lastName, kMaxProfileName) &&
         PlainText(p.city, kMaxProfileCity) && PlainText(p.postalCode, kMaxPostalCode) &&
         p.ageGroup <= kMaxAgeGroup && p.gender <= kGenderFemale;
}

sqlite3* DirectoryProfiles::Database() {
  sqlite3* db = database_.database();
  if (db == nullptr) return nullptr;
  // preparedFor_ records the open count the schema was last run for, so a store that is opened
  // again gets its table created on the new connection. If the CREATE fails, the count stays
  // unrecorded, this call returns null, and the next call tries again.
  if (preparedFor_ != database_.openCount()) {
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
    preparedFor_ = database_.openCount();
  }
  return db;
}

int DirectoryProfiles::Set(const std::string& number, const DirectoryProfile& p) {
  if (!ValidProfile(p)) return kStoreInvalid;
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  Subscriber account;
  const int found = database_.FindByNumber(number, &account);
  // An unknown number returns FindByNumber's code (kStoreNotFound in the tests) and nothing is
  // written, so no profile row exists without an account.
  if (found != kStoreOk) return found;
  // INSERT OR REPLACE writes every column, so fields left empty in `p` clear the stored ones. A
  // partial update must merge first, as the profile command in korvo_server_main does.
  SqliteStatement upsert(db,
                         "INSERT OR REPLACE INTO profiles (number, first_name, last_name, city, postal_code, country,"
                         " age_group, gender) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  upsert.Text(1, number).Text(2, p.firstName).Text(3, p.lastName).Text(4, p.city).Text(5, p.postalCode);
  upsert.Int(6, p.country).Int(7, p.ageGroup).Int(8, p.gender);
  return upsert.Step() == SQLITE_DONE ? kStoreOk : kStoreError;
}

int DirectoryProfiles::Find(const std::string& number, DirectoryProfile* out) {
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  SqliteStatement select(db,
                         "SELECT first_name, last_name, city, postal_code, country, age_group, gender FROM profiles"
                         " WHERE number = ?1");
  select.Text(1, number);
  const int rc = select.Step();
  // No row is kStoreNotFound. `out` is written only when a row is read.
  if (rc == SQLITE_DONE) return kStoreNotFound;
  if (rc != SQLITE_ROW) return kStoreError;
  DirectoryProfile p;
  p.firstName = select.ColumnText(0);
  p.lastName = select.ColumnText(1);
  p.city = select.ColumnText(2);
  p.postalCode = select.ColumnText(3);
  p.country = static_cast<uint16_t>(select.ColumnInt(4));
  p.ageGroup = static_cast<uint8_t>(select.ColumnInt(5));
  p.gender = static_cast<uint8_t>(select.ColumnInt(6));
  *out = p;
  return kStoreOk;
}

int DirectoryProfiles::Search(const DirectoryQuery& q, size_t limit, std::vector<DirectoryEntry>* out) {
  out->clear();
  // Without one of these four texts, the search returns 0 with `out` empty before touching the
  // database, even if the postal code, city or numeric fields are set.
  if (q.userName.empty() && q.firstName.empty() && q.lastName.empty() && q.number.empty()) return 0;
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  // The order of this array fixes both the SQL text and the parameter numbering, and numeric
  // entries use 0 for absent. COALESCE lets subscribers without a profile row compare as empty
  // text or 0.
  const Condition conditions[] = {
      {"s.display_name LIKE ? ESCAPE '\\'", q.userName},
      {"COALESCE(p.first_name, '') LIKE ? ESCAPE '\\'", q.firstName},
      {"COALESCE(p.last_name, '') LIKE ? ESCAPE '\\'", q.lastName},
      {"COALESCE(p.postal_code, '') LIKE ? ESCAPE '\\'", q.postalCode},
      {"COALESCE(p.city, '') LIKE ? ESCAPE '\\'", q.city},
      {"s.number LIKE ? ESCAPE '\\'", q.number},
      {"COALESCE(p.age_group, 0) = ?", {}, q.ageGroup, false},
      {"COALESCE(p.gender, 0) = ?", {}, q.gender, false},
      {"COALESCE(p.country, 0) = ?", {}, q.country, false},
  };
  std::string sql =
      "SELECT s.number, s.display_name, COALESCE(p.first_name, ''), COALESCE(p.last_name, ''),"
      " COALESCE(p.city, ''), COALESCE(p.postal_code, ''), COALESCE(p.country, 0), COALESCE(p.age_group, 0),"
      " COALESCE(p.gender, 0) FROM subscribers s LEFT JOIN profiles p ON p.number = s.number WHERE s.blocked = 0";
  for (const Condition& c : conditions) {
    // Each placeholder is an unnumbered "?", so its index is its position among the conditions
    // kept. The binding loop below must skip exactly the same entries.
    if (c.isText ? !c.text.empty() : c.number != 0) sql += std::string(" AND ") + c.sql;
  }
  // Result columns 4 and 3 are the coalesced last and first names. Rows therefore sort by last
  // name, then first name, both ignoring case, then by number. LIMIT is the last placeholder.
  sql += " ORDER BY 4 COLLATE NOCASE, 3 COLLATE NOCASE, s.number LIMIT ?";
  SqliteStatement select(db, sql.c_str());
  int index = 0;
  for (const Condition& c : conditions) {
    // For example, lastName "lee" and gender 1 keep two conditions: "lee%" is bound to 1 and 1 to
    // 2, and the limit then takes 3.
    if (c.isText && !c.text.empty()) select.Text(++index, StartsWithPattern(c.text));
    if (!c.isText && c.number != 0) select.Int(++index, c.number);
  }
  select.Int(++index, static_cast<int64_t>(limit));
  for (;;) {
    const int rc = select.Step();
    // The count returned is the number of rows read, at most `limit`. A step error returns
    // kStoreError and leaves the rows read so far in `out`.
    if (rc == SQLITE_DONE) return static_cast<int>(out->size());
    if (rc != SQLITE_ROW) return kStoreError;
    DirectoryEntry e;
    e.number = select.ColumnText(0);
    e.displayName = select.ColumnText(1);
    e.profile.firstName = select.ColumnText(2);
    e.profile.lastName = select.ColumnText(3);
    e.profile.city = select.ColumnText(4);
    e.profile.postalCode = select.ColumnText(5);
    e.profile.country = static_cast<uint16_t>(select.ColumnInt(6));
    e.profile.ageGroup = static_cast<uint8_t>(select.ColumnInt(7));
    e.profile.gender = static_cast<uint8_t>(select.ColumnInt(8));
    out->push_back(std::move(e));
  }
}
