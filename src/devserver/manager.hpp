#pragma once

// The dev-server commands: start, stop, list and read the log of the page's dev
// servers. All four run on the main thread and never wait for a process or a reader.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command.hpp"
#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "devserver/server.hpp"
#include "devserver/state.hpp"

namespace talvu::devserver {

// Starts the server and its two output readers; replies its id "server-N".
Result<std::string> start_server(const std::shared_ptr<ServerManager>& manager, const std::shared_ptr<EventSink>& sink,
                                 const ServerConfig& config);
// How long a stopped server's processes have to end on SIGTERM before SIGKILL.
inline constexpr std::chrono::milliseconds kServerStopGrace{3000};

// Ends the server's processes, its children and theirs included (see
// ServerChild::stop), and marks it stopped; an unknown id is no error.
Result<Unit> stop_server(ServerManager& manager, const std::string& id,
                         std::chrono::milliseconds grace = kServerStopGrace);
// Every server of this run as {id, name, port, status, started_at}.
Result<Json> list_servers(ServerManager& manager);
// The server's log entries that have exactly `level` and contain `search` (both
// lower-cased), oldest first.
Result<std::vector<LogEntry>> server_logs(ServerManager& manager, const std::string& id,
                                          const std::optional<std::string>& level,
                                          const std::optional<std::string>& search);

// Full Unicode lower-casing of UTF-8 text.
std::string lower_case(std::string_view text);

void register_server_commands(CommandTable& table);

}  // namespace talvu::devserver
