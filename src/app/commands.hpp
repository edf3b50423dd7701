#pragma once

#include "core/command.hpp"

namespace talvu::app {

// The program's command table: every subsystem adds its commands here. The caller
// checks `complete()` before serving anything from it.
CommandTable build_command_table();

}  // namespace talvu::app
