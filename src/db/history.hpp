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

// One command line run in a project's terminal.
struct HistoryEntry {
  std::int64_t id = 0;
  std::string project_id;
  std::optional<std::string> session_id;
  std::string command;
  std::optional<std::string> cli_name;
  std::optional<std::int32_t> exit_code;
  std::optional<std::int64_t> duration_ms;
  std::int64_t timestamp = 0;
};
void to_json(Json& j, const HistoryEntry& e);

struct NewHistoryEntry {
  std::string project_id;
  std::optional<std::string> session_id;
  std::string command;
  std::optional<std::string> cli_name;
  std::optional<std::int32_t> exit_code;
  std::optional<std::int64_t> duration_ms;
};

namespace history {

inline constexpr std::uint32_t kDefaultRecentLimit = 20;

TalvuResult<Unit> add(sqlite3* conn, const NewHistoryEntry& e);
// One entry per distinct command, latest use first; the other fields come from that
// command's latest entry.
TalvuResult<std::vector<HistoryEntry>> recent(sqlite3* conn, const std::optional<std::string>& project_id,
                                              std::uint32_t limit);
// Entries whose command contains `query` as plain text, newest first.
TalvuResult<std::vector<HistoryEntry>> search(sqlite3* conn, const std::string& query,
                                              const std::optional<std::string>& project_id);

// `%text%` for LIKE ... ESCAPE '\' with every "%", "_" and "\" of the text taken literally.
std::string contains_pattern(std::string_view text);

}  // namespace history

void register_history_commands(CommandTable& table);

}  // namespace talvu::db

namespace talvu {
template <>
struct JsonReader<db::NewHistoryEntry> {
  static std::string expected() { return "struct NewHistoryEntry"; }
  static Result<db::NewHistoryEntry> read(const json& j);
};
}  // namespace talvu
