/*
 * Locates, opens and upgrades the program's database, then hands it out behind its lock. `init`
 * picks the file, `open_database` configures the connection, and `run_migrations` brings the
 * schema up to date before anyone else can use it. Until the final hand-over a local owner holds
 * the connection, so each early return closes it.
 */
#include "db/store.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "db/support.hpp"
#include "db/statement.hpp"
#include "platform/log/log.hpp"

namespace talvu::db {

namespace {

constexpr std::string_view kLogTarget = "talvu::db";
constexpr std::string_view kMigrationsTarget = "talvu::db::migrations";

// Closes the connection unless it is handed over.
struct ConnectionOwner {
  // Null until the open call fills it in, and again after `release`; closing null is a harmless
  // no-op.
  sqlite3* conn = nullptr;
  ~ConnectionOwner() { sqlite3_close_v2(conn); }
  sqlite3* release() {
    sqlite3* c = conn;
    conn = nullptr;
    return c;
  }
};

// MAX over an empty table yields one row holding NULL, which the unsigned read would reject.
// COALESCE turns it into 0, so a new database counts as version 0.
std::uint32_t current_version(sqlite3* conn) {
  auto stmt = Statement::prepare(conn, "SELECT COALESCE(MAX(version), 0) FROM _migrations");
  if (!stmt.ok()) return 0;
  auto row = stmt->step();
  if (!row.ok() || !row.value()) return 0;
  auto v = stmt->uint32(0);
  return v.ok() ? v.value() : 0;
}

// Meant to run inside the migration's open transaction, so that the record and the schema change
// commit together.
Result<Unit> record_migration(sqlite3* conn, const Migration& m) {
  // TRY returns from the function around it with a database error. The lambda contains that,
  // letting the outer function turn the error into plain text once.
  auto run = [&]() -> TalvuResult<Unit> {
    auto stmt = TRY(Statement::prepare(conn, "INSERT INTO _migrations (version, name, applied_at) VALUES (?1, ?2, ?3)"));
    TRY(stmt.bind(1, m.version));
    TRY(stmt.bind(2, m.name));
    TRY(stmt.bind(3, now_seconds()));
    return stmt.run();
  };
  auto r = run();
  if (!r.ok()) return err("Failed to record migration: " + r.error().detail());
  return Unit{};
}

void roll_back(sqlite3* conn) {
  // After some errors SQLite has already rolled the transaction back itself; a
  // failing ROLLBACK then changes nothing.
  if (sqlite3_get_autocommit(conn) == 0) (void)exec_script(conn, "ROLLBACK");
}

// A migration's script must not begin or commit a transaction itself: SQLite refuses a nested
// BEGIN, and a COMMIT would split the change from its record.
Result<Unit> apply_migration(sqlite3* conn, const Migration& m) {
  auto failed = [&](const std::string& msg) {
    return err("Migration " + std::to_string(m.version) + " (" + std::string(m.name) + ") failed: " + msg);
  };
  // IMMEDIATE takes the write lock up front, so a second copy of the program waits
  // here (busy time-out) instead of failing half-way through the script.
  if (auto r = exec_script(conn, "BEGIN IMMEDIATE"); !r.ok()) return failed(r.error());
  if (auto r = exec_script(conn, std::string(m.sql)); !r.ok()) {
    roll_back(conn);
    return failed(r.error());
  }
  // This error already says what failed, so it is passed on without the prefix that `failed` adds.
  if (auto r = record_migration(conn, m); !r.ok()) {
    roll_back(conn);
    return r;
  }
  // A failed COMMIT can leave the transaction open, which would make the next BEGIN on this
  // connection fail, hence the rollback.
  if (auto r = exec_script(conn, "COMMIT"); !r.ok()) {
    roll_back(conn);
    return failed(r.error());
  }
  return Unit{};
}

}  // namespace

// A relative or empty XDG_CONFIG_HOME is ignored: "conf" with HOME "/home/u" gives
// "/home/u/.config".
std::filesystem::path config_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
  return {};
}

// Migrations run in the order of `list`. The first failure ends the loop, but those already
// committed stay, so the next start continues after them.
Result<Unit> run_migrations(sqlite3* conn, std::span<const Migration> list) {
  if (auto r = exec_script(conn,
                           "CREATE TABLE IF NOT EXISTS _migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                           "applied_at INTEGER NOT NULL)");
      !r.ok())
    return err("Failed to create migrations table: " + r.error());
  const std::uint32_t current = current_version(conn);
  for (const Migration& m : list) {
    // With version 3 recorded, a list of 1 to 5 applies 4 and 5 only.
    if (m.version <= current) continue;
    TRY(apply_migration(conn, m));
    log::info(kMigrationsTarget, "Applied migration " + std::to_string(m.version) + ": " + std::string(m.name));
  }
  return Unit{};
}

Result<std::shared_ptr<DbState>> open_database(const std::filesystem::path& path, std::span<const Migration> list) {
  const std::string& name = path.native();
  // SQLite takes a C string and would stop at the NUL, opening a different file than the one
  // named.
  if (name.find('\0') != std::string::npos) return err("Cannot open database: path contains a NUL byte");
  ConnectionOwner owner;
  // The DbState lock provides exclusion, so the library's own mutex is left out.
  int rc = sqlite3_open_v2(name.c_str(), &owner.conn,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually supplies a handle even when opening fails; it carries the message and still has
  // to be closed, which `owner` does after the text is copied. Without a handle only the code can
  // be explained.
  if (rc != SQLITE_OK) {
    std::string msg = owner.conn ? sqlite3_errmsg(owner.conn) : sqlite3_errstr(rc);
    return err("Cannot open database: " + msg);
  }
  sqlite3_busy_timeout(owner.conn, 5000);
  sqlite3_extended_result_codes(owner.conn, 1);
  // Foreign key enforcement belongs to the connection, not the file, so it is switched on at each
  // opening. It must happen outside a transaction, where SQLite would ignore it.
  if (auto r = exec_script(owner.conn, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !r.ok())
    return err("Failed to set pragmas: " + r.error());
  TRY(run_migrations(owner.conn, list));
  log::info(kLogTarget, "Database initialized at " + log::quoted(name));
  // Ownership passes to the `Connection` inside the state, and `owner` then has nothing left to
  // close.
  return std::make_shared<DbState>(owner.release());
}

Result<std::shared_ptr<DbState>> init() {
  log::Span span("init", {});
  auto base = config_dir();
  if (base.empty()) return err("Cannot find config directory");
  auto dir = base / "talvu";
  std::error_code ec;
  // A directory that already exists is no error here, and the error code form reports failures
  // without throwing.
  std::filesystem::create_directories(dir, ec);
  if (ec) return err("Cannot create config dir: " + ec.message());
  return open_database(dir / "talvu.db");
}

}  // namespace talvu::db
