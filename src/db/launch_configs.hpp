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

// A named set of start options for one AI tool, global or owned by one project.
struct LaunchConfig {
  std::string id;
  std::string cli_name;
  std::string profile_name;
  std::string config;  // the page's own options text, never parsed here
  bool is_default = false;
  std::optional<std::string> project_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};
void to_json(Json& j, const LaunchConfig& c);

struct NewLaunchConfig {
  std::string cli_name;
  std::string profile_name;
  std::string config;
  std::optional<bool> is_default;
  std::optional<std::string> project_id;
};

struct UpdateLaunchConfig {
  std::optional<std::string> profile_name;
  std::optional<std::string> config;
  std::optional<bool> is_default;
};

namespace launch_configs {

// The global configurations plus, when given, those of the project; defaults first,
// then by name.
TalvuResult<std::vector<LaunchConfig>> list(sqlite3* conn, const std::optional<std::string>& project_id);
TalvuResult<LaunchConfig> create(sqlite3* conn, const NewLaunchConfig& c);
TalvuResult<Unit> update(sqlite3* conn, const std::string& id, const UpdateLaunchConfig& patch);
TalvuResult<Unit> remove(sqlite3* conn, const std::string& id);

}  // namespace launch_configs

void register_launch_config_commands(CommandTable& table);

}  // namespace talvu::db

namespace talvu {
template <>
struct JsonReader<db::NewLaunchConfig> {
  static std::string expected() { return "struct NewLaunchConfig"; }
  static Result<db::NewLaunchConfig> read(const json& j);
};
template <>
struct JsonReader<db::UpdateLaunchConfig> {
  static std::string expected() { return "struct UpdateLaunchConfig"; }
  static Result<db::UpdateLaunchConfig> read(const json& j);
};
}  // namespace talvu
