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

// A saved prompt, optionally for one tool, listed by how often it was used.
struct Snippet {
  std::string id;
  std::string title;
  std::string content;
  std::optional<std::string> cli_name;
  std::optional<std::string> tags;
  std::int32_t usage_count = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};
void to_json(Json& j, const Snippet& s);

struct NewSnippet {
  std::string title;
  std::string content;
  std::optional<std::string> cli_name;
  std::optional<std::string> tags;
};

namespace snippets {

// Without a tool: every snippet. With one: that tool's snippets and those for every tool.
TalvuResult<std::vector<Snippet>> list(sqlite3* conn, const std::optional<std::string>& cli_name);
TalvuResult<Snippet> create(sqlite3* conn, const NewSnippet& s);
// Counts one use and answers the snippet as stored afterwards.
TalvuResult<Snippet> use(sqlite3* conn, const std::string& id);

}  // namespace snippets

void register_snippet_commands(CommandTable& table);

}  // namespace talvu::db

namespace talvu {
template <>
struct JsonReader<db::NewSnippet> {
  static std::string expected() { return "struct NewSnippet"; }
  static Result<db::NewSnippet> read(const json& j);
};
}  // namespace talvu
