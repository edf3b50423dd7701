#pragma once

// The registry of live SSH connections, and the one way any remote operation
// reaches a connection's session.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/locked.hpp"
#include "ssh/records.hpp"
#include "ssh/session.hpp"

namespace talvu::ssh {

// One live connection, the registry's value.
struct SshConnection {
  std::optional<std::int64_t> connected_at;
  SshConnectionConfig config;
  std::optional<std::string> remote_home;
  std::shared_ptr<SshSession> session;
  SshConnectionStatus status = SshConnectionStatus::Connected;

  SshActiveConnection to_active() const;
};

// The registry. Its lock is held only for map lookups, inserts and removals, never
// across network input or output (ssh_connect alone also takes the database lock
// under it, for its bookkeeping).
struct SshConnections {
  std::unordered_map<std::string, SshConnection> connections;
};
// A class of its own rather than an alias, so the headers that only pass it on can
// declare it.
class SshManager : public Locked<SshConnections> {};

std::shared_ptr<SshManager> new_ssh_state();

// Finds the connection, checks that it is connected and takes a handle to its
// session; the lock is released before the caller does any network work.
TalvuResult<std::shared_ptr<SshSession>> lookup_session(SshManager& manager, const std::string& connection_id);

// Runs `fn(SessionContext&)` on the thread of the connection's session and waits
// for it: the entry point for everything that works on a live connection.
template <class F>
auto with_session(SshManager& manager, const std::string& connection_id, F&& fn)
    -> TalvuResult<std::invoke_result_t<F&, SessionContext&>> {
  auto session = TRY(lookup_session(manager, connection_id));
  if constexpr (std::is_void_v<std::invoke_result_t<F&, SessionContext&>>) {
    session->call(fn);
    return Unit{};
  } else {
    return session->call(fn);
  }
}

TalvuResult<Unit> ssh_disconnect(SshManager& manager, const std::string& connection_id);
TalvuResult<SshActiveConnection> ssh_connection_status(SshManager& manager, const std::string& connection_id);
std::vector<SshActiveConnection> ssh_list_connections(SshManager& manager);

}  // namespace talvu::ssh
