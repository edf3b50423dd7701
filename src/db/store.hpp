#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "core/poisoning_mutex.hpp"
#include "core/result.hpp"
#include "db/migrations.hpp"

namespace talvu::db {

// The one SQLite connection behind one lock. Created once by init() and kept for the
// life of the process; the connection is never closed by the program.
//
// Every database command takes the lock for its whole run through lock(). A command
// that fails abnormally (an exception leaves it) while holding the lock poisons the
// state: the connection may be half-way through a command's statements, so from then
// on every command fails with "Lock poisoned" instead of building on it.
class DbState {
 public:
  class Guard {
   public:
    sqlite3* connection() const { return state_->conn_; }

   private:
    friend class DbState;
    Guard(DbState& state, PoisoningMutex::Guard held) : state_(&state), held_(std::move(held)) {}
    DbState* state_;
    PoisoningMutex::Guard held_;
  };

  explicit DbState(sqlite3* conn) : conn_(conn) {}
  // The program keeps its one state until the process ends and never gets here;
  // closing on destruction keeps tests and tools that open databases from leaking.
  ~DbState() { sqlite3_close_v2(conn_); }
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  // Waits for the lock; fails with "Lock poisoned" once the state is poisoned.
  TalvuResult<Guard> lock();
  bool poisoned() const { return mu_.poisoned(); }

 private:
  PoisoningMutex mu_;
  sqlite3* conn_;
};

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
