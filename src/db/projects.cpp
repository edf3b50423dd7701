/*
 * Keeps the list of project folders, with one row per path, and counts how often each is opened.
 * The command handlers read their arguments and pass a `projects` function to `with_db`, which
 * supplies the connection. Opening a folder goes through `get_or_create`, which either inserts a
 * row with `create` or counts the opening with `touch`. Rows become `Project` values in one
 * helper, shared by the queries that return stored projects.
 */
#include "db/projects.hpp"

#include "db/support.hpp"

namespace talvu::db {

namespace {

// `read_project` fetches these columns by position, so the order here and the numbers there must
// change together.
constexpr std::string_view kColumns = "id, name, path, created_at, last_opened, open_count, default_cli, settings";

// Expects a statement that selects `kColumns` and whose last `step` returned a row. The text is
// held in the project's own strings, so the result can outlive the statement.
TalvuResult<Project> read_project(const Statement& s) {
  Project p;
  p.id = TRY(s.text(0));
  p.name = TRY(s.text(1));
  p.path = TRY(s.text(2));
  p.created_at = TRY(s.int64(3));
  p.last_opened = TRY(s.int64(4));
  p.open_count = TRY(s.int32(5));
  p.default_cli = TRY(s.optional_text(6));
  p.settings = TRY(s.optional_text(7));
  return p;
}

}  // namespace

void to_json(Json& j, const Project& p) {
  j = Json::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["path"] = p.path;
  j["created_at"] = p.created_at;
  j["last_opened"] = p.last_opened;
  j["open_count"] = p.open_count;
  j["default_cli"] = nullable(p.default_cli);
  j["settings"] = nullable(p.settings);
}

namespace projects {

// The increment is done in SQL, so it builds on the stored count and needs no prior read. A path
// without a row changes nothing, and no row is inserted for it.
TalvuResult<Unit> touch(sqlite3* conn, const std::string& path) {
  auto stmt = TRY(Statement::prepare(
      conn, "UPDATE projects SET last_opened = ?1, open_count = open_count + 1 WHERE path = ?2"));
  TRY(stmt.bind(1, now_seconds()));
  TRY(stmt.bind(2, path));
  return stmt.run();
}

// `path` is unique in the schema, so a second call for the same folder fails with the insert
// error; `get_or_create` looks the path up first. `default_cli` and `settings` are left out of the
// insert and become NULL, matching the empty fields of the returned project.
TalvuResult<Project> create(sqlite3* conn, const std::string& name, const std::string& path) {
  Project p;
  p.id = new_uuid();
  p.name = name;
  p.path = path;
  p.created_at = p.last_opened = now_seconds();
  // Must agree with the literal 1 in the INSERT, since the reply is built from `p` and not read
  // back.
  p.open_count = 1;
  auto stmt = TRY(Statement::prepare(conn,
                                     "INSERT INTO projects (id, name, path, created_at, last_opened, open_count) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5, 1)"));
  TRY(stmt.bind(1, p.id));
  TRY(stmt.bind(2, p.name));
  TRY(stmt.bind(3, p.path));
  TRY(stmt.bind(4, p.created_at));
  TRY(stmt.bind(5, p.last_opened));
  TRY(stmt.run());
  return p;
}

TalvuResult<std::vector<Project>> list(sqlite3* conn) {
  auto stmt = TRY(Statement::prepare(
      conn, "SELECT " + std::string(kColumns) + " FROM projects ORDER BY last_opened DESC"));
  std::vector<Project> out;
  while (TRY(stmt.step())) out.push_back(TRY(read_project(stmt)));
  return out;
}

// For a known path the stored name is kept and `name` is ignored; it is used only for a new row.
TalvuResult<Project> get_or_create(sqlite3* conn, const std::string& name, const std::string& path) {
  std::optional<Project> found;
  {
    // The inner block ends the SELECT statement's lifetime before the same connection is used for
    // writing.
    auto stmt = TRY(Statement::prepare(conn, "SELECT " + std::string(kColumns) + " FROM projects WHERE path = ?1"));
    TRY(stmt.bind(1, path));
    if (TRY(stmt.step())) found = TRY(read_project(stmt));
  }
  if (!found) return create(conn, name, path);
  // Runs after the read, so `found` still has the old values. With a stored count of 4, this
  // writes 5 to the row and the copy is raised from 4 to 5 to match.
  TRY(touch(conn, path));
  // The reply shows the opening just counted, while `last_opened` keeps the time of
  // the previous opening as read.
  found->open_count += 1;
  return *found;
}

// Each given field gets an UPDATE of its own, and the first failure ends the call. `last_opened`
// is not written, so editing a project does not move it in the list.
TalvuResult<Unit> update(sqlite3* conn, const std::string& id, const ProjectPatch& patch) {
  // The statements passed in must all use ?1 for the value and ?2 for the id.
  auto set = [&](const char* sql, const std::optional<std::string>& value) -> TalvuResult<Unit> {
    // Only an absent field is skipped; an empty string counts as given and is written.
    if (!value) return Unit{};
    auto stmt = TRY(Statement::prepare(conn, sql));
    TRY(stmt.bind(1, *value));
    TRY(stmt.bind(2, id));
    return stmt.run();
  };
  TRY(set("UPDATE projects SET name = ?1 WHERE id = ?2", patch.name));
  TRY(set("UPDATE projects SET default_cli = ?1 WHERE id = ?2", patch.default_cli));
  TRY(set("UPDATE projects SET settings = ?1 WHERE id = ?2", patch.settings));
  return Unit{};
}

}  // namespace projects

namespace {

Reply list_projects_command(const Invocation&, CommandContext& ctx) {
  return with_db(ctx, [](sqlite3* conn) { return projects::list(conn); });
}

Reply get_or_create_project_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto name = TRY(a.required<std::string>("name"));
  auto path = TRY(a.required<std::string>("path"));
  return with_db(ctx, [&](sqlite3* conn) { return projects::get_or_create(conn, name, path); });
}

Reply create_project_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto name = TRY(a.required<std::string>("name"));
  auto path = TRY(a.required<std::string>("path"));
  return with_db(ctx, [&](sqlite3* conn) { return projects::create(conn, name, path); });
}

Reply touch_project_command(const Invocation& inv, CommandContext& ctx) {
  auto path = TRY(Args(inv).required<std::string>("path"));
  return with_db(ctx, [&](sqlite3* conn) { return projects::touch(conn, path); });
}

// Both arguments are read before `with_db` is called, so a bad patch never gets as far as an
// UPDATE.
Reply update_project_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto id = TRY(a.required<std::string>("id"));
  auto patch = TRY(a.required<ProjectPatch>("patch"));
  return with_db(ctx, [&](sqlite3* conn) { return projects::update(conn, id, patch); });
}

}  // namespace

void register_project_commands(CommandTable& table) {
  table.add("db_list_projects", Execution::Sync, list_projects_command);
  table.add("db_get_or_create_project", Execution::Sync, get_or_create_project_command);
  table.add("db_create_project", Execution::Sync, create_project_command);
  table.add("db_touch_project", Execution::Sync, touch_project_command);
  table.add("db_update_project", Execution::Sync, update_project_command);
}

}  // namespace talvu::db

namespace talvu {

// The positions 0 to 2 follow the name list above them, and the count 3 is its length. `path` is
// not in the list, so a patch cannot point a project at another folder.
Result<db::ProjectPatch> JsonReader<db::ProjectPatch>::read(const json& j) {
  auto r = TRY(RecordReader::open(j, "ProjectPatch", {"name", "default_cli", "settings"}));
  db::ProjectPatch p;
  p.name = TRY(r.field<std::optional<std::string>>(0));
  p.default_cli = TRY(r.field<std::optional<std::string>>(1));
  p.settings = TRY(r.field<std::optional<std::string>>(2));
  TRY(db::check_record_length(j, "ProjectPatch", 3));
  return p;
}

}  // namespace talvu
