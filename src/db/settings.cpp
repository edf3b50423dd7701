#include "db/settings.hpp"

#include <vector>

#include "db/secret_store.hpp"
#include "db/support.hpp"
#include "platform/log/log.hpp"

namespace talvu::db {

namespace settings {

namespace {

struct TableRow {
  std::string key;
  std::string value;
};

TalvuResult<Unit> delete_row(sqlite3* conn, const std::string& key) {
  auto stmt = TRY(Statement::prepare(conn, "DELETE FROM settings WHERE key = ?1"));
  TRY(stmt.bind(1, key));
  return stmt.run();
}

// Moves one secret-store row found in the table (written by an earlier version)
// into the secret store: the item is stored first and the row deleted only after
// that succeeded, so a failure leaves the value where it was, never nowhere.
TalvuResult<Unit> move_row(sqlite3* conn, const TableRow& row) {
  auto stored = secret_store::store(row.key, row.value);
  if (!stored.ok()) {
    // The row stays until the store can be reached; neither key nor value is logged.
    log::warn("talvu::db", "A sign-in setting stays in the settings table: " + stored.error().to_string());
    return Unit{};
  }
  return delete_row(conn, row.key);
}

}  // namespace

bool is_secret_key(std::string_view key) { return key.starts_with("supabase_"); }

TalvuResult<std::optional<std::string>> get(sqlite3* conn, const std::string& key) {
  auto stmt = TRY(Statement::prepare(conn, "SELECT value FROM settings WHERE key = ?1"));
  TRY(stmt.bind(1, key));
  std::optional<std::string> row;
  if (TRY(stmt.step())) row = TRY(stmt.text(0));
  if (!is_secret_key(key)) return row;
  // Only the row of the key asked for is moved: the store may be slow to answer
  // (a locked keyring), and other keys are no business of this call.
  if (row) {
    TRY(move_row(conn, {key, *row}));
    return row;  // the newest value this key had
  }
  return secret_store::lookup(key);
}

TalvuResult<Unit> set(sqlite3* conn, const std::string& key, const std::string& value) {
  if (is_secret_key(key)) {
    // When the store cannot take the value the command fails: falling back to the
    // table would leave a credential in the clear.
    TRY(secret_store::store(key, value));
    return delete_row(conn, key);
  }
  auto stmt = TRY(Statement::prepare(conn,
                                     "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
                                     "ON CONFLICT(key) DO UPDATE SET value = ?2, updated_at = ?3"));
  TRY(stmt.bind(1, key));
  TRY(stmt.bind(2, value));
  TRY(stmt.bind(3, now_seconds()));
  return stmt.run();
}

TalvuResult<std::map<std::string, std::string>> get_all(sqlite3* conn) {
  std::vector<TableRow> rows;
  {
    auto stmt = TRY(Statement::prepare(conn, "SELECT key, value FROM settings"));
    while (TRY(stmt.step())) rows.push_back({TRY(stmt.text(0)), TRY(stmt.text(1))});
  }
  std::map<std::string, std::string> out;
  for (auto& row : rows) {
    // Listing the table handles every row of it, secret ones included.
    if (is_secret_key(row.key)) {
      TRY(move_row(conn, row));
      continue;
    }
    out.emplace(std::move(row.key), std::move(row.value));
  }
  return out;
}

}  // namespace settings

namespace {

Reply get_setting_command(const Invocation& inv, CommandContext& ctx) {
  auto key = TRY(Args(inv).required<std::string>("key"));
  return with_db(ctx, [&](sqlite3* conn) -> TalvuResult<Json> {
    auto value = TRY(settings::get(conn, key));
    return nullable(value);
  });
}

Reply set_setting_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto key = TRY(a.required<std::string>("key"));
  auto value = TRY(a.required<std::string>("value"));
  return with_db(ctx, [&](sqlite3* conn) { return settings::set(conn, key, value); });
}

Reply get_all_settings_command(const Invocation&, CommandContext& ctx) {
  return with_db(ctx, [](sqlite3* conn) -> TalvuResult<Json> {
    auto all = TRY(settings::get_all(conn));
    json out = json::object();
    for (auto& [k, v] : all) out[k] = v;
    return to_wire(out);
  });
}

}  // namespace

void register_setting_commands(CommandTable& table) {
  table.add("db_get_setting", Execution::Sync, get_setting_command);
  table.add("db_set_setting", Execution::Sync, set_setting_command);
  table.add("db_get_all_settings", Execution::Sync, get_all_settings_command);
}

}  // namespace talvu::db
