/*
 * Finds a call's command, turns away callers outside the app, then runs the handler in place or as
 * a spawned task, under the same guard either way.
 */
#include "core/dispatcher.hpp"

namespace talvu {

namespace {

Reply run_command(const CommandSpec& spec, const Invocation& inv, CommandContext& ctx) {
  return run_guarded(inv, [&] { return spec.handler(inv, ctx); });
}

}  // namespace

// A "connectionId" that is null or not a string leaves the call local.
bool reaches_remote_host(const Invocation& inv) {
  if (inv.command.starts_with("ssh_")) return true;
  if (!inv.args.is_object()) return false;
  auto it = inv.args.find("connectionId");
  return it != inv.args.end() && it->is_string();
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Handled Dispatcher::invoke(Invocation inv, Caller caller, ReplyFn reply) {
  const CommandSpec* spec = table_.find(inv.command);
  if (!spec) return Handled::No;
  if (caller != Caller::AppOrigin) {
    reply(err("Command " + inv.command + " not allowed by ACL"));
    return Handled::Yes;
  }
  if (spec->execution == Execution::Sync) {
    reply(run_command(*spec, inv, context_));
    return Handled::Yes;
  }
  // Without a remote spawner, remote calls share the ordinary one.
  auto& spawn = spawn_remote_ && reaches_remote_host(inv) ? spawn_remote_ : spawn_;
  // The task may outlive this call, so it owns the invocation and the reply; `spec` is borrowed
  // from the table, which must outlive it.
  spawn([spec, inv = std::move(inv), ctx = context_, reply = std::move(reply)]() mutable {
    reply(run_command(*spec, inv, ctx));
  });
  return Handled::Yes;
}

}  // namespace talvu
