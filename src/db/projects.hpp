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

// A folder the user works in, remembered by its path.
struct Project {
  std::string id;
  std::string name;
  std::string path;
  std::int64_t created_at = 0;
  std::int64_t last_opened = 0;
  std::int32_t open_count = 0;
  std::optional<std::string> default_cli;
  std::optional<std::string> settings;
};
void to_json(Json& j, const Project& p);

// The fields `db_update_project` may change; an absent field is left as it is.
struct ProjectPatch {
  std::optional<std::string> name;
  std::optional<std::string> default_cli;
  std::optional<std::string> settings;
};

namespace projects {

// Both run on an already locked connection.
TalvuResult<Unit> touch(sqlite3* conn, const std::string& path);
TalvuResult<Project> create(sqlite3* conn, const std::string& name, const std::string& path);

TalvuResult<std::vector<Project>> list(sqlite3* conn);
TalvuResult<Project> get_or_create(sqlite3* conn, const std::string& name, const std::string& path);
TalvuResult<Unit> update(sqlite3* conn, const std::string& id, const ProjectPatch& patch);

}  // namespace projects

void register_project_commands(CommandTable& table);

}  // namespace talvu::db

namespace talvu {
template <>
struct JsonReader<db::ProjectPatch> {
  static std::string expected() { return "struct ProjectPatch"; }
  static Result<db::ProjectPatch> read(const json& j);
};
}  // namespace talvu
