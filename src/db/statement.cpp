/*
 * Wraps SQLite's prepared statements so that each failure becomes an error value and each
 * statement has one owner. The expected order is prepare, bind, step, then column reads while a
 * row is current. Column reads check the stored type before taking the value, so SQLite's silent
 * conversions never apply. Scripts go past all this through `exec_script`, which reports plain
 * text.
 */
#include "db/statement.hpp"

#include <limits>

namespace talvu::db {

namespace {

// The default branch is the one that names SQLITE_NULL.
const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

// SQLite keeps only the latest message per connection, so this has to be called before another
// call on `conn` replaces it.
TalvuError last_error(sqlite3* conn) { return TalvuError::database(sqlite3_errmsg(conn)); }

TalvuResult<Statement> Statement::prepare(sqlite3* conn, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    // After a failed prepare the pointer is null and finalising null does nothing, so the message
    // read next is still the one from prepare.
    sqlite3_finalize(stmt);
    return Err{last_error(conn)};
  }
  // SQL that is empty or holds only a comment compiles without error but yields no statement;
  // refusing it here keeps a null out of every later call.
  if (!stmt) return Err{TalvuError::database("Statement is empty")};
  return Statement(conn, stmt);
}

// The statement held so far is finalised before the new one is taken over. The self-check keeps an
// object from finalising the statement it is about to keep, and clearing `other` prevents a second
// finalise in its destructor.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    conn_ = other.conn_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

TalvuResult<Unit> Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) return Err{last_error(conn_)};
  return Unit{};
}

TalvuResult<Unit> Statement::bind(int index, std::string_view text) {
  // The length is passed explicitly so texts holding NUL bytes are kept whole.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return Err{TalvuError::database("string or blob too big")};
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so callers may bind temporaries
  // that are gone by the time the statement steps.
  return check_bind(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

// The 32-bit overloads widen into this one; every `uint32_t` fits a signed 64-bit value, so none
// turns negative.
TalvuResult<Unit> Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

TalvuResult<Unit> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

TalvuResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Err{last_error(conn_)};
}

// The empty loop discards rows; stepping until done matters for statements that return some, as
// one step would stop at the first.
TalvuResult<Unit> Statement::run() {
  while (TRY(step())) {
  }
  return Unit{};
}

// The statement is left standing on the row found, ready for column reads. Further rows are not
// looked for.
TalvuResult<Unit> Statement::require_row() {
  if (!TRY(step())) return Err{TalvuError::database("Query returned no rows")};
  return Unit{};
}

// A NULL in column 2 called label gives "Invalid column type Null at index: 2, name: label".
TalvuError Statement::invalid_type(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return TalvuError::database(std::string("Invalid column type ") + storage_class_name(sqlite3_column_type(stmt_, column)) +
                              " at index: " + std::to_string(column) + ", name: " + (name ? name : ""));
}

TalvuResult<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return Err{invalid_type(column)};
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The byte count is asked for after the text, so it measures the UTF-8 form just returned, and
  // NUL bytes inside the text do not cut it short.
  int n = sqlite3_column_bytes(stmt_, column);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

// Only NULL becomes an empty optional; a number or blob still fails in `text`.
TalvuResult<std::optional<std::string>> Statement::optional_text(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>{};
  return std::optional<std::string>{TRY(text(column))};
}

TalvuResult<std::int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return Err{invalid_type(column)};
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

TalvuResult<std::int64_t> Statement::int64(int column) const { return integer(column); }

TalvuResult<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{TRY(integer(column))};
}

// The range is checked before narrowing: 2147483647 passes, while 2147483648 is an error instead
// of wrapping to a negative number.
TalvuResult<std::int32_t> Statement::int32(int column) const {
  auto v = TRY(integer(column));
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return Err{TalvuError::database("Integer " + std::to_string(v) + " out of range at index " + std::to_string(column))};
  return static_cast<std::int32_t>(v);
}

TalvuResult<std::optional<std::int32_t>> Statement::optional_int32(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::int32_t>{};
  return std::optional<std::int32_t>{TRY(int32(column))};
}

// Accepts 0 to 4294967295; a stored -1 is refused instead of becoming the largest value.
TalvuResult<std::uint32_t> Statement::uint32(int column) const {
  auto v = TRY(integer(column));
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
    return Err{TalvuError::database("Integer " + std::to_string(v) + " out of range at index " + std::to_string(column))};
  return static_cast<std::uint32_t>(v);
}

TalvuResult<bool> Statement::boolean(int column) const { return TRY(int32(column)) != 0; }

// Execution stops at the first failing statement. Those before it stay in effect unless the caller
// opened a transaction, as `apply_migration` does.
Result<Unit> exec_script(sqlite3* conn, const std::string& sql) {
  char* errmsg = nullptr;
  if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &errmsg) != SQLITE_OK) {
    // The message is copied before its buffer is freed. The buffer can be null, in which case the
    // connection's own message is used, and freeing null does nothing.
    std::string msg = errmsg ? errmsg : sqlite3_errmsg(conn);
    sqlite3_free(errmsg);
    return err(msg);
  }
  return Unit{};
}

}  // namespace talvu::db
