#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace talvu::db {

// The library's message for the last failure on `conn`, as a database error.
TalvuError last_error(sqlite3* conn);

// One prepared SQLite statement, finalised when the owner goes away. Parameters bind
// by position (1-based, as ?1, ?2, ... in the SQL); columns read by position (0-based)
// with the type checks a record field needs: NULL where the field is not optional, a
// value of another storage class, or an integer outside a 32-bit field fails the read.
class Statement {
 public:
  static TalvuResult<Statement> prepare(sqlite3* conn, std::string_view sql);

  Statement(Statement&& other) noexcept : conn_(other.conn_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  TalvuResult<Unit> bind(int index, std::string_view text);
  TalvuResult<Unit> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  TalvuResult<Unit> bind(int index, std::int64_t value);
  TalvuResult<Unit> bind(int index, std::int32_t value) { return bind(index, static_cast<std::int64_t>(value)); }
  TalvuResult<Unit> bind(int index, std::uint32_t value) { return bind(index, static_cast<std::int64_t>(value)); }
  TalvuResult<Unit> bind_null(int index);
  template <class T>
  TalvuResult<Unit> bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // Advances to the next row: true when a row is ready to read, false when done.
  TalvuResult<bool> step();
  // Runs the statement to its end, ignoring any rows.
  TalvuResult<Unit> run();
  // Steps to the one row a caller requires; no row is "Query returned no rows".
  TalvuResult<Unit> require_row();

  TalvuResult<std::string> text(int column) const;
  TalvuResult<std::optional<std::string>> optional_text(int column) const;
  TalvuResult<std::int64_t> int64(int column) const;
  TalvuResult<std::optional<std::int64_t>> optional_int64(int column) const;
  TalvuResult<std::int32_t> int32(int column) const;
  TalvuResult<std::optional<std::int32_t>> optional_int32(int column) const;
  TalvuResult<std::uint32_t> uint32(int column) const;
  // An integer column that reads true for any value other than 0.
  TalvuResult<bool> boolean(int column) const;

  // Rows changed by the last INSERT, UPDATE or DELETE on the connection.
  std::int64_t changes() const { return sqlite3_changes64(conn_); }

 private:
  Statement(sqlite3* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
  TalvuResult<Unit> check_bind(int rc) const;
  TalvuError invalid_type(int column) const;
  TalvuResult<std::int64_t> integer(int column) const;

  sqlite3* conn_;
  sqlite3_stmt* stmt_;
};

// Runs a script of statements with no parameters; the error is the library's message.
Result<Unit> exec_script(sqlite3* conn, const std::string& sql);

}  // namespace talvu::db
