#pragma once

#include "core/command.hpp"

namespace talvu::db {

// Adds the 25 database commands (projects, terminal sessions, command history,
// snippets, launch configurations, settings, chat messages) to the table.
void register_commands(CommandTable& table);

}  // namespace talvu::db
