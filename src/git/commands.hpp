#pragma once

#include "core/command.hpp"

namespace talvu::git {

// get_git_info, git_stage, git_stage_all, git_unstage, git_unstage_all, git_diff,
// git_commit.
void register_commands(CommandTable& table);

}  // namespace talvu::git
