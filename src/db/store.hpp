#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "core/locked.hpp"
#include "core/result.hpp"
#include "db/migrations.hpp"

namespace talvu::db {

// The one SQLite connection; closed when dropped. The program keeps its one
// connection until the process ends and never closes it; closing on destruction
// keeps tests and tools that open databases from leaking.
class Connection {
 public:
  explicit Connection(sqlite3* conn) : conn_(conn) {}
  ~Connection() { sqlite3_close_v2(conn_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  sqlite3* get() const { return conn_; }

 private:
  sqlite3* conn_;
};

// The connection behind its lock. Created once by init() and kept for the life of
// the process.
//
// Every database command takes the lock for its whole run. A command that fails
// abnormally (an exception leaves it) while holding the lock poisons the state: the
// connection may be half-way through a command's statements, so from then on every
// command fails with "Lock poisoned" instead of building on it.
using DbState = Locked<Connection>;

// "$XDG_CONFIG_HOME" when absolute, else "$HOME/.config"; empty when neither is known.
std::filesystem::path config_dir();

// Brings the schema up to date: creates `_migrations`, then applies every migration
// newer than the highest recorded version, each in one transaction together with its
// record, so a migration is either applied and recorded or not applied at all.
Result<Unit> run_migrations(sqlite3* conn, std::span<const Migration> list = migrations());

// Opens (creating when missing) the database file at `path`, sets its pragmas and
// migrates it with `list`. The error is a plain text.
Result<std::shared_ptr<DbState>> open_database(const std::filesystem::path& path,
                                               std::span<const Migration> list = migrations());

// Opens "talvu/talvu.db" under the configuration directory, sets its pragmas and
// migrates it. The error is a plain text.
Result<std::shared_ptr<DbState>> init();

}  // namespace talvu::db
