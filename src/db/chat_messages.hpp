#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/command.hpp"
#include "core/error.hpp"
#include "core/json_reader.hpp"

namespace talvu::db {

// One stored message of a project's chat conversation.
struct ChatMessage {
  std::string id;
  std::string project_id;
  std::string role;
  std::string content;
  std::string provider;
  std::int64_t created_at = 0;
};
void to_json(Json& j, const ChatMessage& m);

struct NewChatMessage {
  std::string id;
  std::string project_id;
  std::string role;
  std::string content;
  std::string provider;
};

namespace chat_messages {

inline constexpr std::int64_t kDefaultLimit = 200;

// The latest `limit` messages of the project, oldest first; a negative limit lists all.
TalvuResult<std::vector<ChatMessage>> list(sqlite3* conn, const std::string& project_id, std::int64_t limit);
TalvuResult<ChatMessage> save(sqlite3* conn, const NewChatMessage& m);
// Deletes every message of the project and answers how many there were.
TalvuResult<std::int64_t> clear(sqlite3* conn, const std::string& project_id);

}  // namespace chat_messages

void register_chat_message_commands(CommandTable& table);

}  // namespace talvu::db

namespace talvu {
template <>
struct JsonReader<db::NewChatMessage> {
  static std::string expected() { return "struct NewChatMessage"; }
  static Result<db::NewChatMessage> read(const json& j);
};
}  // namespace talvu
