/*
 * Stores reusable prompts in the `snippets` table, lists them with the most used first and counts
 * each use. Handlers parse their arguments, then call one function of `snippets` through
 * `with_db`. Listing and using share one SELECT text and one row reader, so both give records of
 * the same shape, while creating answers from the values it has just inserted.
 */
#include "db/snippets.hpp"

#include "db/support.hpp"

namespace talvu::db {

namespace {

// The column order is a contract with `read_snippet`, which reads by position. The trailing space
// matters, as callers append their WHERE or ORDER BY clause directly.
constexpr std::string_view kSelect =
    "SELECT id, title, content, cli_name, tags, usage_count, created_at, updated_at FROM snippets ";

// Reads the row the statement currently stands on and does not step, so the caller must have had a
// row from `step` or `require_row` first.
TalvuResult<Snippet> read_snippet(const Statement& stmt) {
  Snippet s;
  s.id = TRY(stmt.text(0));
  s.title = TRY(stmt.text(1));
  s.content = TRY(stmt.text(2));
  s.cli_name = TRY(stmt.optional_text(3));
  s.tags = TRY(stmt.optional_text(4));
  s.usage_count = TRY(stmt.int32(5));
  s.created_at = TRY(stmt.int64(6));
  s.updated_at = TRY(stmt.int64(7));
  return s;
}

}  // namespace

void to_json(Json& j, const Snippet& s) {
  j = Json::object();
  j["id"] = s.id;
  j["title"] = s.title;
  j["content"] = s.content;
  j["cli_name"] = nullable(s.cli_name);
  j["tags"] = nullable(s.tags);
  j["usage_count"] = s.usage_count;
  j["created_at"] = s.created_at;
  j["updated_at"] = s.updated_at;
}

namespace snippets {

// The same test of `cli_name` picks the clause and decides on the bind, because ?1 exists only in
// the filtered text and binding it in the other would be an error. The IS NULL part is needed
// since `=` is never true for NULL; without it, snippets meant for every tool would vanish from a
// filtered list.
TalvuResult<std::vector<Snippet>> list(sqlite3* conn, const std::optional<std::string>& cli_name) {
  auto stmt = TRY(Statement::prepare(
      conn, std::string(kSelect) + (cli_name ? "WHERE cli_name = ?1 OR cli_name IS NULL ORDER BY usage_count DESC"
                                             : "ORDER BY usage_count DESC")));
  if (cli_name) TRY(stmt.bind(1, *cli_name));
  std::vector<Snippet> out;
  while (TRY(stmt.step())) out.push_back(TRY(read_snippet(stmt)));
  return out;
}

// The answer is built in memory and not read back, so whatever the INSERT writes must match the
// fields of `s`, including the literal 0 for the usage count.
TalvuResult<Snippet> create(sqlite3* conn, const NewSnippet& n) {
  Snippet s;
  s.id = new_uuid();
  s.title = n.title;
  s.content = n.content;
  s.cli_name = n.cli_name;
  s.tags = n.tags;
  s.usage_count = 0;
  // One clock reading serves both fields, so a new snippet has equal times even when a second
  // passes during the call.
  s.created_at = s.updated_at = now_seconds();
  auto stmt = TRY(Statement::prepare(conn,
                                     "INSERT INTO snippets (id, title, content, cli_name, tags, usage_count, "
                                     "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?7)"));
  TRY(stmt.bind(1, s.id));
  TRY(stmt.bind(2, s.title));
  TRY(stmt.bind(3, s.content));
  TRY(stmt.bind(4, s.cli_name));
  TRY(stmt.bind(5, s.tags));
  TRY(stmt.bind(6, s.created_at));
  TRY(stmt.bind(7, s.updated_at));
  TRY(stmt.run());
  return s;
}

// An unknown id passes the UPDATE, which simply matches no row, and is caught by `require_row`
// afterwards as "Query returned no rows".
TalvuResult<Snippet> use(sqlite3* conn, const std::string& id) {
  {
    // The database does the addition, so no count is read beforehand: a stored 4 becomes 5 and the
    // SELECT below returns 5. Using a snippet also moves its `updated_at`. The inner block
    // finalises this statement before the next one is prepared.
    auto stmt = TRY(
        Statement::prepare(conn, "UPDATE snippets SET usage_count = usage_count + 1, updated_at = ?1 WHERE id = ?2"));
    TRY(stmt.bind(1, now_seconds()));
    TRY(stmt.bind(2, id));
    TRY(stmt.run());
  }
  auto stmt = TRY(Statement::prepare(conn, std::string(kSelect) + "WHERE id = ?1"));
  TRY(stmt.bind(1, id));
  TRY(stmt.require_row());
  return read_snippet(stmt);
}

}  // namespace snippets

namespace {

// The tool name may be left out, in which case the list is unfiltered.
Reply list_snippets_command(const Invocation& inv, CommandContext& ctx) {
  auto cli_name = TRY(Args(inv).optional<std::string>("cliName"));
  return with_db(ctx, [&](sqlite3* conn) { return snippets::list(conn, cli_name); });
}

Reply create_snippet_command(const Invocation& inv, CommandContext& ctx) {
  auto snippet = TRY(Args(inv).required<NewSnippet>("snippet"));
  return with_db(ctx, [&](sqlite3* conn) { return snippets::create(conn, snippet); });
}

Reply use_snippet_command(const Invocation& inv, CommandContext& ctx) {
  auto id = TRY(Args(inv).required<std::string>("id"));
  return with_db(ctx, [&](sqlite3* conn) { return snippets::use(conn, id); });
}

}  // namespace

// Callers reach the handlers by these strings, so they must stay in step with the calling side.
void register_snippet_commands(CommandTable& table) {
  table.add("db_list_snippets", Execution::Sync, list_snippets_command);
  table.add("db_create_snippet", Execution::Sync, create_snippet_command);
  table.add("db_use_snippet", Execution::Sync, use_snippet_command);
}

}  // namespace talvu::db

namespace talvu {

// Fields are read by their position in this list of names. Only title and content are plain
// strings; the other two are read as optionals. Id, count and times are not accepted here because
// `create` sets them.
Result<db::NewSnippet> JsonReader<db::NewSnippet>::read(const json& j) {
  auto r = TRY(RecordReader::open(j, "NewSnippet", {"title", "content", "cli_name", "tags"}));
  db::NewSnippet s;
  s.title = TRY(r.field<std::string>(0));
  s.content = TRY(r.field<std::string>(1));
  s.cli_name = TRY(r.field<std::optional<std::string>>(2));
  s.tags = TRY(r.field<std::optional<std::string>>(3));
  // Must equal the number of names listed in `open`.
  TRY(db::check_record_length(j, "NewSnippet", 4));
  return s;
}

}  // namespace talvu
