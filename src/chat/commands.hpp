#pragma once

#include "core/command.hpp"

namespace talvu::chat {

// chat_send, chat_stop.
void register_commands(CommandTable& table);

}  // namespace talvu::chat
