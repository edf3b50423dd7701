/*
 * Connects named commands to the terminal functions. Each handler reads its arguments by name,
 * returns early through TRY when one cannot be read, and then acts on the TerminalState shared
 * through the context. The id that spawn_terminal replies with is what the other four commands
 * take to find their session.
 */
#include "terminal/commands.hpp"

#include <map>

#include "core/app_handle.hpp"
#include "core/state.hpp"
#include "terminal/terminal.hpp"

namespace talvu::terminal {

namespace {

using EnvMap = std::map<std::string, std::string>;

Reply spawn_terminal_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  SpawnRequest request;
  request.command = TRY(args.optional<std::string>("command"));
  request.cwd = TRY(args.optional<std::string>("cwd"));
  request.shell = TRY(args.optional<std::string>("shell"));
  auto env = TRY(args.optional<EnvMap>("env"));
  // Map keys are const, so names are copied while values can be moved; they arrive sorted by name,
  // each once.
  if (env)
    for (auto& [name, value] : *env) request.env.emplace_back(name, std::move(value));
  return to_reply(spawn_terminal(ctx.state.get<terminal::TerminalState>(), ctx.app.event_sink(), request));
}

Reply write_to_pty_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto id = TRY(args.required<std::string>("id"));
  auto data = TRY(args.required<std::string>("data"));
  // Unlike the other commands that take an id, this one can still fail after its arguments are
  // read, for instance when the input queue is full.
  TRY(write_to_pty(ctx.state.get<terminal::TerminalState>(), id, data));
  return Json(nullptr);
}

Reply resize_pty_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto id = TRY(args.required<std::string>("id"));
  auto cols = TRY(args.required<std::uint16_t>("cols"));
  auto rows = TRY(args.required<std::uint16_t>("rows"));
  // Returns nothing, so an unknown id gets the same null reply as a resize that worked.
  resize_pty(ctx.state.get<terminal::TerminalState>(), id, cols, rows);
  return Json(nullptr);
}

Reply acknowledge_pty_output_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto id = TRY(args.required<std::string>("id"));
  auto length = TRY(args.required<std::uint32_t>("length"));
  // The length must be in UTF-16 code units, as the reader counts them in sent(): an emoji of four
  // UTF-8 bytes counts as 2.
  acknowledge_pty_output(ctx.state.get<terminal::TerminalState>(), id, length);
  return Json(nullptr);
}

Reply close_terminal_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto id = TRY(args.required<std::string>("id"));
  // Erasing the session runs its destructor, which hangs the child up.
  close_terminal(ctx.state.get<terminal::TerminalState>(), id);
  return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
  table.add("spawn_terminal", Execution::Sync, spawn_terminal_command);
  table.add("write_to_pty", Execution::Sync, write_to_pty_command);
  table.add("resize_pty", Execution::Sync, resize_pty_command);
  table.add("close_terminal", Execution::Sync, close_terminal_command);
  table.add("acknowledge_pty_output", Execution::Sync, acknowledge_pty_output_command);
}

}  // namespace talvu::terminal
