/*
 * Keeps the command history in SQLite: it adds entries, lists the latest distinct commands and
 * searches commands by text. Both queries share one column list and one row reader, and each has a
 * form for a single project and a form across all projects. The handlers read their arguments
 * before they enter with_db, so a bad argument is answered without running a query.
 */
#include "db/history.hpp"

#include "db/support.hpp"

namespace talvu::db {

namespace {

// read_entries() fetches these columns by position, so the order here and the indexes there must
// change together. The trailing space lets a WHERE or GROUP BY be appended directly.
constexpr std::string_view kSelect =
    "SELECT id, project_id, session_id, command, cli_name, exit_code, duration_ms, timestamp FROM command_history ";

// Expects a statement built on kSelect with its parameters already bound, and steps it to the end.
// An error in a step or a column is returned in place of the entries gathered so far.
TalvuResult<std::vector<HistoryEntry>> read_entries(Statement& stmt) {
  std::vector<HistoryEntry> out;
  while (TRY(stmt.step())) {
    HistoryEntry e;
    e.id = TRY(stmt.int64(0));
    e.project_id = TRY(stmt.text(1));
    e.session_id = TRY(stmt.optional_text(2));
    e.command = TRY(stmt.text(3));
    e.cli_name = TRY(stmt.optional_text(4));
    e.exit_code = TRY(stmt.optional_int32(5));
    e.duration_ms = TRY(stmt.optional_int64(6));
    e.timestamp = TRY(stmt.int64(7));
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

void to_json(Json& j, const HistoryEntry& e) {
  j = Json::object();
  j["id"] = e.id;
  j["project_id"] = e.project_id;
  j["session_id"] = nullable(e.session_id);
  j["command"] = e.command;
  j["cli_name"] = nullable(e.cli_name);
  j["exit_code"] = nullable(e.exit_code);
  j["duration_ms"] = nullable(e.duration_ms);
  j["timestamp"] = e.timestamp;
}

namespace history {

// Builds a LIKE pattern that finds the text anywhere in a command: "50%_a" becomes "%50\%\_a%".
// The backslash is escaped too, because search() names it as the escape character. An empty text
// gives "%%", which matches every command.
std::string contains_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

TalvuResult<Unit> add(sqlite3* conn, const NewHistoryEntry& e) {
  auto stmt = TRY(Statement::prepare(conn,
                                     "INSERT INTO command_history (project_id, session_id, command, cli_name, "
                                     "exit_code, duration_ms, timestamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  TRY(stmt.bind(1, e.project_id));
  TRY(stmt.bind(2, e.session_id));
  TRY(stmt.bind(3, e.command));
  TRY(stmt.bind(4, e.cli_name));
  TRY(stmt.bind(5, e.exit_code));
  TRY(stmt.bind(6, e.duration_ms));
  // The entry carries no time of its own; it is stamped when it is stored.
  TRY(stmt.bind(7, now_seconds()));
  return stmt.run();
}

// The limit counts distinct commands, not rows: with "ls" at times 10 and 30 and "make" at 20,
// limit 2 gives "ls" from 30, then "make". It is unsigned, so the negative value that lists a
// whole chat has no counterpart here.
TalvuResult<std::vector<HistoryEntry>> recent(sqlite3* conn, const std::optional<std::string>& project_id,
                                              std::uint32_t limit) {
  // With max() the only aggregate, SQLite fills the bare columns from the row that
  // holds the maximum, so each command's fields come from its latest entry.
  if (project_id) {
    auto stmt = TRY(Statement::prepare(
        conn, std::string(kSelect) + "WHERE project_id = ?1 GROUP BY command ORDER BY MAX(timestamp) DESC LIMIT ?2"));
    TRY(stmt.bind(1, *project_id));
    TRY(stmt.bind(2, limit));
    return read_entries(stmt);
  }
  // Grouping now spans projects: a command run in two of them comes back once, with the project of
  // its latest entry.
  auto stmt =
      TRY(Statement::prepare(conn, std::string(kSelect) + "GROUP BY command ORDER BY MAX(timestamp) DESC LIMIT ?1"));
  TRY(stmt.bind(1, limit));
  return read_entries(stmt);
}

TalvuResult<std::vector<HistoryEntry>> search(sqlite3* conn, const std::string& query,
                                              const std::optional<std::string>& project_id) {
  // The query is plain text: a "%" or "_" typed by the user matches itself only.
  const std::string pattern = contains_pattern(query);
  if (project_id) {
    // Rows are not grouped here, so a command run three times can appear three times among the
    // 100. SQLite's LIKE ignores ASCII case by default, so "MAKE" also finds "make".
    auto stmt = TRY(Statement::prepare(conn, std::string(kSelect) +
                                                 "WHERE project_id = ?1 AND command LIKE ?2 ESCAPE '\\' "
                                                 "ORDER BY timestamp DESC LIMIT 100"));
    TRY(stmt.bind(1, *project_id));
    TRY(stmt.bind(2, pattern));
    return read_entries(stmt);
  }
  auto stmt = TRY(Statement::prepare(
      conn, std::string(kSelect) + "WHERE command LIKE ?1 ESCAPE '\\' ORDER BY timestamp DESC LIMIT 100"));
  TRY(stmt.bind(1, pattern));
  return read_entries(stmt);
}

}  // namespace history

namespace {

Reply add_history_command(const Invocation& inv, CommandContext& ctx) {
  auto entry = TRY(Args(inv).required<NewHistoryEntry>("entry"));
  return with_db(ctx, [&](sqlite3* conn) { return history::add(conn, entry); });
}

Reply recent_history_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto project_id = TRY(a.optional<std::string>("projectId"));
  auto limit = TRY(a.optional<std::uint32_t>("limit"));
  return with_db(ctx, [&](sqlite3* conn) {
    return history::recent(conn, project_id, limit.value_or(history::kDefaultRecentLimit));
  });
}

Reply search_history_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto query = TRY(a.required<std::string>("query"));
  auto project_id = TRY(a.optional<std::string>("projectId"));
  return with_db(ctx, [&](sqlite3* conn) { return history::search(conn, query, project_id); });
}

}  // namespace

void register_history_commands(CommandTable& table) {
  table.add("db_add_history", Execution::Sync, add_history_command);
  table.add("db_recent_history", Execution::Sync, recent_history_command);
  table.add("db_search_history", Execution::Sync, search_history_command);
}

}  // namespace talvu::db

namespace talvu {

Result<db::NewHistoryEntry> JsonReader<db::NewHistoryEntry>::read(const json& j) {
  // The numbers passed to field() are positions in this list, so both must keep the same order.
  // The id and timestamp are not among the names: add() leaves the id to the database and sets the
  // time itself.
  auto r = TRY(RecordReader::open(
      j, "NewHistoryEntry", {"project_id", "session_id", "command", "cli_name", "exit_code", "duration_ms"}));
  db::NewHistoryEntry e;
  e.project_id = TRY(r.field<std::string>(0));
  e.session_id = TRY(r.field<std::optional<std::string>>(1));
  e.command = TRY(r.field<std::string>(2));
  e.cli_name = TRY(r.field<std::optional<std::string>>(3));
  e.exit_code = TRY(r.field<std::optional<std::int32_t>>(4));
  e.duration_ms = TRY(r.field<std::optional<std::int64_t>>(5));
  // The 6 matches the number of names above.
  TRY(db::check_record_length(j, "NewHistoryEntry", 6));
  return e;
}

}  // namespace talvu
