#pragma once

#include "core/command.hpp"

namespace talvu::terminal {

// spawn_terminal, write_to_pty, resize_pty, close_terminal.
void register_commands(CommandTable& table);

}  // namespace talvu::terminal
