/*
 * Keeps subscriber accounts in one SQLite table. Open prepares an owner-only file, opens it with a
 * busy timeout and creates the table. Every later call builds a SqliteStatement with bound
 * parameters, steps it and maps the SQLite outcome to a kStore code. With no open connection a
 * statement never prepares, so calls that reach one return kStoreError.
 */
#include "server/subscriber_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/paths.h"
#include "server/sqlite_statement.h"

namespace {

// How long SQLite waits on a locked file before a statement fails with SQLITE_BUSY, which then
// surfaces as kStoreError.
constexpr int kBusyTimeoutMs = 2000;

// Rejects ASCII control bytes and DEL; bytes 0x80 and above pass, so multibyte UTF-8 is accepted.
bool HasNoControlBytes(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool TextWithin(const std::string& text, size_t minimum, size_t maximum) {
  return text.size() >= minimum && text.size() <= maximum && HasNoControlBytes(text);
}

// Column order here fixes the indexes ReadRow reads, 0 for id through 10 for last_seen; the
// trailing space lets a WHERE or ORDER BY clause be appended directly.
constexpr const char* kSelectColumns =
    "SELECT id, user_name, number, display_name, password_key, session_key, blocked, forwarding_mode,"
    " forwarding_number, status, last_seen FROM subscribers ";

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  const int length = sqlite3_column_bytes(stmt, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)) : std::string();
}

// Accepts only a non-null blob of exactly kAesBlock bytes; a NULL column, as session_key is until
// SetSessionKey, gives false and leaves key untouched.
bool ColumnKey(sqlite3_stmt* stmt, int column, uint8_t key[kAesBlock]) {
  const void* blob = sqlite3_column_blob(stmt, column);
  if (blob == nullptr || sqlite3_column_bytes(stmt, column) != kAesBlock) return false;
  std::memcpy(key, blob, kAesBlock);
  return true;
}

// Fills a local and moves it into *out only on success, so a row whose password_key is missing or
// mis-sized leaves the caller's Subscriber unchanged, while a bad session_key only clears
// hasSessionKey.
bool ReadRow(sqlite3_stmt* stmt, Subscriber* out) {
  Subscriber s;
  s.id = sqlite3_column_int64(stmt, 0);
  s.userName = ColumnText(stmt, 1);
  s.number = ColumnText(stmt, 2);
  s.displayName = ColumnText(stmt, 3);
  if (!ColumnKey(stmt, 4, s.passwordKey)) return false;
  s.hasSessionKey = ColumnKey(stmt, 5, s.sessionKey);
  s.blocked = sqlite3_column_int64(stmt, 6) != 0;
  s.forwardingMode = static_cast<uint8_t>(sqlite3_column_int64(stmt, 7));
  s.forwardingNumber = ColumnText(stmt, 8);
  s.status = static_cast<uint32_t>(sqlite3_column_int64(stmt, 9));
  s.lastSeen = sqlite3_column_int64(stmt, 10);
  *out = std::move(s);
  return true;
}

// Creates the file owner-only before SQLite sees it; SQLite gives its
// journal the same mode. An existing file is narrowed, because it holds keys.
bool PrepareFile(const std::string& path) {
  // A bare file name or one directly under / skips MakeDirs; for /a/b/x.db the folder /a/b is
  // requested with mode 0700.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash != 0 && MakeDirs(path.substr(0, slash), 0700) != 0) return false;
  // O_CREAT with 0600 makes a new file owner-only, but an existing file keeps its mode, hence the
  // fchmod.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool narrowed = fchmod(fd, 0600) == 0;
  close(fd);
  return narrowed;
}

// Every row the statement gives; returns how many.
int ReadRows(SqliteStatement& select, std::vector<Subscriber>* out) {
  // Rows already pushed stay in *out when a later row fails, while the return value is
  // kStoreError.
  for (;;) {
    const int rc = select.Step();
    if (rc == SQLITE_DONE) return static_cast<int>(out->size());
    Subscriber s;
    if (rc != SQLITE_ROW || !ReadRow(select.get(), &s)) return kStoreError;
    out->push_back(std::move(s));
  }
}

int UpdateResult(sqlite3* db, SqliteStatement& statement) {
  // For an UPDATE, sqlite3_changes counts every row the WHERE matched, so zero means no such
  // subscriber.
  if (statement.Step() != SQLITE_DONE) return kStoreError;
  return sqlite3_changes(db) > 0 ? kStoreOk : kStoreNotFound;
}

}  // namespace

bool ValidUserName(const std::string& name) { return TextWithin(name, 1, kMaxUserName); }

bool ValidNumber(const std::string& number) {
  if (number.empty() || number.size() > kMaxNumber) return false;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ValidDisplayName(const std::string& name) { return TextWithin(name, 0, kMaxDisplayName); }
bool ValidPassword(const std::string& password) { return TextWithin(password, 1, kMaxPassword); }
bool ValidForwardNumber(const std::string& number) { return TextWithin(number, 1, kMaxForwardNumber); }

SubscriberStore::~SubscriberStore() { Close(); }

int SubscriberStore::Open(const std::string& path) {
  Close();
  if (path.empty()) return kStoreError;
  // SQLITE_OPEN_READWRITE without SQLITE_OPEN_CREATE relies on PrepareFile having made the file;
  // the in-memory name needs no file.
  if (path != kInMemoryStore && !PrepareFile(path)) return kStoreError;
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    Close();
    return kStoreError;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  if (CreateTable() != kStoreOk) {
    Close();
    return kStoreError;
  }
  ++openCount_;
  return kStoreOk;
}

void SubscriberStore::Close() {
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

int SubscriberStore::CreateTable() {
  static constexpr const char* kSchema =
      "CREATE TABLE IF NOT EXISTS subscribers ("
      " id INTEGER PRIMARY KEY,"
      " user_name TEXT NOT NULL UNIQUE,"
      " number TEXT NOT NULL UNIQUE,"
      " display_name TEXT NOT NULL DEFAULT '',"
      " password_key BLOB NOT NULL,"
      " session_key BLOB,"
      " blocked INTEGER NOT NULL DEFAULT 0,"
      " forwarding_mode INTEGER NOT NULL DEFAULT 1,"
      " forwarding_number TEXT NOT NULL DEFAULT '',"
      " status INTEGER NOT NULL DEFAULT 0,"
      " last_seen INTEGER NOT NULL DEFAULT 0)";
  // IF NOT EXISTS makes reopening a filled file harmless; the UNIQUE columns are what Add reports
  // as kStoreDuplicate.
  return sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK ? kStoreOk : kStoreError;
}

int SubscriberStore::Add(const std::string& userName, const std::string& password, const std::string& number,
                         const std::string& displayName) {
  if (!ValidUserName(userName) || !ValidPassword(password) || !ValidNumber(number) ||
      !ValidDisplayName(displayName)) {
    return kStoreInvalid;
  }
  // Checked after validation, so bad fields give kStoreInvalid even on a closed store.
  if (db_ == nullptr) return kStoreError;
  uint8_t key[kAesBlock];
  PasswordKey(password.c_str(), key);
  SqliteStatement insert(db_,
                   "INSERT INTO subscribers (user_name, number, display_name, password_key) VALUES (?1, ?2, ?3, ?4)");
  insert.Text(1, userName).Text(2, number).Text(3, displayName).Blob(4, key, kAesBlock);
  const int rc = insert.Step();
  if (rc == SQLITE_DONE) return kStoreOk;
  // The extended code singles out a UNIQUE clash; any other failure is kStoreError.
  return sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE ? kStoreDuplicate : kStoreError;
}

int SubscriberStore::SetBlocked(const std::string& userName, bool blocked) {
  SqliteStatement update(db_, "UPDATE subscribers SET blocked = ?1 WHERE user_name = ?2");
  update.Int(1, blocked ? 1 : 0).Text(2, userName);
  return UpdateResult(db_, update);
}

int SubscriberStore::FindOne(const char* where, const std::string& key, Subscriber* out) {
  SqliteStatement select(db_, (std::string(kSelectColumns) + where).c_str());
  select.Text(1, key);
  const int rc = select.Step();
  if (rc == SQLITE_DONE) return kStoreNotFound;
  if (rc != SQLITE_ROW) return kStoreError;
  return ReadRow(select.get(), out) ? kStoreOk : kStoreError;
}

int SubscriberStore::FindByUser(const std::string& userName, Subscriber* out) {
  return FindOne("WHERE user_name = ?1", userName, out);
}

int SubscriberStore::FindByNumber(const std::string& number, Subscriber* out) {
  return FindOne("WHERE number = ?1", number, out);
}

int SubscriberStore::SetSessionKey(const std::string& number, const uint8_t key[kAesBlock]) {
  SqliteStatement update(db_, "UPDATE subscribers SET session_key = ?1 WHERE number = ?2");
  update.Blob(1, key, kAesBlock).Text(2, number);
  return UpdateResult(db_, update);
}

int SubscriberStore::SetForwarding(const std::string& number, uint8_t mode, const std::string& forwardTo) {
  // Only modes 1 to 3 pass; kForwardAsk (0) is refused like any value above kForwardOffline.
  if (mode < kForwardOff || mode > kForwardOffline) return kStoreInvalid;
  // An empty target is allowed and clears the number; a non-empty one may hold any printable
  // bytes, unlike ValidNumber's digits.
  if (!forwardTo.empty() && !ValidForwardNumber(forwardTo)) return kStoreInvalid;
  SqliteStatement update(db_, "UPDATE subscribers SET forwarding_mode = ?1, forwarding_number = ?2 WHERE number = ?3");
  update.Int(1, mode).Text(2, forwardTo).Text(3, number);
  return UpdateResult(db_, update);
}

int SubscriberStore::SetPresence(const std::string& number, uint32_t status, int64_t lastSeen) {
  SqliteStatement update(db_, "UPDATE subscribers SET status = ?1, last_seen = ?2 WHERE number = ?3");
  update.Int(1, status).Int(2, lastSeen).Text(3, number);
  return UpdateResult(db_, update);
}

int SubscriberStore::FindByDisplayName(const std::string& name, size_t limit, std::vector<Subscriber>* out) {
  out->clear();
  // An empty name returns 0 without a query, so it never matches rows left at the empty default
  // display name.
  if (name.empty()) return 0;
  SqliteStatement select(
      db_, (std::string(kSelectColumns) + "WHERE display_name = ?1 COLLATE NOCASE ORDER BY id LIMIT ?2").c_str());
  select.Text(1, name).Int(2, static_cast<int64_t>(limit));
  return ReadRows(select, out);
}

int SubscriberStore::List(std::vector<Subscriber>* out) {
  out->clear();
  // One row with a bad password_key makes the whole listing return kStoreError.
  SqliteStatement select(db_, (std::string(kSelectColumns) + "ORDER BY user_name").c_str());
  return ReadRows(select, out);
}
