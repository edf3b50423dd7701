#pragma once

#include <functional>

#include "core/command.hpp"

namespace talvu {

enum class Caller { AppOrigin, Outside };
enum class Handled { Yes, No };

// Routes the page's named commands to their handlers. Synchronous commands run to
// completion on the calling (main) thread; asynchronous ones move whole into a task
// on the runtime, which reads the arguments and replies from its worker. Calls that
// reach a remote host (the ssh_ commands, and any command naming a connection) are
// handed to `spawn_remote`, so that their waits never take the workers local
// commands need.
class Dispatcher {
 public:
  using ReplyFn = std::function<void(Reply)>;
  using Spawn = std::function<void(std::function<void()>)>;

  Dispatcher(const CommandTable& table, CommandContext context, Spawn spawn, Spawn spawn_remote = nullptr)
      : table_(table), context_(context), spawn_(std::move(spawn)), spawn_remote_(std::move(spawn_remote)) {}

  // Answers `reply` exactly once for every handled name. A name the table does not
  // hold is not handled and `reply` is not called.
  Handled invoke(Invocation inv, Caller caller, ReplyFn reply);

 private:
  const CommandTable& table_;
  CommandContext context_;
  Spawn spawn_;
  Spawn spawn_remote_;
};

// True for a call whose work reaches a remote host.
bool reaches_remote_host(const Invocation& inv);

// The text the shell answers for a name no one handles.
std::string command_not_found(std::string_view name);

}  // namespace talvu
