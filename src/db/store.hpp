#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.hpp"

namespace talvu::db {

// The one SQLite connection behind one lock. Created once by init() and kept for the
// life of the process; the connection is never closed by the program.
class DbState {
 public:
  explicit DbState(sqlite3* conn) : conn_(conn) {}
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  std::mutex& mutex() { return mu_; }
  sqlite3* connection() { return conn_; }

 private:
  std::mutex mu_;
  sqlite3* conn_;
};

// "$XDG_CONFIG_HOME" when absolute, else "$HOME/.config"; empty when neither is known.
std::filesystem::path config_dir();

// Opens "talvu/talvu.db" under the configuration directory, sets its pragmas and
// migrates it. The error is a plain text.
Result<std::shared_ptr<DbState>> init();

}  // namespace talvu::db
