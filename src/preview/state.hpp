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
#include "core/poisoning_mutex.hpp"
#include "core/result.hpp"
#include "preview/preview_state.hpp"

namespace talvu::preview {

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

// Every dev server of this run, behind one lock that the commands and the output
// readers share. A holder that is left by an exception poisons it; from then on
// every taker gets "poisoned lock: another task failed inside".
class ServerManager {
 public:
  class Guard {
   public:
    std::unordered_map<std::string, ServerProcess>& servers() { return manager_->servers_; }
    ServerProcess* find(const std::string& id) {
      auto it = manager_->servers_.find(id);
      return it == manager_->servers_.end() ? nullptr : &it->second;
    }
    // The next id number; taken, then increased.
    std::uint32_t take_next_id() { return manager_->next_id_++; }

   private:
    friend class ServerManager;
    Guard(ServerManager& m, PoisoningMutex::Guard held) : manager_(&m), held_(std::move(held)) {}
    ServerManager* manager_;
    PoisoningMutex::Guard held_;
  };

  Result<Guard> lock() { return Guard(*this, TRY(mu_.lock())); }
  bool poisoned() const { return mu_.poisoned(); }

 private:
  PoisoningMutex mu_;
  std::unordered_map<std::string, ServerProcess> servers_;
  std::uint32_t next_id_ = 0;
};

// A new, empty registry; start-up makes the one the process keeps.
std::shared_ptr<ServerManager> new_server_state();

}  // namespace talvu::preview
