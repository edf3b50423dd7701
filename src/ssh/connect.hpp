#pragma once

// Opening SSH connections: connect, host-key check, authentication, the remote home,
// registration and the connect bookkeeping of the saved row.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "db/store.hpp"
#include "ssh/manager.hpp"
#include "ssh/records.hpp"
#include "ssh/secret.hpp"

namespace talvu::ssh {

// Replaces a leading "~" with `home`; without a home the text stays as it is.
std::string expand_tilde(const std::string& path, const std::optional<std::string>& home);
// The same with HOME from the environment (when set and valid text).
std::string expand_tilde(const std::string& path);

struct ConnectLimits {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds home_probe{5000};
};

TalvuResult<SshActiveConnection> ssh_connect(SshManager& manager, db::DbState* db, const SshConnectionConfig& config,
                                             std::optional<Secret> password, ConnectLimits limits = {});

TalvuResult<bool> ssh_test_connection(const SshConnectionConfig& config, std::optional<Secret> password,
                                      std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace talvu::ssh
