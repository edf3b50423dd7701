/*
 * Registers the database commands area by area: each call below lets one area add its own handlers
 * to the table passed in, so a new area needs its call here.
 */
#include "db/commands.hpp"

#include "db/chat_messages.hpp"
#include "db/history.hpp"
#include "db/launch_configs.hpp"
#include "db/projects.hpp"
#include "db/sessions.hpp"
#include "db/settings.hpp"
#include "db/snippets.hpp"

namespace talvu::db {

void register_commands(CommandTable& table) {
  register_project_commands(table);
  register_session_commands(table);
  register_history_commands(table);
  register_snippet_commands(table);
  register_launch_config_commands(table);
  register_setting_commands(table);
  register_chat_message_commands(table);
}

}  // namespace talvu::db
