#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/command.hpp"

namespace talvu::filesystem {

// read_dir, read_file, write_file, start_watching, stop_watching, get_project_stats.
void register_commands(CommandTable& table);

// The fields of the logging span around a file or git command.
std::vector<std::pair<std::string, std::string>> span_fields(const std::string& path,
                                                             const std::optional<std::string>& connection_id);

// The answer of a remote branch while no SSH connection can be reached from here.
TalvuError remote_unavailable(const std::string& connection_id);

}  // namespace talvu::filesystem
