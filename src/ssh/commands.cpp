/*
 * Turns the frontend's ssh_ calls into calls on the connection, terminal and forward functions,
 * and their results into replies. Each handler reads its arguments by name, and TRY ends it early
 * with an error reply when one is missing or has the wrong type. The state comes from the context:
 * the manager for connections, one state for terminals and one for forwards, so the handlers keep
 * nothing between calls. Handlers that take a password must read it before anything that can
 * return early, since reading it is also what wipes it from the arguments.
 */
#include "ssh/commands.hpp"

#include "core/app_handle.hpp"
#include "core/state.hpp"
#include "ssh/connect.hpp"
#include "ssh/forwards.hpp"
#include "ssh/manager.hpp"
#include "ssh/saved.hpp"
#include "ssh/terminals.hpp"

namespace talvu::ssh {

namespace {

// The password is taken out of the call's arguments at once: the copy read here and
// the text in the arguments themselves are both wiped, and the Secret is wiped after
// use. The invocation belongs to this one call (the dispatcher hands it over whole),
// so its arguments may be changed.
Result<std::optional<Secret>> read_password(const Invocation& inv) {
  auto& args = const_cast<json&>(inv.args);
  auto text = Args(inv).optional<std::string>("password");
  // The copy has to be read before this point, because the wipe destroys the text in the
  // arguments. A password that is not a string has no text to wipe and is left as it is.
  if (auto it = args.is_object() ? args.find("password") : args.end(); it != args.end() && it->is_string()) {
    Secret::wipe(it->get_ref<std::string&>());
    *it = nullptr;
  }
  // A bad password argument is reported only here, after the wipe, so the error path leaves no
  // text behind in the arguments either.
  if (!text.ok()) return Err{std::move(text).error()};
  return Secret::take(*text);
}

// The password is read before the config, so a call with a malformed config still has its password
// wiped. Its own error is checked last, which means a config error wins when both are bad. The
// database is looked up with find and passed as a pointer: ssh_connect accepts null there and then
// skips stamping the saved row.
Reply connect_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto password = read_password(inv);
  auto config = TRY(args.required<SshConnectionConfig>("config"));
  if (!password.ok()) return err(std::move(password).error());
  return to_reply(ssh_connect(ctx.state.get<ssh::SshManager>(), ctx.state.find<db::DbState>(), config,
                              std::move(password).value()));
}

// Uses no state, so a test neither registers a connection nor touches the database. Rejected
// credentials, including a key file that cannot be loaded, reply false; an error reply means a bad
// argument or a failed connect. The password is read first for the same reason as in
// connect_command.
Reply test_connection_command(const Invocation& inv, CommandContext&) {
  Args args(inv);
  auto password = read_password(inv);
  auto config = TRY(args.required<SshConnectionConfig>("config"));
  if (!password.ok()) return err(std::move(password).error());
  return to_reply(ssh_test_connection(config, std::move(password).value()));
}

Reply disconnect_command(const Invocation& inv, CommandContext& ctx) {
  auto id = TRY(Args(inv).required<std::string>("connectionId"));
  return to_reply(ssh_disconnect(ctx.state.get<ssh::SshManager>(), id));
}

Reply connection_status_command(const Invocation& inv, CommandContext& ctx) {
  auto id = TRY(Args(inv).required<std::string>("connectionId"));
  return to_reply(ssh_connection_status(ctx.state.get<ssh::SshManager>(), id));
}

Reply list_connections_command(const Invocation&, CommandContext& ctx) {
  // Starting from an explicit array makes the reply [] rather than null when there are no
  // connections.
  Json list = Json::array();
  for (const auto& c : ssh_list_connections(ctx.state.get<ssh::SshManager>())) list.push_back(c);
  return list;
}

Reply spawn_terminal_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto connection_id = TRY(args.required<std::string>("connectionId"));
  auto cols = TRY(args.optional<std::uint32_t>("cols"));
  auto rows = TRY(args.optional<std::uint32_t>("rows"));
  // Each missing dimension gets its own default: a call with cols 120 and no rows asks for 120 by
  // 24, and one with neither for 80 by 24.
  return to_reply(ssh_spawn_terminal(ctx.state.get<ssh::SshManager>(), ctx.state.get<ssh::SshTerminalState>(),
                                     ctx.app.event_sink(), connection_id, cols.value_or(80), rows.value_or(24)));
}

Reply write_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto id = TRY(args.required<std::string>("id"));
  auto data = TRY(args.required<std::string>("data"));
  return to_reply(ssh_write(ctx.state.get<ssh::SshTerminalState>(), id, std::move(data)));
}

Reply resize_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto id = TRY(args.required<std::string>("id"));
  auto cols = TRY(args.required<std::uint32_t>("cols"));
  auto rows = TRY(args.required<std::uint32_t>("rows"));
  // The reply is null whatever becomes of the id; only a missing or malformed argument is reported
  // to the caller.
  ssh_resize(ctx.state.get<ssh::SshTerminalState>(), id, cols, rows);
  return Json(nullptr);
}

Reply acknowledge_output_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto id = TRY(args.required<std::string>("id"));
  auto length = TRY(args.required<std::uint32_t>("length"));
  ssh_acknowledge_output(ctx.state.get<ssh::SshTerminalState>(), id, length);
  return Json(nullptr);
}

Reply close_terminal_command(const Invocation& inv, CommandContext& ctx) {
  auto id = TRY(Args(inv).required<std::string>("id"));
  ssh_close_terminal(ctx.state.get<ssh::SshTerminalState>(), id);
  return Json(nullptr);
}

Reply start_forward_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto connection_id = TRY(args.required<std::string>("connectionId"));
  auto local_port = TRY(args.required<std::uint16_t>("localPort"));
  auto remote_host = TRY(args.optional<std::string>("remoteHost"));
  auto remote_port = TRY(args.required<std::uint16_t>("remotePort"));
  // The manager is passed as a shared pointer because the forward's accept thread keeps it after
  // this command has returned. The forward state is needed only during the call, so a reference is
  // enough. A missing remoteHost is passed on as absent, and ssh_start_forward then uses
  // "localhost".
  auto started = ssh_start_forward(ctx.state.share<ssh::SshManager>(), ctx.state.get<ssh::PortForwardState>(),
                                   connection_id, local_port, std::move(remote_host), remote_port);
  if (!started.ok()) return err(started.error().to_string());
  return Json(started->id);
}

Reply stop_forward_command(const Invocation& inv, CommandContext& ctx) {
  auto id = TRY(Args(inv).required<std::string>("forwardId"));
  return to_reply(ssh_stop_forward(ctx.state.get<ssh::PortForwardState>(), id));
}

Reply list_forwards_command(const Invocation&, CommandContext& ctx) {
  return ssh_list_forwards(ctx.state.get<ssh::PortForwardState>());
}

}  // namespace

// These names are what callers invoke, so renaming one breaks its callers. The handlers run as
// Async because they may wait on the network: a connect alone may take up to 15 seconds by
// default, a test 10.
void register_commands(CommandTable& table) {
  table.add("ssh_connect", Execution::Async, connect_command);
  table.add("ssh_test_connection", Execution::Async, test_connection_command);
  table.add("ssh_disconnect", Execution::Async, disconnect_command);
  table.add("ssh_connection_status", Execution::Async, connection_status_command);
  table.add("ssh_list_connections", Execution::Async, list_connections_command);
  table.add("ssh_spawn_terminal", Execution::Async, spawn_terminal_command);
  table.add("ssh_write", Execution::Async, write_command);
  table.add("ssh_resize", Execution::Async, resize_command);
  table.add("ssh_acknowledge_output", Execution::Async, acknowledge_output_command);
  table.add("ssh_close_terminal", Execution::Async, close_terminal_command);
  table.add("ssh_start_forward", Execution::Async, start_forward_command);
  table.add("ssh_stop_forward", Execution::Async, stop_forward_command);
  table.add("ssh_list_forwards", Execution::Async, list_forwards_command);
  register_saved_commands(table);
}

}  // namespace talvu::ssh
