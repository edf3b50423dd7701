#pragma once

// The dev-server registry shared by the dev-server commands and the output readers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/locked.hpp"

namespace talvu::devserver {

class ServerChild;

// One captured output line of a dev server.
struct LogEntry {
  std::uint64_t timestamp = 0;  // Unix seconds when the line was read
  std::string level;            // "info", "warn" or "error"
  std::string message;          // the line without escape sequences
};

// Declaration order: the form of a reply.
void to_json(Json& j, const LogEntry& e);

// One dev server of this run. Stopped servers stay with their log and port.
struct ServerProcess {
  std::string id;
  std::string name;
  std::string status;  // "starting", "running" or "stopped"
  std::uint64_t started_at = 0;
  std::optional<std::uint16_t> port;
  std::vector<LogEntry> logs;  // oldest first, never more than kMaxLogEntries
  // Present from a successful start until the first stop.
  std::shared_ptr<ServerChild> child;
};

inline constexpr std::size_t kMaxLogEntries = 5000;
inline constexpr std::size_t kLogEntriesDropped = 1000;

// Every dev server of this run.
struct DevServers {
  std::unordered_map<std::string, ServerProcess> servers;
  // The number of the next id; taken, then increased.
  std::uint32_t next_id = 0;

  ServerProcess* find(const std::string& id) {
    auto it = servers.find(id);
    return it == servers.end() ? nullptr : &it->second;
  }
  std::uint32_t take_next_id() { return next_id++; }
};

// The dev servers behind one lock that the commands and the output readers share.
// A holder that is left by an exception poisons it; from then on every taker gets
// "poisoned lock: another task failed inside".
using ServerManager = Locked<DevServers>;

// A new, empty registry; start-up makes the one the process keeps.
std::shared_ptr<ServerManager> new_server_state();

}  // namespace talvu::devserver
