#pragma once
// A prepared SQLite statement that finalizes itself. Values go in only
// through bound parameters. Binding failures are sticky, so a statement with
// a failed bind never runs.

#include <sqlite3.h>

#include <cstdint>
#include <string>

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const char* sql) {
    if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) bound_ = false;
  }
  ~SqliteStatement() { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& Text(int index, const std::string& value) {
    return Check(bound_ && sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                             SQLITE_TRANSIENT) == SQLITE_OK);
  }
  SqliteStatement& Blob(int index, const uint8_t* data, int length) {
    return Check(bound_ && sqlite3_bind_blob(stmt_, index, data, length, SQLITE_TRANSIENT) == SQLITE_OK);
  }
  SqliteStatement& Int(int index, int64_t value) {
    return Check(bound_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return bound_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  sqlite3_stmt* get() const { return stmt_; }

  std::string ColumnText(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    const int length = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)) : std::string();
  }
  int64_t ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  SqliteStatement& Check(bool ok) {
    bound_ = bound_ && ok;
    return *this;
  }
  sqlite3_stmt* stmt_ = nullptr;
  bool bound_ = true;
};
