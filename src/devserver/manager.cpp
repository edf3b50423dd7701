/*
 * Holds the dev servers' entries behind the ServerManager lock and answers the page's commands on
 * them. A start adds an entry, spawns the process and then hands its two output streams to reader
 * threads, which fill in the port, status and log from there on. A stop signals the process but
 * leaves the entry in place, so a stopped server can still be listed and its log read. The command
 * handlers only read arguments, call these functions and build the reply.
 */
#include "devserver/manager.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>

#include "core/app_handle.hpp"
#include "core/state.hpp"
#include "devserver/output.hpp"
#include "platform/log/log.hpp"

namespace talvu::devserver {

namespace {

constexpr std::string_view kTarget = "talvu::preview";

std::uint64_t unix_seconds() {
  auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which the cast would wrap: -1 would become
  // 18446744073709551615.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace

// Found by argument-dependent lookup when server_logs_command pushes a LogEntry into a JSON array.
void to_json(Json& j, const LogEntry& e) {
  j = Json::object();
  j["timestamp"] = e.timestamp;
  j["level"] = e.level;
  j["message"] = e.message;
}

std::string lower_case(std::string_view text) {
  std::string out;
  // The root locale keeps the result independent of the user's language: under Turkish rules "I"
  // would become a dotless i, and a search for "INFO" would miss "info".
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

Result<std::string> start_server(const std::shared_ptr<ServerManager>& manager, const std::shared_ptr<EventSink>& sink,
                                 const ServerConfig& config) {
  std::string id;
  {
    auto guard = TRY(manager->lock());
    id = "server-" + std::to_string(guard->take_next_id());
    ServerProcess server;
    server.id = id;
    server.name = config.name;
    server.status = "starting";
    server.started_at = unix_seconds();
    guard->servers[id] = std::move(server);
  }

  // The process is started without the lock held.
  auto started = ServerChild::spawn(config);
  if (!started.ok()) {
    // The entry was added before the spawn, so a failed one takes it out again; otherwise the list
    // would show a server that never ran.
    if (auto guard = manager->lock(); guard.ok()) (*guard)->servers.erase(id);
    return err("Failed to spawn server: " + started.error());
  }

  {
    auto guard = manager->lock();
    // On a poisoned lock the process goes on running unobserved; its pipes close.
    if (!guard.ok()) return err(std::move(guard).error());
    if (ServerProcess* server = (*guard)->find(id)) server->child = started->child;
  }

  // The readers start only now, so they find the entry holding its child.
  spawn_reader_thread(std::move(started->out), id, manager, sink);
  spawn_reader_thread(std::move(started->err), id, manager, sink);
  log::info(kTarget, "Preview server started: " + id + " (" + config.name + ")");
  return id;
}

Result<Unit> stop_server(ServerManager& manager, const std::string& id, std::chrono::milliseconds grace) {
  auto guard = TRY(manager.lock());
  ServerProcess* server = guard->find(id);
  // An unknown id succeeds here, while server_logs reports it as an error.
  if (server == nullptr) return Unit{};
  if (server->child) {
    server->child->stop(grace);
    server->child.reset();
  }
  server->status = "stopped";
  log::info(kTarget, "Preview server stopped: " + id);
  return Unit{};
}

Result<Json> list_servers(ServerManager& manager) {
  auto guard = TRY(manager.lock());
  Json out = Json::array();
  for (const auto& [id, server] : guard->servers) {
    Json info = Json::object();
    info["id"] = server.id;
    info["name"] = server.name;
    // Null until a reader has found a local address in the output.
    info["port"] = server.port ? Json(*server.port) : Json(nullptr);
    info["status"] = server.status;
    info["started_at"] = server.started_at;
    out.push_back(std::move(info));
  }
  return out;
}

Result<std::vector<LogEntry>> server_logs(ServerManager& manager, const std::string& id,
                                          const std::optional<std::string>& level,
                                          const std::optional<std::string>& search) {
  std::optional<std::string> needle;
  // Lower-cased once, before the lock is taken; the messages are lower-cased entry by entry below.
  if (search) needle = lower_case(*search);
  auto guard = TRY(manager.lock());
  ServerProcess* server = guard->find(id);
  if (server == nullptr) return err(std::string("Server not found"));
  std::vector<LogEntry> out;
  for (const auto& entry : server->logs) {
    if (level && entry.level != *level) continue;
    // An empty search filters nothing. "ERR" becomes "err" and so matches "Error: x".
    if (needle && !needle->empty() && lower_case(entry.message).find(*needle) == std::string::npos) continue;
    // Entries are copied, so the caller can use them after the lock is released while readers go
    // on changing the log.
    out.push_back(entry);
  }
  return out;
}

namespace {

Reply start_server_command(const Invocation& inv, CommandContext& ctx) {
  auto config = TRY(Args(inv).required<ServerConfig>("config"));
  // Shared ownership is passed on because the detached reader threads outlive this command; the
  // other handlers need only a reference.
  return to_reply(start_server(ctx.state.share<ServerManager>(), ctx.app.event_sink(), config));
}

Reply stop_server_command(const Invocation& inv, CommandContext& ctx) {
  auto id = TRY(Args(inv).required<std::string>("id"));
  return to_reply(stop_server(ctx.state.get<ServerManager>(), id));
}

Reply list_servers_command(const Invocation&, CommandContext& ctx) {
  return to_reply(list_servers(ctx.state.get<ServerManager>()));
}

Reply server_logs_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto id = TRY(args.required<std::string>("id"));
  auto level = TRY(args.optional<std::string>("level"));
  auto search = TRY(args.optional<std::string>("search"));
  auto logs = server_logs(ctx.state.get<ServerManager>(), id, level, search);
  if (!logs.ok()) return err(std::move(logs).error());
  Json out = Json::array();
  for (const auto& e : *logs) out.push_back(e);
  return out;
}

}  // namespace

void register_server_commands(CommandTable& table) {
  table.add("preview_start_server", Execution::Sync, start_server_command);
  table.add("preview_stop_server", Execution::Sync, stop_server_command);
  table.add("preview_list_servers", Execution::Sync, list_servers_command);
  table.add("preview_server_logs", Execution::Sync, server_logs_command);
}

}  // namespace talvu::devserver
