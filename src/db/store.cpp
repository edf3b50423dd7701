#include "db/store.hpp"

#include <cstdlib>
#include <system_error>

#include "platform/log/log.hpp"

namespace talvu::db {

std::filesystem::path config_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
  return {};
}

Result<std::shared_ptr<DbState>> init() {
  auto base = config_dir();
  if (base.empty()) return err("Cannot find config directory");
  auto dir = base / "talvu";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err("Cannot create config dir: " + ec.message());
  auto path = dir / "talvu.db";
  sqlite3* conn = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
    sqlite3_close(conn);
    return err("Cannot open database: " + msg);
  }
  sqlite3_busy_timeout(conn, 5000);
  sqlite3_extended_result_codes(conn, 1);
  char* errmsg = nullptr;
  if (sqlite3_exec(conn, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;", nullptr, nullptr, &errmsg) != SQLITE_OK) {
    std::string msg = errmsg ? errmsg : "unknown error";
    sqlite3_free(errmsg);
    sqlite3_close(conn);
    return err("Failed to set pragmas: " + msg);
  }
  log::info("talvu::db", "Database initialized at " + log::quoted(path.string()));
  return std::make_shared<DbState>(conn);
}

}  // namespace talvu::db
