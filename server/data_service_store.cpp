/*
 * Keeps voice messages and per-subscriber files in two SQLite tables inside the subscriber store's
 * database. Each public method gets the handle through Database(), which runs the schema again
 * whenever the store has been opened since it last ran. Voice messages are rows tagged with the
 * owner's number and ordered by their integer id. A file is a single row per number and kind,
 * overwritten by each put. Sizes, texts and counts are checked before a row is written.
 */
#include "server/data_service_store.h"

#include <sqlite3.h>

#include "server/sqlite_statement.h"

namespace {

// What the wire carries: IE_CALLING 30, IE_NAME 20.
constexpr size_t kMaxCallingNumber = 30;
constexpr size_t kMaxCallingName = 20;

// Every statement is IF NOT EXISTS, so running the schema against an existing database changes
// nothing. The (number, id) index serves both the per-number count and the ordered listing. The
// (number, kind) key is what lets INSERT OR REPLACE overwrite a file.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS voice_messages ("
    " id INTEGER PRIMARY KEY,"
    " number TEXT NOT NULL,"
    " time INTEGER NOT NULL,"
    " calling_number TEXT NOT NULL DEFAULT '',"
    " calling_name TEXT NOT NULL DEFAULT '',"
    " wav BLOB NOT NULL);"
    "CREATE INDEX IF NOT EXISTS voice_messages_number ON voice_messages (number, id);"
    "CREATE TABLE IF NOT EXISTS subscriber_files ("
    " number TEXT NOT NULL,"
    " kind INTEGER NOT NULL,"
    " mode INTEGER NOT NULL DEFAULT 0,"
    " bytes BLOB NOT NULL,"
    " PRIMARY KEY (number, kind));";

bool SubscriberExists(SubscriberStore& store, const std::string& number) {
  Subscriber sub;
  return store.FindByNumber(number, &sub) == kStoreOk;
}

// A NULL column or zero length gives an empty vector. The bytes are copied out before the
// statement steps again.
std::vector<uint8_t> BlobOf(const SqliteStatement& row, int column) {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(row.get(), column));
  const int n = sqlite3_column_bytes(row.get(), column);
  return data != nullptr && n > 0 ? std::vector<uint8_t>(data, data + n) : std::vector<uint8_t>();
}

}  // namespace

sqlite3* DataServiceStore::Database() {
  sqlite3* db = database_.database();
  if (db == nullptr) return nullptr;
  // The schema runs whenever openCount differs from the value recorded. preparedFor_ is updated
  // only after success, so a failed run is retried on the next call.
  if (preparedFor_ != database_.openCount()) {
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
    preparedFor_ = database_.openCount();
  }
  return db;
}

int DataServiceStore::AddVoiceMessage(const std::string& number, const StoredVoiceMessage& m) {
  // These checks come before the database is touched, so invalid input gives kStoreInvalid even
  // for an unknown number.
  if (m.wav.empty() || m.wav.size() > limits_.maxFileBytes || m.time == 0 ||
      m.callingNumber.size() > kMaxCallingNumber || m.callingName.size() > kMaxCallingName) {
    return kStoreInvalid;
  }
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  if (!SubscriberExists(database_, number)) return kStoreNotFound;
  SqliteStatement count(db, "SELECT COUNT(*) FROM voice_messages WHERE number = ?1");
  if (count.Text(1, number).Step() != SQLITE_ROW) return kStoreError;
  // With a limit of 3 and 3 rows already stored, the count 3 meets the limit and returns
  // kStoreFull.
  if (count.ColumnInt(0) >= limits_.maxVoiceMessages) return kStoreFull;
  SqliteStatement insert(db,
                         "INSERT INTO voice_messages (number, time, calling_number, calling_name, wav)"
                         " VALUES (?1, ?2, ?3, ?4, ?5)");
  insert.Text(1, number).Int(2, m.time).Text(3, m.callingNumber).Text(4, m.callingName);
  insert.Blob(5, m.wav.data(), static_cast<int>(m.wav.size()));
  return insert.Step() == SQLITE_DONE ? kStoreOk : kStoreError;
}

int DataServiceStore::VoiceMessages(const std::string& number, std::vector<StoredVoiceMessage>* out) {
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  out->clear();
  SqliteStatement select(db,
                         "SELECT id, time, calling_number, calling_name, wav FROM voice_messages"
                         " WHERE number = ?1 ORDER BY id");
  select.Text(1, number);
  int step;
  while ((step = select.Step()) == SQLITE_ROW) {
    StoredVoiceMessage m;
    m.id = select.ColumnInt(0);
    m.time = static_cast<uint32_t>(select.ColumnInt(1));
    m.callingNumber = select.ColumnText(2);
    m.callingName = select.ColumnText(3);
    m.wav = BlobOf(select, 4);
    out->push_back(std::move(m));
  }
  // On success, the count of messages read is returned. On failure, out keeps whatever rows were
  // read before the error.
  return step == SQLITE_DONE ? static_cast<int>(out->size()) : kStoreError;
}

int DataServiceStore::DeleteVoiceMessage(const std::string& number, int64_t id) {
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  // Because the number is part of the condition, an id belonging to another subscriber deletes
  // nothing, yet the call still returns kStoreOk.
  SqliteStatement remove(db, "DELETE FROM voice_messages WHERE number = ?1 AND id = ?2");
  return remove.Text(1, number).Int(2, id).Step() == SQLITE_DONE ? kStoreOk : kStoreError;
}

int DataServiceStore::PutFile(const std::string& number, SubscriberFile kind, const std::vector<uint8_t>& bytes,
                              uint8_t mode) {
  if (bytes.size() > limits_.maxFileBytes) return kStoreInvalid;
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  SqliteStatement put(db, "INSERT OR REPLACE INTO subscriber_files (number, kind, mode, bytes) VALUES (?1, ?2, ?3, ?4)");
  put.Text(1, number).Int(2, static_cast<int>(kind)).Int(3, mode);
  // An empty blob binds as NULL; store it as zero bytes instead.
  static const uint8_t kNothing = 0;
  put.Blob(4, bytes.empty() ? &kNothing : bytes.data(), static_cast<int>(bytes.size()));
  return put.Step() == SQLITE_DONE ? kStoreOk : kStoreError;
}

int DataServiceStore::GetFile(const std::string& number, SubscriberFile kind, std::vector<uint8_t>* bytes) {
  sqlite3* db = Database();
  if (db == nullptr) return kStoreError;
  SqliteStatement get(db, "SELECT bytes FROM subscriber_files WHERE number = ?1 AND kind = ?2");
  get.Text(1, number).Int(2, static_cast<int>(kind));
  const int step = get.Step();
  // No row means no upload was stored. A stored empty file returns kStoreOk with an empty vector.
  if (step == SQLITE_DONE) return kStoreNotFound;
  if (step != SQLITE_ROW) return kStoreError;
  *bytes = BlobOf(get, 0);
  return kStoreOk;
}
