#pragma once

#include "core/command.hpp"

namespace talvu::ssh {

// The ssh_ commands: live connections, shells and forwards (asynchronous) and the
// saved records (synchronous).
void register_commands(CommandTable& table);

}  // namespace talvu::ssh
