/*
 * Remembers terminal tabs as rows of `terminal_sessions` and offers them as four commands. A
 * command handler reads its arguments first, then runs one function of `sessions` on the
 * connection that `with_db` hands it. Closing a session only marks its row inactive and stamps the
 * time, so the record survives and a later save under the same id opens it again. Records come in
 * through the `JsonReader` at the end and go out through `to_json`.
 */
#include "db/sessions.hpp"

#include "db/support.hpp"

namespace talvu::db {

// Every key is written unconditionally, so a session without a command, directory or closing time
// still has those keys in its object.
void to_json(Json& j, const TerminalSession& s) {
  j = Json::object();
  j["id"] = s.id;
  j["project_id"] = s.project_id;
  j["label"] = s.label;
  j["command"] = nullable(s.command);
  j["cwd"] = nullable(s.cwd);
  j["sort_order"] = s.sort_order;
  j["created_at"] = s.created_at;
  j["closed_at"] = nullable(s.closed_at);
  j["is_active"] = s.is_active;
}

namespace sessions {

// The id decides between insert and update: saving the same id twice leaves one row holding the
// second call's values, its project included. The creation time comes from the clock here, as
// `NewSession` carries none.
TalvuResult<Unit> save(sqlite3* conn, const NewSession& s) {
  // An upsert rather than a replace: replacing would delete the row first, and the
  // delete would cut every history entry's link to this session (ON DELETE SET NULL).
  // Saving again still starts the record afresh: new time, open again.
  auto stmt = TRY(Statement::prepare(
      conn,
      "INSERT INTO terminal_sessions (id, project_id, label, command, cwd, sort_order, created_at, is_active) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1) "
      "ON CONFLICT(id) DO UPDATE SET project_id = excluded.project_id, label = excluded.label, "
      "command = excluded.command, cwd = excluded.cwd, sort_order = excluded.sort_order, "
      "created_at = excluded.created_at, closed_at = NULL, is_active = 1"));
  TRY(stmt.bind(1, s.id));
  TRY(stmt.bind(2, s.project_id));
  TRY(stmt.bind(3, s.label));
  TRY(stmt.bind(4, s.command));
  TRY(stmt.bind(5, s.cwd));
  TRY(stmt.bind(6, s.sort_order));
  TRY(stmt.bind(7, now_seconds()));
  return stmt.run();
}

// An id that matches no row changes nothing and still succeeds. There is no test of `is_active`,
// so closing a session a second time moves its `closed_at` to the later time.
TalvuResult<Unit> close(sqlite3* conn, const std::string& id) {
  auto stmt = TRY(Statement::prepare(conn, "UPDATE terminal_sessions SET is_active = 0, closed_at = ?1 WHERE id = ?2"));
  TRY(stmt.bind(1, now_seconds()));
  TRY(stmt.bind(2, id));
  return stmt.run();
}

// The column numbers below follow the order of the SELECT list, so a column added in the middle
// shifts the reads after it. Sessions with equal `sort_order` come in no fixed order; a project
// without open sessions gives an empty list.
TalvuResult<std::vector<TerminalSession>> list_active(sqlite3* conn, const std::string& project_id) {
  auto stmt = TRY(Statement::prepare(
      conn,
      "SELECT id, project_id, label, command, cwd, sort_order, created_at, closed_at, is_active "
      "FROM terminal_sessions WHERE project_id = ?1 AND is_active = 1 ORDER BY sort_order"));
  TRY(stmt.bind(1, project_id));
  std::vector<TerminalSession> out;
  // A failing step or column read leaves the function at once, so a caller gets the whole list or
  // an error, not the rows read so far.
  while (TRY(stmt.step())) {
    TerminalSession s;
    s.id = TRY(stmt.text(0));
    s.project_id = TRY(stmt.text(1));
    s.label = TRY(stmt.text(2));
    s.command = TRY(stmt.optional_text(3));
    s.cwd = TRY(stmt.optional_text(4));
    s.sort_order = TRY(stmt.int32(5));
    s.created_at = TRY(stmt.int64(6));
    s.closed_at = TRY(stmt.optional_int64(7));
    s.is_active = TRY(stmt.int32(8)) == 1;
    out.push_back(std::move(s));
  }
  return out;
}

// The `is_active = 1` condition protects earlier closing times: a session closed at 100 keeps 100
// when the whole project is closed at 200.
TalvuResult<Unit> close_all(sqlite3* conn, const std::string& project_id) {
  auto stmt = TRY(Statement::prepare(
      conn, "UPDATE terminal_sessions SET is_active = 0, closed_at = ?1 WHERE project_id = ?2 AND is_active = 1"));
  TRY(stmt.bind(1, now_seconds()));
  TRY(stmt.bind(2, project_id));
  return stmt.run();
}

}  // namespace sessions

namespace {

// The argument is parsed before `with_db` is called, so a malformed session is refused without
// reaching the database.
Reply save_session_command(const Invocation& inv, CommandContext& ctx) {
  auto session = TRY(Args(inv).required<NewSession>("session"));
  return with_db(ctx, [&](sqlite3* conn) { return sessions::save(conn, session); });
}

// The argument name is camel case here, while the fields inside a session record are snake case
// (`project_id`).
Reply list_sessions_command(const Invocation& inv, CommandContext& ctx) {
  auto project_id = TRY(Args(inv).required<std::string>("projectId"));
  return with_db(ctx, [&](sqlite3* conn) { return sessions::list_active(conn, project_id); });
}

Reply close_session_command(const Invocation& inv, CommandContext& ctx) {
  auto id = TRY(Args(inv).required<std::string>("id"));
  return with_db(ctx, [&](sqlite3* conn) { return sessions::close(conn, id); });
}

Reply close_all_sessions_command(const Invocation& inv, CommandContext& ctx) {
  auto project_id = TRY(Args(inv).required<std::string>("projectId"));
  return with_db(ctx, [&](sqlite3* conn) { return sessions::close_all(conn, project_id); });
}

}  // namespace

// These strings are what the table knows the commands by; handlers can be renamed freely, the
// strings only together with their callers.
void register_session_commands(CommandTable& table) {
  table.add("db_save_session", Execution::Sync, save_session_command);
  table.add("db_list_sessions", Execution::Sync, list_sessions_command);
  table.add("db_close_session", Execution::Sync, close_session_command);
  table.add("db_close_all_sessions", Execution::Sync, close_all_sessions_command);
}

}  // namespace talvu::db

namespace talvu {

// The numbers given to `field` are positions in this list of names, so 3 reads "command".
// Reordering the names means renumbering the reads.
Result<db::NewSession> JsonReader<db::NewSession>::read(const json& j) {
  auto r = TRY(RecordReader::open(j, "NewSession", {"id", "project_id", "label", "command", "cwd", "sort_order"}));
  db::NewSession s;
  s.id = TRY(r.field<std::string>(0));
  s.project_id = TRY(r.field<std::string>(1));
  s.label = TRY(r.field<std::string>(2));
  s.command = TRY(r.field<std::optional<std::string>>(3));
  s.cwd = TRY(r.field<std::optional<std::string>>(4));
  s.sort_order = TRY(r.field<std::int32_t>(5));
  // The 6 is the number of names passed to `open` above and has to change along with them.
  TRY(db::check_record_length(j, "NewSession", 6));
  return s;
}

}  // namespace talvu
