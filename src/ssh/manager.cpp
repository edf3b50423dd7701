/*
 * Looks up, lists and removes entries of the connection registry. Each operation takes the
 * registry lock for its whole body and hands back a copy or a shared handle, so callers hold no
 * reference into the map.
 */
#include "ssh/manager.hpp"

#include "platform/log/log.hpp"

namespace talvu::ssh {

SshActiveConnection SshConnection::to_active() const {
  return SshActiveConnection{config.id, config, status, remote_home, connected_at};
}

std::shared_ptr<SshManager> new_ssh_state() { return std::make_shared<SshManager>(); }

// The returned handle shares ownership, so the session object outlives the lock and even the
// removal of its entry by ssh_disconnect.
TalvuResult<std::shared_ptr<SshSession>> lookup_session(SshManager& manager, const std::string& connection_id) {
  auto held = TRY(manager.lock());
  auto it = held->connections.find(connection_id);
  if (it == held->connections.end()) return Err{TalvuError::connection_not_found(connection_id)};
  if (it->second.status != SshConnectionStatus::Connected) return Err{TalvuError::ssh("Connection is not active")};
  return it->second.session;
}

TalvuResult<Unit> ssh_disconnect(SshManager& manager, const std::string& connection_id) {
  auto held = TRY(manager.lock());
  // Taking the node out makes later lookups fail at once, while the node keeps the connection
  // alive for the close below.
  auto node = held->connections.extract(connection_id);
  if (node.empty()) return Err{TalvuError::connection_not_found(connection_id)};
  log::info("talvu::ssh", "SSH disconnected: " + connection_id);
  // The session's own thread closes the connection and whatever runs on it: remote
  // shells left running would outlive the user's disconnect on the server. No
  // network work happens here.
  if (node.mapped().session) node.mapped().session->close();
  return Unit{};
}

TalvuResult<SshActiveConnection> ssh_connection_status(SshManager& manager, const std::string& connection_id) {
  auto held = TRY(manager.lock());
  auto it = held->connections.find(connection_id);
  if (it == held->connections.end()) return Err{TalvuError::connection_not_found(connection_id)};
  return it->second.to_active();
}

std::vector<SshActiveConnection> ssh_list_connections(SshManager& manager) {
  // The signature has no room for an error, so a failed lock gives an empty list.
  auto locked = manager.lock();
  if (!locked) return {};
  auto& held = *locked;
  std::vector<SshActiveConnection> out;
  out.reserve(held->connections.size());
  for (const auto& [id, conn] : held->connections) out.push_back(conn.to_active());
  return out;
}

}  // namespace talvu::ssh
