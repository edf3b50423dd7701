/*
 * Turns command calls into SQL on the tables ssh_connections and ssh_port_forwards, and table rows
 * back into records and JSON. A command handler first parses its arguments, if it takes any, then
 * runs a database function inside db::with_db. That function prepares one statement, binds its
 * values and either runs it or hands it to read_rows together with a row reader. TRY passes the
 * first failure straight up, so the steps after it do not run. Nothing is cached between calls: a
 * list is read afresh from the database.
 */
#include "ssh/saved.hpp"

#include "db/support.hpp"

namespace talvu::ssh {

using db::nullable;
using db::Statement;

namespace {

// Columns are read by position, so the numbers 0 to 10 must follow the SELECT list in
// list_saved_connections; a column added in the middle shifts all later ones. One column that
// fails to read fails the whole record, and read_rows then drops that row.
TalvuResult<SavedSshConnection> read_connection(const Statement& s) {
  SavedSshConnection c;
  c.id = TRY(s.text(0));
  c.name = TRY(s.text(1));
  c.host = TRY(s.text(2));
  c.port = static_cast<std::uint16_t>(TRY(s.int64(3)));  // low 16 bits, as stored by anyone
  c.username = TRY(s.text(4));
  c.auth_method = TRY(s.text(5));
  c.private_key_path = TRY(s.optional_text(6));
  c.created_at = TRY(s.int64(7));
  c.updated_at = TRY(s.int64(8));
  c.last_connected = TRY(s.optional_int64(9));
  c.connect_count = TRY(s.int64(10));
  return c;
}

// Positions 0 to 6 follow the SELECT list in list_port_forwards.
TalvuResult<SshPortForward> read_forward(const Statement& s) {
  SshPortForward f;
  f.id = TRY(s.text(0));
  f.connection_id = TRY(s.text(1));
  // The column is wider than a port, so only the low 16 bits survive: a stored 70000 reads as 4464
  // (70000 - 65536).
  f.local_port = static_cast<std::uint16_t>(TRY(s.int64(2)));
  f.remote_host = TRY(s.text(3));
  f.remote_port = static_cast<std::uint16_t>(TRY(s.int64(4)));
  f.auto_start = TRY(s.int64(5)) != 0;
  f.created_at = TRY(s.int64(6));
  return f;
}

// Lists leave out rows they cannot read and stop quietly at a stepping failure.
template <class T, class Read>
std::vector<T> read_rows(Statement& stmt, Read read) {
  std::vector<T> out;
  for (;;) {
    auto more = stmt.step();
    // The end of the rows and a failed step both leave the loop here; ok() is tested first because
    // there is a value to look at only on success. The list functions therefore report errors only
    // from preparing and binding.
    if (!more.ok() || !*more) break;
    auto row = read(stmt);
    if (row.ok()) out.push_back(std::move(row).value());
  }
  return out;
}

}  // namespace

void to_json(Json& j, const SavedSshConnection& c) {
  j = Json::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["host"] = c.host;
  j["port"] = c.port;
  j["username"] = c.username;
  j["authMethod"] = c.auth_method;
  j["privateKeyPath"] = nullable(c.private_key_path);
  j["createdAt"] = c.created_at;
  j["updatedAt"] = c.updated_at;
  j["lastConnected"] = nullable(c.last_connected);
  j["connectCount"] = c.connect_count;
}

// The five keys a caller sends for a new rule come back under the same names, joined by id and
// createdAt, so a key renamed here must be renamed in JsonReader<NewPortForward> too.
void to_json(Json& j, const SshPortForward& f) {
  j = Json::object();
  j["id"] = f.id;
  j["connectionId"] = f.connection_id;
  j["localPort"] = f.local_port;
  j["remoteHost"] = f.remote_host;
  j["remotePort"] = f.remote_port;
  j["autoStart"] = f.auto_start;
  j["createdAt"] = f.created_at;
}

// Inserts or updates in one statement, decided by whether config.id is already stored. The
// update's SET list leaves out created_at, last_connected and connect_count, so these keep their
// values: a row saved at 1000 and again at 2000 ends with created_at 1000 and updated_at 2000.
TalvuResult<SavedSshConnection> save_connection(sqlite3* conn, const SshConnectionConfig& config) {
  const std::int64_t now = db::now_seconds();
  auto stmt = TRY(Statement::prepare(
      conn,
      "INSERT INTO ssh_connections (id, name, host, port, username, auth_method, private_key_path, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8) ON CONFLICT(id) DO UPDATE SET name=?2, host=?3, "
      "port=?4, username=?5, auth_method=?6, private_key_path=?7, updated_at=?8"));
  TRY(stmt.bind(1, config.id));
  TRY(stmt.bind(2, config.name));
  TRY(stmt.bind(3, config.host));
  TRY(stmt.bind(4, static_cast<std::int64_t>(config.port)));
  TRY(stmt.bind(5, config.username));
  TRY(stmt.bind(6, auth_method_text(config.auth_method)));
  TRY(stmt.bind(7, config.private_key_path));
  // One binding serves both time columns of a new row and updated_at of an existing one, so a new
  // row starts with the two equal.
  TRY(stmt.bind(8, now));
  TRY(stmt.run());
  // The reply describes what was sent, not the stored row: an update keeps the row's
  // creation time and connect counts, which the list shows.
  return SavedSshConnection{config.id,   config.name, config.host, config.port,       config.username,
                            auth_method_text(config.auth_method), config.private_key_path, now, now, std::nullopt, 0};
}

// The latest connection comes first. NULLS LAST puts rows without a last_connected time after all
// others, and name orders the rows that tie, that last group included.
TalvuResult<std::vector<SavedSshConnection>> list_saved_connections(sqlite3* conn) {
  auto stmt = TRY(Statement::prepare(
      conn,
      "SELECT id, name, host, port, username, auth_method, private_key_path, created_at, updated_at, last_connected, "
      "connect_count FROM ssh_connections ORDER BY last_connected DESC NULLS LAST, name ASC"));
  return read_rows<SavedSshConnection>(stmt, read_connection);
}

// An id that matches no row deletes nothing, which SQL does not count as an error.
TalvuResult<Unit> delete_connection(sqlite3* conn, const std::string& id) {
  auto stmt = TRY(Statement::prepare(conn, "DELETE FROM ssh_connections WHERE id = ?1"));
  TRY(stmt.bind(1, id));
  return stmt.run();
}

// Each call makes a new id and there is no ON CONFLICT clause, so this adds a rule and never
// updates one. Defaults replace only absent values: no remote_host becomes "localhost", but an
// empty one is kept as sent. The returned record holds the very values that were bound.
TalvuResult<SshPortForward> save_port_forward(sqlite3* conn, const NewPortForward& n) {
  SshPortForward f{db::new_uuid(), n.connection_id, n.local_port, n.remote_host.value_or("localhost"),
                   n.remote_port,  n.auto_start.value_or(false), db::now_seconds()};
  auto stmt = TRY(Statement::prepare(conn,
                                     "INSERT INTO ssh_port_forwards (id, connection_id, local_port, remote_host, "
                                     "remote_port, auto_start, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  TRY(stmt.bind(1, f.id));
  TRY(stmt.bind(2, f.connection_id));
  TRY(stmt.bind(3, static_cast<std::int64_t>(f.local_port)));
  TRY(stmt.bind(4, f.remote_host));
  TRY(stmt.bind(5, static_cast<std::int64_t>(f.remote_port)));
  TRY(stmt.bind(6, static_cast<std::int64_t>(f.auto_start ? 1 : 0)));
  TRY(stmt.bind(7, f.created_at));
  TRY(stmt.run());
  return f;
}

TalvuResult<std::vector<SshPortForward>> list_port_forwards(sqlite3* conn, const std::string& connection_id) {
  auto stmt = TRY(Statement::prepare(conn,
                                     "SELECT id, connection_id, local_port, remote_host, remote_port, auto_start, "
                                     "created_at FROM ssh_port_forwards WHERE connection_id = ?1 ORDER BY local_port"));
  TRY(stmt.bind(1, connection_id));
  return read_rows<SshPortForward>(stmt, read_forward);
}

// Expects the rule's own id, as save_port_forward returned it, not the id of its connection.
TalvuResult<Unit> delete_port_forward(sqlite3* conn, const std::string& id) {
  auto stmt = TRY(Statement::prepare(conn, "DELETE FROM ssh_port_forwards WHERE id = ?1"));
  TRY(stmt.bind(1, id));
  return stmt.run();
}

namespace {

// Arguments are parsed before with_db, so a bad one returns without a database call. The lambda
// holds config by reference and must run before this function returns; the other handlers that
// take arguments follow the same pattern.
Reply save_connection_command(const Invocation& inv, CommandContext& ctx) {
  auto config = TRY(Args(inv).required<SshConnectionConfig>("config"));
  return db::with_db(ctx, [&](sqlite3* conn) { return save_connection(conn, config); });
}

Reply list_saved_connections_command(const Invocation&, CommandContext& ctx) {
  return db::with_db(ctx, [&](sqlite3* conn) { return list_saved_connections(conn); });
}

Reply delete_connection_command(const Invocation& inv, CommandContext& ctx) {
  auto id = TRY(Args(inv).required<std::string>("id"));
  return db::with_db(ctx, [&](sqlite3* conn) { return delete_connection(conn, id); });
}

Reply save_port_forward_command(const Invocation& inv, CommandContext& ctx) {
  auto forward = TRY(Args(inv).required<NewPortForward>("forward"));
  return db::with_db(ctx, [&](sqlite3* conn) { return save_port_forward(conn, forward); });
}

Reply list_port_forwards_command(const Invocation& inv, CommandContext& ctx) {
  auto connection_id = TRY(Args(inv).required<std::string>("connectionId"));
  return db::with_db(ctx, [&](sqlite3* conn) { return list_port_forwards(conn, connection_id); });
}

Reply delete_port_forward_command(const Invocation& inv, CommandContext& ctx) {
  auto id = TRY(Args(inv).required<std::string>("id"));
  return db::with_db(ctx, [&](sqlite3* conn) { return delete_port_forward(conn, id); });
}

}  // namespace

void register_saved_commands(CommandTable& table) {
  table.add("ssh_save_connection", Execution::Sync, save_connection_command);
  table.add("ssh_list_saved_connections", Execution::Sync, list_saved_connections_command);
  table.add("ssh_delete_connection", Execution::Sync, delete_connection_command);
  table.add("ssh_save_port_forward", Execution::Sync, save_port_forward_command);
  table.add("ssh_list_port_forwards", Execution::Sync, list_port_forwards_command);
  table.add("ssh_delete_port_forward", Execution::Sync, delete_port_forward_command);
}

}  // namespace talvu::ssh

namespace talvu {

// The numbers given to field() are positions in the name list passed to open(), so 1 means
// "localPort"; reordering that list means renumbering the reads.
Result<ssh::NewPortForward> JsonReader<ssh::NewPortForward>::read(const json& j) {
  auto r = TRY(RecordReader::open(j, "NewPortForward",
                                  {"connectionId", "localPort", "remoteHost", "remotePort", "autoStart"}));
  ssh::NewPortForward f;
  f.connection_id = TRY(r.field<std::string>(0));
  f.local_port = TRY(r.field<std::uint16_t>(1));
  // Left optional here, as is autoStart, because save_port_forward chooses the defaults.
  f.remote_host = TRY(r.field<std::optional<std::string>>(2));
  f.remote_port = TRY(r.field<std::uint16_t>(3));
  f.auto_start = TRY(r.field<std::optional<bool>>(4));
  TRY(db::check_record_length(j, "NewPortForward", 5));
  return f;
}

}  // namespace talvu
