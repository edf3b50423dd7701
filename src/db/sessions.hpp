#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command.hpp"
#include "core/error.hpp"
#include "core/json_reader.hpp"

namespace talvu::db {

// The remembered state of one terminal tab, kept so tabs can be restored after a
// restart. Bookkeeping only: saving or closing one starts or stops no terminal.
struct TerminalSession {
  std::string id;
  std::string project_id;
  std::string label;
  std::optional<std::string> command;
  std::optional<std::string> cwd;
  std::int32_t sort_order = 0;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> closed_at;
  bool is_active = false;
};
void to_json(Json& j, const TerminalSession& s);

struct NewSession {
  std::string id;
  std::string project_id;
  std::string label;
  std::optional<std::string> command;
  std::optional<std::string> cwd;
  std::int32_t sort_order = 0;
};

namespace sessions {

TalvuResult<Unit> save(sqlite3* conn, const NewSession& s);
TalvuResult<Unit> close(sqlite3* conn, const std::string& id);
TalvuResult<std::vector<TerminalSession>> list_active(sqlite3* conn, const std::string& project_id);
TalvuResult<Unit> close_all(sqlite3* conn, const std::string& project_id);

}  // namespace sessions

void register_session_commands(CommandTable& table);

}  // namespace talvu::db

namespace talvu {
template <>
struct JsonReader<db::NewSession> {
  static std::string expected() { return "struct NewSession"; }
  static Result<db::NewSession> read(const json& j);
};
}  // namespace talvu
