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

// Moves every secret-store row still in the table (written by earlier versions) into
// the secret store: the item is stored first and the row deleted only after that
// succeeded, so a failure leaves the value where it was, never nowhere. Answers the
// rows found, moved or not.
TalvuResult<std::vector<TableRow>> move_secret_rows(sqlite3* conn) {
  std::vector<TableRow> rows;
  {
    auto stmt = TRY(Statement::prepare(conn, "SELECT key, value FROM settings WHERE substr(key, 1, 9) = 'supabase_'"));
    while (TRY(stmt.step())) rows.push_back({TRY(stmt.text(0)), TRY(stmt.text(1))});
  }
  for (const auto& row : rows) {
    if (!is_secret_key(row.key)) continue;
    auto stored = secret_store::store(row.key, row.value);
    if (!stored.ok()) {
      // The row stays until the store can be reached; neither key nor value is logged.
      log::warn("talvu::db", "A sign-in setting stays in the settings table: " + stored.error().to_string());
      continue;
    }
    TRY(delete_row(conn, row.key));
  }
  return rows;
}

}  // namespace

bool is_secret_key(std::string_view key) { return key.starts_with("supabase_"); }

TalvuResult<std::optional<std::string>> get(sqlite3* conn, const std::string& key) {
  auto legacy = TRY(move_secret_rows(conn));
  if (is_secret_key(key)) {
    // A row found in the table is the newest value this key had.
    for (const auto& row : legacy)
      if (row.key == key) return std::optional<std::string>(row.value);
    return secret_store::lookup(key);
  }
  auto stmt = TRY(Statement::prepare(conn, "SELECT value FROM settings WHERE key = ?1"));
  TRY(stmt.bind(1, key));
  if (!TRY(stmt.step())) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(stmt.text(0)));
}

TalvuResult<Unit> set(sqlite3* conn, const std::string& key, const std::string& value) {
  TRY(move_secret_rows(conn));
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
  TRY(move_secret_rows(conn));
  auto stmt = TRY(Statement::prepare(conn, "SELECT key, value FROM settings"));
  std::map<std::string, std::string> out;
  while (TRY(stmt.step())) {
    auto key = TRY(stmt.text(0));
    auto value = TRY(stmt.text(1));
    if (is_secret_key(key)) continue;  // a row the store could not take yet
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

}  // namespace settings

void register_setting_commands(CommandTable& table) {
  table.add("db_get_setting", Execution::Sync, [](const Invocation& inv, CommandContext& ctx) -> Reply {
    auto key = TRY(Args(inv).required<std::string>("key"));
    return with_db(ctx, [&](sqlite3* conn) -> TalvuResult<Json> {
      auto value = TRY(settings::get(conn, key));
      return nullable(value);
    });
  });
  table.add("db_set_setting", Execution::Sync, [](const Invocation& inv, CommandContext& ctx) -> Reply {
    Args a(inv);
    auto key = TRY(a.required<std::string>("key"));
    auto value = TRY(a.required<std::string>("value"));
    return with_db(ctx, [&](sqlite3* conn) { return settings::set(conn, key, value); });
  });
  table.add("db_get_all_settings", Execution::Sync, [](const Invocation&, CommandContext& ctx) -> Reply {
    return with_db(ctx, [](sqlite3* conn) -> TalvuResult<Json> {
      auto all = TRY(settings::get_all(conn));
      json out = json::object();
      for (auto& [k, v] : all) out[k] = v;
      return to_wire(out);
    });
  });
}

}  // namespace talvu::db
