#pragma once

// Saved connections and port-forward rules in the project database.

#include "core/command.hpp"

namespace talvu::ssh {

void register_saved_commands(CommandTable& table);

}  // namespace talvu::ssh
