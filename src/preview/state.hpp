#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "preview/preview_state.hpp"

namespace talvu::preview {

// A dev server started by the page. Filled in with the dev-server commands.
struct ServerProcess;

// The dev-server registry: id -> process and the counter for the next "server-N".
// Shared with the log-reader threads.
class ServerManager {
 public:
  std::mutex& mutex() { return mu_; }
  std::map<std::string, std::shared_ptr<ServerProcess>>& servers() { return servers_; }
  std::uint32_t next_id() { return counter_++; }

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<ServerProcess>> servers_;
  std::uint32_t counter_ = 0;
};

std::shared_ptr<ServerManager> new_server_state();

}  // namespace talvu::preview
