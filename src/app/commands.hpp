#pragma once

#include "core/command.hpp"

namespace talvu::app {

// The program's command table: every subsystem adds its commands here.
CommandTable build_command_table();

}  // namespace talvu::app
