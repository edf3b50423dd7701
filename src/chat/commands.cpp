/*
 * Adapts the chat functions to the command table: arguments are unpacked, the shared chat state is
 * fetched and the result becomes a reply.
 */
#include "chat/commands.hpp"

#include "chat/chat.hpp"
#include "core/app_handle.hpp"
#include "core/state.hpp"

namespace talvu::chat {

namespace {

Reply chat_send_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  // Arguments are read before chat_send runs, because it begins by stopping the previous run.
  auto provider = TRY(args.required<std::string>("provider"));
  auto prompt = TRY(args.required<std::string>("prompt"));
  auto cwd = TRY(args.optional<std::string>("cwd"));
  // The sink is shared because the run's reader thread emits through it after this command has
  // replied.
  return to_reply(chat_send(ctx.state.get<chat::ChatStateInner>(), ctx.app.event_sink(), provider, prompt, cwd));
}

Reply chat_stop_command(const Invocation&, CommandContext& ctx) {
  chat_stop(ctx.state.get<chat::ChatStateInner>());
  return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
  table.add("chat_send", Execution::Sync, chat_send_command);
  table.add("chat_stop", Execution::Sync, chat_stop_command);
}

}  // namespace talvu::chat
