/*
 * Keeps messages in SQLite, in two tables of one shape: one for a subscriber's waiting messages
 * and one for the gateway. Each public method goes through Database(), which runs the schema once
 * per opening. Add checks sizes and limits before inserting; NextFor walks one recipient's
 * messages by id.
 */
#include "server/message_store.h"

#include <sqlite3.h>

#include "server/sqlite_statement.h"

namespace {

// What the wire carries: IE_USER 15, IE_NAME 20, IE_CALLED 30, IE_MESSAGE 400.
constexpr size_t kMaxFromNumber = 15;
constexpr size_t kMaxFromName = 20;
constexpr size_t kMaxToNumber = 30;
constexpr size_t kMaxText = 400;

// Both boxes hold the same record: messages waiting for their subscriber,
// and messages waiting for the telephone gateway.
#define KORVO_MESSAGE_TABLE(table)                  \
  "CREATE TABLE IF NOT EXISTS " table " ("          \
  " id INTEGER PRIMARY KEY,"                        \
  " from_number TEXT NOT NULL,"                     \
  " from_name TEXT NOT NULL DEFAULT '',"            \
  " to_number TEXT NOT NULL,"                       \
  " msgid INTEGER NOT NULL,"                        \
  " text TEXT NOT NULL DEFAULT '',"                 \
  " codepage INTEGER NOT NULL DEFAULT 0,"           \
  " missed_time INTEGER NOT NULL DEFAULT 0,"        \
  " missed_count INTEGER NOT NULL DEFAULT 0,"       \
  " missed_bearer INTEGER NOT NULL DEFAULT 0,"      \
  " created INTEGER NOT NULL);"                     \
  "CREATE INDEX IF NOT EXISTS " table "_to ON " table " (to_number, id);"

// Each expansion ends in its own semicolons, so both tables and their indexes form one script for
// sqlite3_exec. The (to_number, id) index serves the lookups by recipient.
constexpr const char* kSchema = KORVO_MESSAGE_TABLE("stored_messages") KORVO_MESSAGE_TABLE("gateway_outbox");
#undef KORVO_MESSAGE_TABLE

constexpr const char* kColumns =
    "id, from_number, from_name, to_number, msgid, text, codepage, missed_time, missed_count, missed_bearer, created";

// Table names are fixed here, never taken from outside input.
std::string Table(MessageBox box) {
  return box == MessageBox::kGateway ? "gateway_outbox" : "stored_messages";
}

bool Fits(const StoredMessage& m) {
  // Sender and recipient numbers must be non-empty, while the name and text may be empty. Lengths
  // are byte counts.
  return !m.fromNumber.empty() && m.fromNumber.size() <= kMaxFromNumber && m.fromName.size() <= kMaxFromName &&
         !m.toNumber.empty() && m.toNumber.size() <= kMaxToNumber && m.text.size() <= kMaxText;
}

StoredMessage ReadMessage(const SqliteStatement& row) {
  StoredMessage m;
  // Column positions follow kColumns. The narrowing casts keep only the low bits of larger stored
  // values.
  m.id = row.ColumnInt(0);
  m.fromNumber = row.ColumnText(1);
  m.fromName = row.ColumnText(2);
  m.toNumber = row.ColumnText(3);
  m.msgid = static_cast<uint32_t>(row.ColumnInt(4));
  m.text = row.ColumnText(5);
  m.codePage = static_cast<uint16_t>(row.ColumnInt(6));
  m.missedTime = static_cast<uint32_t>(row.ColumnInt(7));
  m.missedCount = static_cast<uint8_t>(row.ColumnInt(8));
  m.missedBearer = static_cast<uint8_t>(row.ColumnInt(9));
  m.created = row.ColumnInt(10);
  return m;
}

}  // namespace

sqlite3* MessageStore::Database() {
  sqlite3* db = database_.database();
  if (db == nullptr) return nullptr;
  // The schema runs again whenever openCount differs from the count it last ran for. On failure
  // preparedFor_ is left alone, so the next call retries.
  if (preparedFor_ != database_.openCount()) {
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
    preparedFor_ = database_.openCount();
  }
  return db;
}

int MessageStore::Count(MessageBox box, const std::string& toNumber) {
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  // An empty recipient counts the whole box.
  const std::string where = toNumber.empty() ? "" : " WHERE to_number = ?1";
  SqliteStatement count(db, ("SELECT COUNT(*) FROM " + Table(box) + where).c_str());
  if (!toNumber.empty()) count.Text(1, toNumber);
  if (count.Step() != SQLITE_ROW) return kStoreError;
  return static_cast<int>(count.ColumnInt(0));
}

int MessageStore::Add(MessageBox box, StoredMessage* m) {
  if (!Fits(*m)) return kStoreInvalid;
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  const int forRecipient = Count(box, m->toNumber);
  const int inBox = Count(box);
  if (forRecipient < 0 || inBox < 0) return kStoreError;
  // With a perRecipient limit of 10, a recipient already holding 10 is refused with kStoreFull. So
  // is any message once the box holds total.
  if (static_cast<size_t>(forRecipient) >= limits_.perRecipient || static_cast<size_t>(inBox) >= limits_.total) {
    return kStoreFull;
  }
  SqliteStatement insert(db, ("INSERT INTO " + Table(box) +
                              " (from_number, from_name, to_number, msgid, text, codepage, missed_time,"
                              " missed_count, missed_bearer, created) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
                                 .c_str());
  insert.Text(1, m->fromNumber).Text(2, m->fromName).Text(3, m->toNumber).Int(4, m->msgid).Text(5, m->text);
  insert.Int(6, m->codePage).Int(7, m->missedTime).Int(8, m->missedCount).Int(9, m->missedBearer).Int(10, m->created);
  if (insert.Step() != SQLITE_DONE) return kStoreError;
  // The new row's id is the one Remove and NextFor take.
  m->id = sqlite3_last_insert_rowid(db);
  return kStoreOk;
}

int MessageStore::NextFor(const std::string& toNumber, int64_t afterId, StoredMessage* out) {
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  SqliteStatement select(db, (std::string("SELECT ") + kColumns +
                              " FROM stored_messages WHERE to_number = ?1 AND id > ?2 ORDER BY id LIMIT 1")
                                 .c_str());
  // Passing the id of the message just read gives the next one in id order. An exhausted list
  // returns kStoreNotFound, not an error.
  select.Text(1, toNumber).Int(2, afterId);
  const int rc = select.Step();
  if (rc == SQLITE_DONE) return kStoreNotFound;
  if (rc != SQLITE_ROW) return kStoreError;
  *out = ReadMessage(select);
  return kStoreOk;
}

int MessageStore::Remove(int64_t id) {
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  // Only the subscriber box is deleted from.
  SqliteStatement remove(db, "DELETE FROM stored_messages WHERE id = ?1");
  remove.Int(1, id);
  if (remove.Step() != SQLITE_DONE) return kStoreError;
  // A delete matching no row still ends in SQLITE_DONE, so sqlite3_changes tells a missing id
  // apart.
  return sqlite3_changes(db) > 0 ? kStoreOk : kStoreNotFound;
}

int MessageStore::List(MessageBox box, std::vector<StoredMessage>* out) {
  // out is cleared first, so after an error it holds only the rows read before it.
  out->clear();
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  SqliteStatement select(db, (std::string("SELECT ") + kColumns + " FROM " + Table(box) + " ORDER BY id").c_str());
  for (;;) {
    const int rc = select.Step();
    if (rc == SQLITE_DONE) return static_cast<int>(out->size());
    if (rc != SQLITE_ROW) return kStoreError;
    out->push_back(ReadMessage(select));
  }
}
