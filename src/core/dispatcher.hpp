#pragma once

#include <functional>

#include "core/command.hpp"

namespace talvu {

enum class Caller { AppOrigin, Outside };
enum class Handled { Yes, No };

// Routes the page's named commands to their handlers. Synchronous commands run to
// completion on the calling (main) thread; asynchronous ones move whole into a task
// on the runtime, which reads the arguments and replies from its worker.
class Dispatcher {
 public:
  using ReplyFn = std::function<void(Reply)>;
  using Spawn = std::function<void(std::function<void()>)>;

  Dispatcher(const CommandTable& table, CommandContext context, Spawn spawn)
      : table_(table), context_(context), spawn_(std::move(spawn)) {}

  // Answers `reply` exactly once for every handled name. A name the table does not
  // hold is not handled and `reply` is not called.
  Handled invoke(Invocation inv, Caller caller, ReplyFn reply);

 private:
  const CommandTable& table_;
  CommandContext context_;
  Spawn spawn_;
};

// The text the shell answers for a name no one handles.
std::string command_not_found(std::string_view name);

}  // namespace talvu
