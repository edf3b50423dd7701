/*
 * Stores launch configurations as rows of `cli_profiles` and exposes them as four database
 * commands. A command handler reads its arguments through the JSON readers at the end, then hands
 * the matching `launch_configs` function to `with_db`, which supplies the connection. Each of
 * those functions prepares one statement, binds its values and runs it, and `TRY` passes the first
 * error straight back to the caller. The `project_id` column used here exists only from schema
 * version 2 on, so the migrations must have run first.
 */
#include "db/launch_configs.hpp"

#include <variant>

#include "db/support.hpp"

namespace talvu::db {

// `project_id` is written for a global configuration too, through `nullable`, so the key is
// present in every reply.
void to_json(Json& j, const LaunchConfig& c) {
  j = Json::object();
  j["id"] = c.id;
  j["cli_name"] = c.cli_name;
  j["profile_name"] = c.profile_name;
  j["config"] = c.config;
  j["is_default"] = c.is_default;
  j["project_id"] = nullable(c.project_id);
  j["created_at"] = c.created_at;
  j["updated_at"] = c.updated_at;
}

namespace launch_configs {

// Without a project the parameter is NULL, and `project_id = NULL` is never true in SQL, so only
// the `IS NULL` half matches and just the global rows come back.
TalvuResult<std::vector<LaunchConfig>> list(sqlite3* conn, const std::optional<std::string>& project_id) {
  auto stmt = TRY(Statement::prepare(
      conn,
      "SELECT id, cli_name, profile_name, config, is_default, project_id, created_at, updated_at FROM cli_profiles "
      "WHERE project_id IS NULL OR project_id = ?1 ORDER BY is_default DESC, profile_name ASC"));
  TRY(stmt.bind(1, project_id));
  std::vector<LaunchConfig> out;
  while (TRY(stmt.step())) {
    LaunchConfig c;
    // Columns are numbered from 0 in the order of the SELECT list, while bound parameters count
    // from 1. A column added in the middle shifts the numbers after it.
    c.id = TRY(stmt.text(0));
    c.cli_name = TRY(stmt.text(1));
    c.profile_name = TRY(stmt.text(2));
    c.config = TRY(stmt.text(3));
    c.is_default = TRY(stmt.boolean(4));
    c.project_id = TRY(stmt.optional_text(5));
    c.created_at = TRY(stmt.int64(6));
    c.updated_at = TRY(stmt.int64(7));
    out.push_back(std::move(c));
  }
  return out;
}

// Returns the record built here rather than reading the row back, so each stored column has to be
// set on `c` before it is bound. The unique index rejects a second row with the same tool, name
// and project, and that error is returned. The same name may exist once globally and once per
// project.
TalvuResult<LaunchConfig> create(sqlite3* conn, const NewLaunchConfig& n) {
  LaunchConfig c;
  c.id = new_uuid();
  c.cli_name = n.cli_name;
  c.profile_name = n.profile_name;
  c.config = n.config;
  c.is_default = n.is_default.value_or(false);
  c.project_id = n.project_id;
  // One clock reading fills both fields, so a new row has equal times.
  c.created_at = c.updated_at = now_seconds();
  auto stmt = TRY(Statement::prepare(conn,
                                     "INSERT INTO cli_profiles (id, cli_name, profile_name, config, is_default, "
                                     "project_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  TRY(stmt.bind(1, c.id));
  TRY(stmt.bind(2, c.cli_name));
  TRY(stmt.bind(3, c.profile_name));
  TRY(stmt.bind(4, c.config));
  // Stored as 1 or 0; `list` relies on this, since its descending sort puts 1 first.
  TRY(stmt.bind(5, std::int64_t{c.is_default ? 1 : 0}));
  TRY(stmt.bind(6, c.project_id));
  TRY(stmt.bind(7, c.created_at));
  TRY(stmt.bind(8, c.updated_at));
  TRY(stmt.run());
  return c;
}

// Builds the UPDATE text while collecting its values, so that placeholder numbers and `params`
// stay in step. With `config` and `is_default` given, the text becomes `updated_at = ?1, config =
// ?2, is_default = ?3 WHERE id = ?4`. An empty patch still gives a valid statement: the time is ?1
// and the id ?2.
TalvuResult<Unit> update(sqlite3* conn, const std::string& id, const UpdateLaunchConfig& patch) {
  // Only the given fields are assigned; the time stamp always is.
  using Param = std::variant<std::int64_t, std::string>;
  std::string assignments = "updated_at = ?1";
  std::vector<Param> params{now_seconds()};
  auto assign = [&](const char* column, Param value) {
    // The value is pushed first, so the new size is already its 1-based placeholder number. Only
    // column names written in this function enter the SQL text; values are bound.
    params.push_back(std::move(value));
    assignments += std::string(", ") + column + " = ?" + std::to_string(params.size());
  };
  if (patch.profile_name) assign("profile_name", *patch.profile_name);
  if (patch.config) assign("config", *patch.config);
  if (patch.is_default) assign("is_default", std::int64_t{*patch.is_default ? 1 : 0});
  // The id goes last, because its placeholder is numbered by the final size of `params`.
  params.push_back(id);
  const std::string sql =
      "UPDATE cli_profiles SET " + assignments + " WHERE id = ?" + std::to_string(params.size());
  auto stmt = TRY(Statement::prepare(conn, sql));
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    if (const auto* n = std::get_if<std::int64_t>(&params[i])) TRY(stmt.bind(index, *n));
    else TRY(stmt.bind(index, std::get<std::string>(params[i])));
  }
  return stmt.run();
}

TalvuResult<Unit> remove(sqlite3* conn, const std::string& id) {
  auto stmt = TRY(Statement::prepare(conn, "DELETE FROM cli_profiles WHERE id = ?1"));
  TRY(stmt.bind(1, id));
  return stmt.run();
}

}  // namespace launch_configs

namespace {

Reply list_launch_configs_command(const Invocation& inv, CommandContext& ctx) {
  auto project_id = TRY(Args(inv).optional<std::string>("projectId"));
  return with_db(ctx, [&](sqlite3* conn) { return launch_configs::list(conn, project_id); });
}

// Arguments are read before `with_db` is called, so a malformed `config` is answered without using
// the connection.
Reply create_launch_config_command(const Invocation& inv, CommandContext& ctx) {
  auto config = TRY(Args(inv).required<NewLaunchConfig>("config"));
  return with_db(ctx, [&](sqlite3* conn) { return launch_configs::create(conn, config); });
}

Reply update_launch_config_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto id = TRY(a.required<std::string>("id"));
  auto patch = TRY(a.required<UpdateLaunchConfig>("patch"));
  return with_db(ctx, [&](sqlite3* conn) { return launch_configs::update(conn, id, patch); });
}

Reply delete_launch_config_command(const Invocation& inv, CommandContext& ctx) {
  auto id = TRY(Args(inv).required<std::string>("id"));
  return with_db(ctx, [&](sqlite3* conn) { return launch_configs::remove(conn, id); });
}

}  // namespace

void register_launch_config_commands(CommandTable& table) {
  table.add("db_list_launch_configs", Execution::Sync, list_launch_configs_command);
  table.add("db_create_launch_config", Execution::Sync, create_launch_config_command);
  table.add("db_update_launch_config", Execution::Sync, update_launch_config_command);
  table.add("db_delete_launch_config", Execution::Sync, delete_launch_config_command);
}

}  // namespace talvu::db

namespace talvu {

// The numbers given to `field` are positions in the name list passed to `open`, so both change
// together, as does the count 5. An absent `is_default` stays empty here and becomes false in
// `create`.
Result<db::NewLaunchConfig> JsonReader<db::NewLaunchConfig>::read(const json& j) {
  auto r =
      TRY(RecordReader::open(j, "NewLaunchConfig", {"cli_name", "profile_name", "config", "is_default", "project_id"}));
  db::NewLaunchConfig c;
  c.cli_name = TRY(r.field<std::string>(0));
  c.profile_name = TRY(r.field<std::string>(1));
  c.config = TRY(r.field<std::string>(2));
  c.is_default = TRY(r.field<std::optional<bool>>(3));
  c.project_id = TRY(r.field<std::optional<std::string>>(4));
  TRY(db::check_record_length(j, "NewLaunchConfig", 5));
  return c;
}

// `cli_name` and `project_id` are not among the names, so a patch cannot move a configuration to
// another tool or project.
Result<db::UpdateLaunchConfig> JsonReader<db::UpdateLaunchConfig>::read(const json& j) {
  auto r = TRY(RecordReader::open(j, "UpdateLaunchConfig", {"profile_name", "config", "is_default"}));
  db::UpdateLaunchConfig p;
  p.profile_name = TRY(r.field<std::optional<std::string>>(0));
  p.config = TRY(r.field<std::optional<std::string>>(1));
  p.is_default = TRY(r.field<std::optional<bool>>(2));
  TRY(db::check_record_length(j, "UpdateLaunchConfig", 3));
  return p;
}

}  // namespace talvu
