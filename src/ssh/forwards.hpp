#pragma once

// Local port forwarding: a loopback listener whose clients are carried through
// direct TCP/IP channels of a live connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/locked.hpp"
#include "core/json.hpp"
#include "platform/system/stop_signal.hpp"
#include "ssh/manager.hpp"

namespace talvu::ssh {

struct ActiveForward {
  std::uint16_t local_port = 0;
  std::string remote_host;
  std::uint16_t remote_port = 0;
  // Tells the forward's accept thread to stop; shared by the entry and the thread.
  std::shared_ptr<sys::StopSignal> cancel;
  // The port actually listened on (differs from local_port when that was 0).
  std::uint16_t bound_port = 0;
};

struct PortForwards {
  std::unordered_map<std::string, ActiveForward> forwards;
};
using PortForwardState = Locked<PortForwards>;

std::shared_ptr<PortForwardState> new_port_forward_state();

std::string forward_id(const std::string& connection_id, std::uint16_t local_port, std::uint16_t remote_port);
Json forward_to_json(const std::string& id, const ActiveForward& forward);

struct StartedForward {
  std::string id;
  std::uint16_t bound_port = 0;
};

TalvuResult<StartedForward> ssh_start_forward(std::shared_ptr<SshManager> manager, PortForwardState& forwards,
                                              const std::string& connection_id, std::uint16_t local_port,
                                              std::optional<std::string> remote_host, std::uint16_t remote_port);
TalvuResult<Unit> ssh_stop_forward(PortForwardState& forwards, const std::string& forward_id);
Json ssh_list_forwards(PortForwardState& forwards);

}  // namespace talvu::ssh
