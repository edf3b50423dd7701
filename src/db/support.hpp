#pragma once

// What every record kind shares: the clock and identifier rules, reading record
// arguments, and running a command on the locked connection.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "core/json_reader.hpp"
#include "core/state.hpp"
#include "db/statement.hpp"
#include "db/store.hpp"

namespace talvu::db {

// Whole seconds since the Unix epoch, fractions dropped.
std::int64_t now_seconds();

// A fresh random version-4 UUID as 36 lower-case hexadecimal characters with hyphens.
std::string new_uuid();

// A record argument given as an array must hold every field, optional ones included;
// called after the fields were read so a field's own error is reported first.
Result<Unit> check_record_length(const json& j, std::string_view name, std::size_t fields);

// An optional record field as the page sees it: the value, or null.
template <class T>
Json nullable(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Runs `body(sqlite3*)` with the DbState lock held for its whole run and turns its
// TalvuResult into the reply.
template <class F>
Reply with_db(CommandContext& ctx, F&& body) {
  auto guard = ctx.state.get<DbState>().lock();
  if (!guard.ok()) return err(TalvuError(guard.error()).to_string());
  return to_reply(body((*guard)->get()));
}

}  // namespace talvu::db
