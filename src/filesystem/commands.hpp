#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/command.hpp"
#include "core/error.hpp"
#include "core/state.hpp"

namespace talvu::ssh {
class SshManager;
}

namespace talvu::filesystem {

// read_dir, read_file, write_file, start_watching, stop_watching, get_project_stats.
void register_commands(CommandTable& table);

// The fields of the logging span around a file or git command.
std::vector<std::pair<std::string, std::string>> span_fields(const std::string& path,
                                                             const std::optional<std::string>& connection_id);

// Runs a remote branch, `fn(SshManager&)`, on the connection registry; where there
// is no registry there is no connection either.
template <class F>
auto with_ssh_registry(CommandContext& ctx, const std::string& connection_id, F&& fn)
    -> decltype(fn(ctx.state.get<ssh::SshManager>())) {
  return fn(ctx.state.get<ssh::SshManager>());
}

}  // namespace talvu::filesystem
